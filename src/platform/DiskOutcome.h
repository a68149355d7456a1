#pragma once

#include <QString>

// How an unmount or mount of a whole disk ended.
struct DiskOutcome {
    bool succeeded = false;
    // What the tool or service said, in one line: on failure why, for the user; on success
    // whatever it reported, often nothing.
    QString message;
    // The service's own name for a failure, where it has one
    // ("org.freedesktop.UDisks2.Error.DeviceBusy"); empty otherwise.
    QString errorName;

    // The error name of a call the service did not answer in time: it may still be at work.
    static inline const QString noReply = QStringLiteral("org.freedesktop.DBus.Error.NoReply");

    // The error name of an unlock refused because the passphrase did not fit.
    static inline const QString wrongPassphrase =
        QStringLiteral("io.tarnwick.Tarnwick.Error.WrongPassphrase");

    // The error name of an unlock that had no passphrase to try: none was typed and the keyring
    // remembers none.
    static inline const QString passphraseNeeded =
        QStringLiteral("io.tarnwick.Tarnwick.Error.PassphraseNeeded");

    static DiskOutcome success(QString message = {}) { return {true, std::move(message), {}}; }
    static DiskOutcome failure(QString message, QString errorName = {}) {
        return {false, std::move(message), std::move(errorName)};
    }
    bool operator==(const DiskOutcome&) const = default;
};
