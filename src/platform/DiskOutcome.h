#pragma once

#include <QString>

// Why a call on a disk failed, as far as anyone acts differently on it.
enum class DiskFailure {
    none,
    refused,       // the tool or service said no; its words say why
    busy,          // a volume is in use
    notAuthorized, // the user may not, and is never asked for a password here
    noReply,       // the call was not answered in time: the service may still be at work
    serviceDown,   // the disk service does not answer on the bus
    serviceBusy,   // the disk service is at other work and listed nothing in time
    serviceRefused,
    notAttached,
    noDrive, // no drive behind the disk, so nothing to power off
    stillMounted,
    lockRefused,
    locked, // its encrypted volumes must be unlocked first
    nothingToMount,
    wrongPassphrase,
    passphraseNeeded, // none typed, and the keyring remembers none
    cannotPowerOff,   // the drive's connection does not allow it
    cannotUnlockHere,
    cannotPowerOffHere,
};

// How an unmount, mount, unlock or power-off of a whole disk ended.
struct DiskOutcome {
    bool succeeded = false;
    // In one line: on failure why, for the user; on success whatever the tool or service
    // reported, often nothing.
    QString message;
    DiskFailure why = DiskFailure::none;

    static DiskOutcome success(QString message = {}) { return {true, std::move(message)}; }
    // A failure in the tool's or service's own words.
    static DiskOutcome failure(QString message, DiskFailure why = DiskFailure::refused) {
        return {false, std::move(message), why};
    }
    // A failure in Tarnwick's words: the disk or device it is about, and what the tool or
    // service said, where the words take them.
    static DiskOutcome failed(DiskFailure why, const QString& subject = {},
                              const QString& detail = {});
    bool operator==(const DiskOutcome&) const = default;
};
