#include "Blocker.h"

#include "platform/Strings.h"

#include <QFileInfo>
#include <QLocale>

// Every switch here names each kind and has no default, so a new kind is named by the compiler
// wherever it needs a decision.
namespace Blockers {

using Kind = Blocker::Kind;
using Group = Blocker::Group;

namespace {

QString bytes(qint64 n) {
    return QLocale().formattedDataSize(n, 1, QLocale::DataSizeSIFormat);
}

// What a copy writes and how far it has got, as far as that can be read.
QString copyDetail(const Blocker& b) {
    const QString file = QFileInfo(b.path).fileName();
    if (!b.copied || (b.copied->done == 0 && b.copied->total == 0))
        return Strings::format("detail.copying", file);
    if (const auto percent = b.copied->percent())
        return Strings::format("detail.copyingOf", file,
                               Strings::format("detail.copyProgress", QString::number(*percent),
                                               bytes(b.copied->total)));
    return Strings::format("detail.copyingSoFar", file, bytes(b.copied->done));
}

} // namespace

Group group(Kind kind) {
    switch (kind) {
    case Kind::app:
    case Kind::unsavedWork:
        return Group::apps;
    case Kind::userWork:
        return Group::work;
    case Kind::busyDaemon:
        return Group::busyDaemons;
    case Kind::copy:
        return Group::copies;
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
    case Kind::userWork:
    case Kind::busyDaemon:
    case Kind::copy:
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
    case Kind::copy:
        return Handling::wait;
    case Kind::shell:
    case Kind::userWork:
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
    case Handling::wait:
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
    case Kind::userWork:
        return HolderLook::work;
    case Kind::copy:
        return HolderLook::copy;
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
        return Strings::count("detail.reading", b.files);
    case Kind::busyDaemon:
        return Strings::text("detail.busy");
    case Kind::copy:
        return copyDetail(b);
    case Kind::idleDaemon:
    case Kind::stoppableHelper:
        return Strings::text("detail.idleDaemon");
    case Kind::unsavedWork:
    case Kind::userWork:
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
    case Kind::userWork:
        return QStringLiteral("WAIT user    ") + process + u' ' + b.detail;
    case Kind::busyDaemon:
        return QStringLiteral("ASK  busy    ") + process;
    case Kind::copy:
        return QStringLiteral("WAIT copy    ") + process + u' ' + copyDetail(b);
    case Kind::program:
        return QStringLiteral("ASK  reader  ") + process + files;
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
