#pragma once

#include "VolumeScan.h"
#include "platform/Workspace.h"

#include <QSet>

// Every holder of the volume sorted into what a detach does with it.
struct BlockerReport {
    struct App {
        AppRef app;
        qint64 files = 0; // summed over the application's own process and its children
        QString path;     // the first thing it was seen holding
    };
    struct Daemon {
        int pid = 0;
        QString name;
        QString path;
        bool operator==(const Daemon&) const = default;
    };
    struct Program {
        int pid = 0;
        QString name;
        qint64 files = 0;
        bool writing = false;
        QString path;
        bool operator==(const Program&) const = default;
    };
    struct Kept {
        int pid = 0;
        QString name;
        QString reason;
        QString path;
        bool operator==(const Kept&) const = default;
    };

    QList<App> apps;           // by localised name
    QList<Daemon> daemons;     // idle build daemons, to stop without asking
    QList<Daemon> busyDaemons; // build daemons at work
    QList<Program> programs;
    QList<Kept> kept; // never block
    // Of a whole disk only: what the kernel holds it with (never signalled), and how many
    // processes could not be looked into.
    QList<KernelHolder> kernel;
    int unreadable = 0;
    // Why the scan behind the report failed: the lists are then empty and mean nothing.
    std::optional<QString> error;
};

// A build daemon's %cpu at or above this is busy.
inline constexpr double busyDaemonCpu = 10.0;

BlockerReport classifyBlockers(const QList<Holder>& holders, const ProcessTable& table,
                               Workspace& workspace);
// The same for a scan; a failed scan gives an empty report that carries its error.
BlockerReport classifyScan(const VolumeScan& scan, Workspace& workspace);
// Whether the report names no holder of any kind.
bool findsNothing(const BlockerReport& report);
// Whether what holds a disk must be something the scan did not see: it found nothing, and some
// processes were closed to it or (diskHeld) the disk is known to be in use all the same.
bool holdsUnseen(const BlockerReport& report, bool diskHeld);

// The regular application a process is or belongs to, walking up at most 20 processes.
AppRef owningApp(int pid, const ProcessTable& table, Workspace& workspace);
bool isWriting(const QList<OpenFile>& files);
// The first path a holder is seen holding, or empty when the scan named none.
QString firstPath(const Holder& holder);
// The label of a Gradle or Kotlin build daemon's command line, or nothing.
std::optional<QString> daemonLabel(const QString& command);
// Applications never asked to quit: terminals, file managers and Tarnwick itself.
const QSet<QString>& protectedBundleIDs();
