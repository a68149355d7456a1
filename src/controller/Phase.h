#pragma once

#include <QString>

// What the controller is doing.
struct Phase {
    enum class Kind { failed, idle, working, blocked };
    Kind kind = Kind::idle;
    QString message; // the failure's display text, only for failed

    static Phase failed(const QString& message) { return {Kind::failed, message}; }
    static Phase idle() { return {Kind::idle, {}}; }
    static Phase working() { return {Kind::working, {}}; }
    static Phase blocked() { return {Kind::blocked, {}}; }

    bool is(Kind k) const { return kind == k; }
    bool operator==(const Phase&) const = default;
};
