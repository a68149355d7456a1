#pragma once

#include "platform/ProcessSignals.h"
#include "platform/Workspace.h"

#include <QList>
#include <QStringList>

// One process that stops a detach, or still holds a detached drive, as the window lists it.
struct BlockerRow {
    int id = 0; // process identifier
    QString name;
    QString detail;
    AppRef app;               // set for applications
    QString path;             // the first thing it holds on the drive (a file, or its folder)
    QString iconName;         // the application's own icon, when it names one
    PinnedProcess process;    // set for other processes: the very one that was seen
    bool plainSignal = false; // an application that can only be sent the termination signal
    // For applications: what they hold open on the drive, to reopen them with; not shown.
    QStringList documents;

    // Two rows say the same when everything shown is the same; application objects and pins
    // are made anew by every scan, so only whether there is an application counts.
    bool operator==(const BlockerRow& other) const {
        return id == other.id && name == other.name && detail == other.detail &&
               path == other.path && iconName == other.iconName && !app == !other.app &&
               plainSignal == other.plainSignal;
    }
};
