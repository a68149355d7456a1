#pragma once

#include "Blocker.h"
#include "VolumeScan.h"
#include "platform/ProcessSignals.h"
#include "platform/Workspace.h"

#include <chrono>

// Every holder of the volume sorted into what a detach does with it.
struct BlockerReport {
    // The processes, in the order they were seen; an application where its first process was.
    QList<Blocker> blockers;
    // Of a whole disk only: what the kernel holds it with (never signalled), and how many
    // processes could not be looked into.
    QList<KernelHolder> kernel;
    int unreadable = 0;
    QList<DiskSign> signs; // what shows the disk in use where no process of ours does
    // Why the scan behind the report failed: the lists are then empty and mean nothing.
    std::optional<QString> error;

    // The processes of one group, in the order shown.
    QList<Blocker> group(Blocker::Group group) const;
    QList<Blocker> apps() const { return group(Blocker::Group::apps); }
    QList<Blocker> daemons() const { return group(Blocker::Group::daemons); }
    QList<Blocker> busyDaemons() const { return group(Blocker::Group::busyDaemons); }
    QList<Blocker> programs() const { return group(Blocker::Group::programs); }
    QList<Blocker> kept() const { return group(Blocker::Group::kept); }
    QList<Blocker> helpers() const { return group(Blocker::Group::helpers); }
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
// How far each copy the report lists has got, read through its pinned process (pinned now where
// it is not yet).
void readCopyProgress(BlockerReport& report, const ProcessSignals& processes);
// Whether the report names no holder of any kind.
bool findsNothing(const BlockerReport& report);
// Every holder the report names, in the order shown: the processes by group (applications by
// name, the others in the order seen), what the kernel holds the disk with, the signs worth
// showing, and one holder that says so when it must be something the scan did not see (see
// holdsUnseen). Only the failure, when the scan failed.
QList<Blocker> listed(const BlockerReport& report, bool diskHeld);
// Whether what holds a disk must be something the scan did not see: it found nothing, and some
// processes were closed to it or (diskHeld) the disk is known to be in use all the same.
bool holdsUnseen(const BlockerReport& report, bool diskHeld);

// Whether the application is a terminal or file manager, never asked to quit for what a process
// in it holds: a signal or a close would end every window it has.
bool isProtectedApp(const AppRef& app);
// Whether pid, under app, is a job in a terminal that the application did not start with, so
// the application is the terminal it runs in (a job of the user's, not the application's).
bool inTerminalOfItsOwn(int pid, const AppRef& app, const ProcessTable& table);
// The regular application a process is or belongs to, walking up at most ancestorLimit processes.
AppRef owningApp(int pid, const ProcessTable& table, Workspace& workspace);
bool isWriting(const QList<OpenFile>& files);
// How many files the entries hold open: folders a process is in do not count.
qint64 fileCount(const QList<OpenFile>& files);
// The first path a holder is seen holding, or empty when the scan named none.
QString firstPath(const Holder& holder);
// The first path a holder has open for writing, or empty.
QString writtenPath(const Holder& holder);
// The paths a holder holds open by descriptor (not folders, mappings or the program itself).
QStringList openedPaths(const Holder& holder);
// The build daemon a command line starts, if it is one.
enum class BuildDaemon { gradle, kotlin };
std::optional<BuildDaemon> buildDaemonOf(const QString& command);
// The label of a Gradle or Kotlin build daemon's command line, or nothing.
std::optional<QString> daemonLabel(const QString& command);
