#include "Blocker.h"

#include "platform/Strings.h"

// Every switch here names each kind and has no default, so a new kind is named by the compiler
// wherever it needs a decision.
namespace Blockers {

using Kind = Blocker::Kind;
using Group = Blocker::Group;

Group group(Kind kind) {
    switch (kind) {
    case Kind::app:
    case Kind::unsavedWork:
        return Group::apps;
    case Kind::busyDaemon:
        return Group::busyDaemons;
    case Kind::program:
        return Group::programs;
    case Kind::documentPortal:
        return Group::helpers;
    case Kind::idleDaemon:
    case Kind::stoppableHelper:
        return Group::daemons;
    case Kind::folderApp:
    case Kind::shell:
    case Kind::protectedApp:
    case Kind::kept:
        return Group::kept;
    case Kind::kernel:
        return Group::kernel;
    case Kind::mountedElsewhere:
    case Kind::deviceNamed:
    case Kind::fileSystemOpen:
        return Group::signs;
    case Kind::unseen:
    case Kind::scanFailed:
        return Group::unseen;
    }
    return Group::unseen;
}

bool blocksUnmount(Kind kind) {
    switch (kind) {
    case Kind::app:
    case Kind::unsavedWork:
    case Kind::busyDaemon:
    case Kind::program:
    case Kind::documentPortal:
        return true;
    case Kind::idleDaemon: // stopped before the unmount
    case Kind::stoppableHelper:
    case Kind::folderApp: // a folder is no open file
    case Kind::shell:
    case Kind::protectedApp:
    case Kind::kept:
    case Kind::kernel:
    case Kind::mountedElsewhere:
    case Kind::deviceNamed:
    case Kind::fileSystemOpen:
    case Kind::unseen:
    case Kind::scanFailed:
        return false;
    }
    return false;
}

Handling handling(Kind kind) {
    switch (kind) {
    case Kind::app:
    case Kind::unsavedWork:
    case Kind::folderApp:
        return Handling::ask;
    case Kind::busyDaemon:
    case Kind::program:
    case Kind::kept:
        return Handling::signal;
    case Kind::idleDaemon:
    case Kind::stoppableHelper:
        return Handling::stop;
    case Kind::shell:
        return Handling::watch;
    case Kind::protectedApp:
    case Kind::documentPortal: // sandboxed applications would lose the files it lends them
    case Kind::kernel:
    case Kind::mountedElsewhere:
    case Kind::deviceNamed:
    case Kind::fileSystemOpen:
    case Kind::unseen:
    case Kind::scanFailed:
        return Handling::leave;
    }
    return Handling::leave;
}

bool pinned(Kind kind) {
    switch (handling(kind)) {
    case Handling::signal:
    case Handling::stop:
    case Handling::watch:
        return true;
    case Handling::ask: // applications are asked by their own object
    case Handling::leave:
        return false;
    }
    return false;
}

HolderLook look(Kind kind) {
    switch (kind) {
    case Kind::app:
    case Kind::unsavedWork:
    case Kind::busyDaemon:
    case Kind::program:
    case Kind::idleDaemon:
    case Kind::stoppableHelper:
    case Kind::folderApp:
    case Kind::kept:
        return HolderLook::process;
    case Kind::protectedApp:
    case Kind::documentPortal:
        return HolderLook::helper;
    case Kind::shell:
        return HolderLook::shell;
    case Kind::kernel:
        return HolderLook::kernel;
    case Kind::mountedElsewhere:
    case Kind::deviceNamed:
    case Kind::fileSystemOpen:
    case Kind::unseen:
        return HolderLook::unseen;
    case Kind::scanFailed:
        return HolderLook::scanFailed;
    }
    return HolderLook::unseen;
}

QString detail(const Blocker& b) {
    switch (b.kind) {
    case Kind::app:
        return Strings::count("detail.openFiles", b.files);
    case Kind::program:
        return Strings::count(b.writing ? "detail.writing" : "detail.reading", b.files);
    case Kind::busyDaemon:
        return Strings::text("detail.busy");
    case Kind::idleDaemon:
    case Kind::stoppableHelper:
        return Strings::text("detail.idleDaemon");
    case Kind::unsavedWork:
    case Kind::documentPortal:
    case Kind::folderApp:
    case Kind::shell:
    case Kind::protectedApp:
    case Kind::kept:
    case Kind::kernel:
    case Kind::mountedElsewhere:
    case Kind::deviceNamed:
    case Kind::fileSystemOpen:
    case Kind::unseen:
    case Kind::scanFailed:
        return b.detail;
    }
    return b.detail;
}

std::optional<QString> planLine(const Blocker& b) {
    const QString process = b.name + QStringLiteral(" (") + QString::number(b.pid) + u')';
    const QString files = QStringLiteral(" files ") + QString::number(b.files);
    const QString note = b.name + QStringLiteral(": ") + b.detail;
    switch (b.kind) {
    case Kind::app:
        return QStringLiteral("ASK  app     ") + process + files;
    case Kind::unsavedWork:
        return QStringLiteral("ASK  unsaved ") + process + u' ' + b.detail;
    case Kind::busyDaemon:
        return QStringLiteral("ASK  busy    ") + process;
    case Kind::program:
        return (b.writing ? QStringLiteral("ASK  writer  ") : QStringLiteral("ASK  reader  ")) +
               process + files;
    case Kind::documentPortal:
        return QStringLiteral("HELD helper  ") + process + u' ' + b.detail;
    case Kind::idleDaemon:
    case Kind::stoppableHelper:
        return QStringLiteral("STOP daemon  ") + process;
    case Kind::folderApp:
    case Kind::shell:
    case Kind::kept:
        return QStringLiteral("KEEP         ") + process + u' ' + b.detail;
    case Kind::protectedApp:
        return QStringLiteral("HELD app     ") + process + u' ' + b.detail;
    case Kind::kernel:
        return QStringLiteral("HELD kernel  ") + note;
    case Kind::mountedElsewhere:
        return QStringLiteral("HELD mount   ") + note;
    case Kind::deviceNamed:
        return QStringLiteral("HELD device  ") + note;
    case Kind::fileSystemOpen:
        return QStringLiteral("HELD open    ") + note;
    case Kind::unseen:
        return QStringLiteral("HELD unseen  ") + note;
    case Kind::scanFailed:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace Blockers
