#pragma once

#include "blockers/Blocker.h"

#include <QList>
#include <QStringList>

// One process that stops a detach, or still holds a detached drive, as the window lists it.
struct BlockerRow {
    // How the row shows; only a process can be asked to quit or be signalled.
    using Kind = HolderLook;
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
    // What "quit and detach" does with it; a row made by hand is left alone.
    Handling handling = Handling::leave;

    // The row of a holder: an application's under the application's own process id.
    static BlockerRow of(const Blocker& b) {
        return BlockerRow{b.app ? b.app->processIdentifier() : b.pid,
                          b.name,
                          Blockers::detail(b),
                          b.app,
                          b.path,
                          b.app ? b.app->iconName().value_or(QString()) : QString(),
                          b.process,
                          b.documents,
                          Blockers::look(b.kind),
                          Blockers::handling(b.kind)};
    }

    // Whether it names one process, shown with its id.
    bool isProcess() const {
        return kind == Kind::process || kind == Kind::work || kind == Kind::copy;
    }

    // Two rows say the same when everything shown is the same; application objects and pins
    // are made anew by every scan, so only whether there is an application counts.
    bool operator==(const BlockerRow& other) const {
        return id == other.id && name == other.name && detail == other.detail &&
               path == other.path && iconName == other.iconName && !app == !other.app &&
               kind == other.kind;
    }
};
