#pragma once

#include "VolumeScan.h"
#include "platform/ProcessSignals.h"
#include "platform/Workspace.h"

#include <QSet>
#include <chrono>

// Every holder of the volume sorted into what a detach does with it.
struct BlockerReport {
    struct App {
        AppRef app;
        qint64 files = 0; // summed over the application's own process and its children
        QString path;     // the first thing it was seen holding
        // What its processes hold open by descriptor, in the order seen: the documents it may
        // be reopened with.
        QStringList documents;
    };
    struct Daemon {
        int pid = 0;
        QString name;
        QString path;
        PinnedProcess process; // set by whoever scanned, to signal this very process
        // A desktop helper that can be stopped whatever it is doing (a file indexer), rather
        // than a build daemon that is idle or busy.
        bool anyTime = false;
        bool operator==(const Daemon&) const = default;
    };
    // A desktop service that must not be stopped; its detail says what lets it go.
    struct Helper {
        int pid = 0;
        QString name;
        QString detail;
        QString path;
        bool operator==(const Helper&) const = default;
    };
    struct Program {
        int pid = 0;
        QString name;
        qint64 files = 0;
        bool writing = false;
        QString path;
        PinnedProcess process;
        bool operator==(const Program&) const = default;
    };
    struct Kept {
        int pid = 0;
        QString name;
        QString reason;
        QString path;
        PinnedProcess process;
        // An application whose only hold is its folder: asked to quit like the others, never
        // signalled.
        AppRef app;
        // A shell whose folder is on the drive: only the user can leave the folder.
        bool shell = false;
        bool operator==(const Kept&) const = default;
    };

    QList<App> apps;           // by localised name
    QList<Daemon> daemons;     // idle build daemons, to stop without asking
    QList<Daemon> busyDaemons; // build daemons at work
    QList<Program> programs;
    QList<Kept> kept; // never block
    QList<Helper> helpers;
    // Of a whole disk only: what the kernel holds it with (never signalled), and how many
    // processes could not be looked into.
    QList<KernelHolder> kernel;
    int unreadable = 0;
    QList<DiskSign> signs; // what shows the disk in use where no process of ours does
    // Why the scan behind the report failed: the lists are then empty and mean nothing.
    std::optional<QString> error;
};

// A build daemon whose CPU share (percent of one CPU) is at or above this is busy.
inline constexpr double busyDaemonCpu = 10.0;
// How long the build daemons' CPU time is watched to tell a busy one from an idle one: at the
// usual 100 clock ticks a second, a daemon right at the threshold uses five ticks meanwhile.
inline constexpr std::chrono::milliseconds daemonCpuWindow{500};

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
// How many files the entries hold open: folders a process is in do not count.
qint64 fileCount(const QList<OpenFile>& files);
// The first path a holder is seen holding, or empty when the scan named none.
QString firstPath(const Holder& holder);
// The paths a holder holds open by descriptor (not folders, mappings or the program itself).
QStringList openedPaths(const Holder& holder);
// The label of a Gradle or Kotlin build daemon's command line, or nothing.
std::optional<QString> daemonLabel(const QString& command);
// Applications never asked to quit: terminals, file managers and Tarnwick itself.
const QSet<QString>& protectedBundleIDs();
