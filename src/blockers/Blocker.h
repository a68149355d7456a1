#pragma once

#include "platform/CopyProgress.h"
#include "platform/ProcessSignals.h"
#include "platform/Workspace.h"

#include <QStringList>
#include <optional>

// One thing that holds the drive, sorted by what a detach does with it. Everything a kind decides
// is decided by the functions below, each in one place.
struct Blocker {
    enum class Kind {
        app,         // a regular application holding files, itself or through its children
        unsavedWork, // an application that may have unsaved changes to documents there
        // What the user is at and only the user can finish: a terminal's foreground job (an
        // editor, a pager, a REPL), or a program that may have unsaved changes to a document
        // there. Never signalled; the detach goes on once it ends.
        userWork,
        busyDaemon, // a build daemon at work
        // A process writing a file there (a copy, a download, an archive being unpacked): waited
        // for, then the detach goes on; stopping it is a choice of its own, as it leaves the
        // file incomplete.
        copy,
        program,          // any other process with something open there
        documentPortal,   // the desktop service that lends files to sandboxed applications
        idleDaemon,       // an idle build daemon
        stoppableHelper,  // a desktop helper that can be stopped whatever it does (a file indexer)
        folderApp,        // an application whose only hold is a folder
        shell,            // a shell whose folder is there: only the user can leave it
        protectedApp,     // a terminal or file manager itself: never quit, the user closes it
        kept,             // a folder, or a protected application's process that only reads
        kernel,           // a loop device, swap area or stacked device
        mountedElsewhere, // another user's process mounts the disk in a namespace of its own
        deviceNamed,      // another user's process names the disk's device
        fileSystemOpen,   // the kernel still keeps a file system of the disk
        unseen,           // the disk is in use and nothing was found
        scanFailed,       // the scan failed: nothing is known (last: tests walk every kind)
    };
    // The lists a report is read as, in the order they are shown.
    enum class Group {
        apps,
        work,
        busyDaemons,
        copies,
        programs,
        helpers,
        daemons,
        kept,
        kernel,
        signs,
        unseen
    };

    Kind kind = Kind::program;
    int pid = 0; // the process seen holding; for an application, the application's own
    QString name;
    // What a kind whose detail is no count says: why it is kept, what lets it go, what to do.
    QString detail;
    QString path;          // the first thing it holds there (a file, its folder, a backing file)
    AppRef app;            // for the kinds that stand for an application
    PinnedProcess process; // set by whoever scanned, to signal or watch this very process
    qint64 files = 0;      // entries held open, folders not counted
    bool writing = false;
    // For a copy: how far it has got, as far as it can be read.
    std::optional<CopyProgress> copied;
    // For applications: what they hold open there, in the order seen, to reopen them with; for
    // the user's work, what it may not have saved.
    QStringList documents;
    // Listed only for what it may not have saved: it holds nothing there.
    bool holdsNothing = false;

    bool operator==(const Blocker&) const = default;
};

// How a holder's row shows in the window.
enum class HolderLook {
    process,    // a process, named with its id; only such a row is asked or signalled
    kernel,     // a loop device, swap area or stacked device: the detail says what to do
    unseen,     // something the scan was not allowed to look into
    scanFailed, // the scan failed: the detail says how
    shell,      // a shell in a folder of the drive: only the user can leave it
    helper,     // a desktop service never stopped: the detail says what lets it go
    work,       // the user's work in a process: the detail says where to finish it
    copy,       // a copy under way: the detail says how far it has got
};

// What a detach does to a holder.
enum class Handling {
    ask,    // an application: asked to quit, never signalled
    signal, // signalled once the user says so: it loses nothing by it
    wait,   // waited for; signalled only when the user chooses to stop it on its own
    stop,   // stopped without asking, before anything is shown
    watch,  // only watched, to see it let go
    leave,  // nothing here can end it
};

namespace Blockers {

Blocker::Group group(Blocker::Kind kind);
// Whether it stops an unmount that could otherwise be forced: the rest hold a drive only where
// forcing detaches lazily.
bool blocksUnmount(Blocker::Kind kind);
Handling handling(Blocker::Kind kind);
// Whether its process is pinned as soon as it is seen, so only that very process is signalled.
bool pinned(Blocker::Kind kind);
HolderLook look(Blocker::Kind kind);
// The detail its row shows, localised.
QString detail(const Blocker& blocker);
// Its line in the plan report; nothing for a failed scan, which is said on standard error.
std::optional<QString> planLine(const Blocker& blocker);

} // namespace Blockers
