#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What one start of the executable does, recognised in a fixed order.
enum class Mode { plan, loginItem, snapshot, normal };

struct ModeChoice {
    Mode mode = Mode::normal;
    QString value; // the login-item value or the snapshot path
    bool operator==(const ModeChoice&) const = default;
};

// "--plan" anywhere wins; then "--login-item" with a value; then "--snapshot" with a path.
// A keyword without its value is ignored. The list includes the program path.
ModeChoice chooseMode(const QStringList& arguments);

// The value that follows the first argument equal to keyword, if there is one.
std::optional<QString> valueAfter(const QStringList& arguments, const QString& keyword);
