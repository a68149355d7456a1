#pragma once

#include "platform/ProcessSignals.h"
#include "platform/Workspace.h"

#include <QList>
#include <QStringList>

// One process that stops a detach, or still holds a detached drive, as the window lists it.
struct BlockerRow {
    // What the row stands for; only a process can be asked to quit or be signalled.
    enum class Kind {
        process,
        kernel,     // a loop device, swap area or stacked device: the detail says what to do
        unseen,     // something the scan was not allowed to look into
        scanFailed, // the scan failed: the detail says how
        shell,      // a shell in a folder of the drive: only the user can leave it
        helper,     // a desktop service never stopped: the detail says what lets it go
    };
    int id = 0; // process identifier, 0 for the other kinds
    QString name;
    QString detail;
    AppRef app;            // set for applications
    QString path;          // the first thing it holds on the drive (a file, or its folder)
    QString iconName;      // the application's own icon, when it names one
    PinnedProcess process; // set for other processes: the very one that was seen
    // For applications: what they hold open on the drive, to reopen them with; not shown.
    QStringList documents;
    Kind kind = Kind::process;

    bool isProcess() const { return kind == Kind::process; }

    // Two rows say the same when everything shown is the same; application objects and pins
    // are made anew by every scan, so only whether there is an application counts.
    bool operator==(const BlockerRow& other) const {
        return id == other.id && name == other.name && detail == other.detail &&
               path == other.path && iconName == other.iconName && !app == !other.app &&
               kind == other.kind;
    }
};
