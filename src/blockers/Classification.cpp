#include "Classification.h"

#include "HolderTexts.h"
#include "SystemHelpers.h"
#include "UnsavedWork.h"
#include "platform/ProtectedApplications.h"
#include "platform/Shells.h"
#include "platform/Strings.h"

#include <QFileInfo>
#include <algorithm>

bool isWriting(const QList<OpenFile>& files) {
    return std::any_of(files.begin(), files.end(), [](const OpenFile& f) {
        return f.access && (*f.access == u'w' || *f.access == u'u');
    });
}

qint64 fileCount(const QList<OpenFile>& files) {
    // A working or root folder is where a process is, not a file it has open.
    return std::count_if(files.begin(), files.end(), [](const OpenFile& f) {
        return f.fd != QLatin1String("cwd") && f.fd != QLatin1String("rtd");
    });
}

QString firstPath(const Holder& holder) {
    for (const OpenFile& f : holder.files)
        if (!f.path.isEmpty()) return f.path;
    return {};
}

QString writtenPath(const Holder& holder) {
    for (const OpenFile& f : holder.files)
        if (!f.path.isEmpty() && f.access && (*f.access == u'w' || *f.access == u'u'))
            return f.path;
    return {};
}

QStringList openedPaths(const Holder& holder) {
    QStringList paths;
    for (const OpenFile& f : holder.files)
        if (!f.path.isEmpty() && !f.fd.isEmpty() && f.fd[0].isDigit() && !paths.contains(f.path))
            paths << f.path;
    return paths;
}

std::optional<BuildDaemon> buildDaemonOf(const QString& command) {
    // By the program and its main class, never by a word anywhere on the line: an editor of
    // "GradleDaemon-notes.txt" is no build daemon.
    const QStringList pieces = command.split(u' ', Qt::SkipEmptyParts);
    if (pieces.isEmpty() || pieces.first().section(u'/', -1) != QLatin1String("java"))
        return std::nullopt;
    const auto isClass = [](const QString& piece, QLatin1String name) {
        return piece == name ||
               (piece.endsWith(name) && piece[piece.size() - name.size() - 1] == u'.');
    };
    for (const QString& piece : pieces.mid(1)) {
        if (isClass(piece, QLatin1String("GradleDaemon"))) return BuildDaemon::gradle;
        if (isClass(piece, QLatin1String("KotlinCompileDaemon"))) return BuildDaemon::kotlin;
    }
    return std::nullopt;
}

std::optional<QString> daemonLabel(const QString& command) {
    const auto daemon = buildDaemonOf(command);
    if (!daemon) return std::nullopt;
    switch (*daemon) {
    case BuildDaemon::gradle:
        return Strings::text("daemon.gradle");
    case BuildDaemon::kotlin:
        return Strings::text("daemon.kotlin");
    }
    return std::nullopt;
}

namespace {

// Applications asked for during one classification, so a parent shared by many holders is
// looked up once.
class AppLookup {
  public:
    explicit AppLookup(Workspace& workspace) : m_workspace(workspace) {}
    AppRef operator()(int pid) {
        auto it = m_cache.find(pid);
        if (it == m_cache.end()) it = m_cache.insert(pid, m_workspace.applicationForProcess(pid));
        return *it;
    }

  private:
    Workspace& m_workspace;
    QHash<int, AppRef> m_cache;
};

AppRef walkToApp(int pid, const ProcessTable& table, AppLookup& lookup) {
    for (int examined = 0; examined < ancestorLimit; ++examined) {
        if (pid <= 1) return nullptr;
        if (AppRef app = lookup(pid);
            app && app->activationPolicy() == RunningApplication::ActivationPolicy::regular)
            return app;
        const auto row = table.constFind(pid);
        if (row == table.constEnd()) return nullptr;
        pid = row->ppid;
    }
    return nullptr;
}

QString displayName(const Holder& holder, const ProcInfo* row) {
    QString name;
    if (row) {
        const QStringList pieces = row->command.split(u' ', Qt::SkipEmptyParts);
        const QString program = pieces.isEmpty() ? row->command : pieces.first();
        name = QFileInfo(program).fileName();
    }
    // The kernel keeps a process's own name to 15 characters: where the program's file name
    // goes on from there, it is the whole name.
    constexpr qsizetype kernelNameLength = 15;
    if (!holder.command.isEmpty()) {
        if (holder.command.size() >= kernelNameLength && name.size() > holder.command.size() &&
            name.startsWith(holder.command))
            return name;
        return holder.command;
    }
    return name.isEmpty() ? QStringLiteral("?") : name;
}

using Kind = Blocker::Kind;

// One holder with what the process table says of it.
struct Seen {
    const Holder& holder;
    const ProcInfo* row; // null when the table does not have it
    QString name;        // its display name
    QString path;        // the first thing it holds
};

QString appName(const AppRef& app, const QString& otherwise) {
    return app->localizedName().value_or(otherwise);
}

// A process that belongs to an application and is named for it: "Terminal · bash".
QString underApp(const AppRef& app, const QString& name) {
    return appName(app, QStringLiteral("?")) + QStringLiteral(" \u00B7 ") + name;
}

std::optional<Blocker> helperBlocker(const Seen& s) {
    const auto helper =
        SystemHelpers::recognise(s.holder.command, s.row ? s.row->command : QString());
    if (!helper) return std::nullopt;
    if (helper->kind == SystemHelpers::Kind::documentPortal)
        return Blocker{.kind = Kind::documentPortal,
                       .pid = s.holder.pid,
                       .name = helper->name,
                       .detail = Strings::text("detail.documentPortal"),
                       .path = s.path};
    return Blocker{
        .kind = Kind::stoppableHelper, .pid = s.holder.pid, .name = helper->name, .path = s.path};
}

bool isShell(const Seen& s) {
    return Shells::isShell(s.name) ||
           (s.row && Shells::isShell(s.row->command.section(u' ', 0, 0)));
}

// A holder whose only hold is its folder. Quitting an application would be the only way to free
// the folder, so it is asked as any application is; a shell is left to the user.
Blocker folderBlocker(const Seen& s, const AppRef& app) {
    Blocker b{.kind = Kind::kept,
              .pid = s.holder.pid,
              .name = s.name,
              .detail = Strings::text("reason.folder"),
              .path = s.path};
    if (app && !isProtectedApp(app)) {
        b.kind = Kind::folderApp;
        b.app = app;
        b.name = appName(app, s.name);
    } else if (app && app->processIdentifier() == s.holder.pid) {
        // A terminal's or file manager's own folder: a signal would close every window it has.
        b.kind = Kind::protectedApp;
        b.name = appName(app, s.name);
        b.detail = Strings::text("reason.protectedFolder");
    } else if (isShell(s)) {
        b.kind = Kind::shell;
        b.detail = Strings::text("reason.shellFolder");
        // Named with its terminal window's application where there is one.
        if (app) b.name = underApp(app, s.name);
    }
    return b;
}

// A terminal's foreground job, or one suspended there: an editor, a pager, a REPL. Only its
// user can finish it without losing what it has not saved; app, when set, is the terminal.
Blocker terminalJob(const Seen& s, const AppRef& app) {
    return Blocker{.kind = Kind::userWork,
                   .pid = s.holder.pid,
                   .name = app ? underApp(app, s.name) : s.name,
                   .detail = app ? Strings::format("detail.terminalJob", appName(app, s.name))
                                 : Strings::text("detail.terminalJobElsewhere"),
                   .path = s.path,
                   .files = fileCount(s.holder.files),
                   .writing = isWriting(s.holder.files)};
}

// Whether a holder is a job in a terminal, the user's to finish: under a terminal, or under an
// application that is not the one it was started with (its terminal is the application's own).
// An application run from a terminal, and its helpers, which share that terminal, are the
// application.
bool isUserJob(const Seen& s, const AppRef& app, const ProcessTable& table) {
    if (!s.row || !s.row->terminalJob) return false;
    return !app || isProtectedApp(app) || inTerminalOfItsOwn(s.holder.pid, app, table);
}

// A process writing a file there, which a signal would leave incomplete.
Blocker copyBlocker(const Seen& s, const QString& name) {
    const QString written = writtenPath(s.holder);
    return Blocker{.kind = Kind::copy,
                   .pid = s.holder.pid,
                   .name = name,
                   .path = written.isEmpty() ? s.path : written,
                   .files = fileCount(s.holder.files),
                   .writing = true};
}

// A process holding files that no application is asked to quit for: protectedApp, when set, is
// the protected application it is or belongs to.
Blocker processBlocker(const Seen& s, const AppRef& protectedApp) {
    QString name = s.name;
    if (protectedApp && protectedApp->processIdentifier() == s.holder.pid) {
        if (!isWriting(s.holder.files))
            return Blocker{.kind = Kind::protectedApp,
                           .pid = s.holder.pid,
                           .name = appName(protectedApp, s.name),
                           .detail = Strings::text("reason.protectedReading"),
                           .path = s.path};
        // A file manager copying: waited for like any copy, and never signalled, as that
        // would close every window it has.
        Blocker copying = copyBlocker(s, appName(protectedApp, s.name));
        copying.app = protectedApp;
        return copying;
    } else if (protectedApp) {
        // A child of a protected application, such as a shell in a terminal window.
        name = underApp(protectedApp, name);
    }
    // Only a process whose command line can be read is known to be a build daemon.
    if (const auto label = daemonLabel(s.row ? s.row->command : QString())) {
        // ps's figure here; classifyScanNow judges daemons again by their share now.
        const bool idle = !s.row || s.row->cpu < busyDaemonCpu;
        return Blocker{.kind = idle ? Kind::idleDaemon : Kind::busyDaemon,
                       .pid = s.holder.pid,
                       .name = *label,
                       .path = s.path};
    }
    if (isWriting(s.holder.files)) return copyBlocker(s, name);
    return Blocker{.kind = Kind::program,
                   .pid = s.holder.pid,
                   .name = name,
                   .path = s.path,
                   .files = fileCount(s.holder.files)};
}

// Adds a holder to its application's element, made where the application's first holder is.
void addToApp(QList<Blocker>& blockers, QHash<int, qsizetype>& appAt, const AppRef& app,
              const Seen& s) {
    const int appPid = app->processIdentifier();
    auto at = appAt.constFind(appPid);
    if (at == appAt.constEnd()) {
        at = appAt.insert(appPid, blockers.size());
        blockers << Blocker{.kind = Kind::app,
                            .pid = appPid,
                            .name = appName(app, QStringLiteral("?")),
                            .path = s.path,
                            .app = app};
    }
    Blocker& entry = blockers[*at];
    entry.files += fileCount(s.holder.files);
    for (const QString& opened : openedPaths(s.holder))
        if (!entry.documents.contains(opened)) entry.documents << opened;
}

// Code-point order of the canonically decomposed names; no locale rules.
bool nameBefore(const Blocker& a, const Blocker& b) {
    const auto key = [](const Blocker& e) {
        return e.app->localizedName()
            .value_or(QString())
            .normalized(QString::NormalizationForm_D)
            .toUcs4();
    };
    return key(a) < key(b);
}

// By group; applications by name, the others in the order seen.
bool shownBefore(const Blocker& a, const Blocker& b) {
    const Blocker::Group group = Blockers::group(a.kind);
    if (group != Blockers::group(b.kind)) return group < Blockers::group(b.kind);
    return group == Blocker::Group::apps && nameBefore(a, b);
}

Kind signKind(DiskSign::Kind kind) {
    switch (kind) {
    case DiskSign::Kind::fileSystemOpen:
        return Kind::fileSystemOpen;
    case DiskSign::Kind::mountedElsewhere:
        return Kind::mountedElsewhere;
    case DiskSign::Kind::deviceNamed:
        return Kind::deviceNamed;
    }
    return Kind::fileSystemOpen;
}

// A holder that is no process, with its words.
Blocker note(Kind kind, const HolderText& text, const QString& path = {}) {
    return Blocker{.kind = kind, .name = text.name, .detail = text.detail, .path = path};
}

// The processes of a copy that only read there (rsync's generator reads the folder it fills)
// are the copy: waited for with it, and never stopped on their own, which would cut it short.
void foldIntoCopies(QList<Blocker>& blockers, const ProcessTable& table) {
    const auto parentOf = [&table](int pid) {
        const auto row = table.constFind(pid);
        return row == table.constEnd() ? 0 : row->ppid;
    };
    const auto copyBeside = [&](const Blocker& b) {
        return std::find_if(blockers.begin(), blockers.end(), [&](const Blocker& c) {
            return c.kind == Kind::copy && !c.app &&
                   (parentOf(b.pid) == c.pid || parentOf(c.pid) == b.pid);
        });
    };
    for (qsizetype i = 0; i < blockers.size();) {
        const Blocker& b = blockers[i];
        const auto copy =
            b.kind == Kind::program || b.kind == Kind::kept ? copyBeside(b) : blockers.end();
        if (copy == blockers.end()) {
            ++i;
            continue;
        }
        copy->files += b.files;
        blockers.removeAt(i);
    }
}

} // namespace

bool isProtectedApp(const AppRef& app) {
    return app && protectedApplications().contains(app->bundleIdentifier().value_or(QString()));
}

bool inTerminalOfItsOwn(int pid, const AppRef& app, const ProcessTable& table) {
    const auto row = table.constFind(pid);
    if (row == table.constEnd() || !row->terminalJob || pid == app->processIdentifier())
        return false;
    const auto appRow = table.constFind(app->processIdentifier());
    return appRow == table.constEnd() || appRow->terminal != row->terminal;
}

AppRef owningApp(int pid, const ProcessTable& table, Workspace& workspace) {
    AppLookup lookup(workspace);
    return walkToApp(pid, table, lookup);
}

BlockerReport classifyBlockers(const QList<Holder>& holders, const ProcessTable& table,
                               Workspace& workspace) {
    BlockerReport report;
    AppLookup lookup(workspace);
    QHash<int, qsizetype> appAt; // application pid → its element in report.blockers
    for (const Holder& holder : holders) {
        const auto found = table.constFind(holder.pid);
        const ProcInfo* row = found == table.constEnd() ? nullptr : &*found;
        const Seen seen{holder, row, displayName(holder, row), firstPath(holder)};
        const bool onlyFolders = fileCount(holder.files) == 0;
        if (!onlyFolders)
            if (const auto helper = helperBlocker(seen)) {
                report.blockers << *helper;
                continue;
            }
        const AppRef app = walkToApp(holder.pid, table, lookup);
        // A shell at its prompt in a folder there is left as a shell.
        if (isUserJob(seen, app, table) && !(onlyFolders && isShell(seen)))
            report.blockers << terminalJob(seen, app);
        else if (onlyFolders)
            report.blockers << folderBlocker(seen, app);
        else if (app && !isProtectedApp(app))
            addToApp(report.blockers, appAt, app, seen);
        else
            report.blockers << processBlocker(seen, app);
    }
    foldIntoCopies(report.blockers, table);
    return report;
}

QList<Blocker> BlockerReport::group(Blocker::Group group) const {
    QList<Blocker> members;
    std::copy_if(blockers.begin(), blockers.end(), std::back_inserter(members),
                 [group](const Blocker& b) { return Blockers::group(b.kind) == group; });
    std::stable_sort(members.begin(), members.end(), shownBefore);
    return members;
}

QList<Blocker> listed(const BlockerReport& report, bool diskHeld) {
    if (report.error) return {note(Kind::scanFailed, failedScan(*report.error))};
    QList<Blocker> all = report.blockers;
    std::stable_sort(all.begin(), all.end(), shownBefore);
    for (const KernelHolder& k : report.kernel)
        all << note(Kind::kernel, describe(k), k.path);
    for (const DiskSign& s : shownSigns(report))
        all << note(signKind(s.kind), describe(s, report.unreadable));
    if (holdsUnseen(report, diskHeld)) all << note(Kind::unseen, unseenHolder(report));
    return all;
}

BlockerReport classifyScan(const VolumeScan& scan, Workspace& workspace) {
    if (scan.error) return BlockerReport{.error = scan.error};
    BlockerReport report = classifyBlockers(scan.holders, scan.table, workspace);
    addEditedWork(report, scan.edited, scan.table, workspace);
    report.kernel = scan.kernelHolders;
    report.unreadable = scan.unreadable;
    report.signs = scan.signs;
    return report;
}

void readCopyProgress(BlockerReport& report, const ProcessSignals& processes) {
    for (Blocker& b : report.blockers) {
        if (b.kind != Kind::copy) continue;
        const PinnedProcess process = b.process.pid != 0 ? b.process : processes.pin(b.pid);
        b.copied = processes.copyProgress(process, b.path);
    }
}

bool findsNothing(const BlockerReport& report) {
    return report.blockers.isEmpty() && report.kernel.isEmpty() && report.signs.isEmpty();
}

bool holdsUnseen(const BlockerReport& report, bool diskHeld) {
    return !report.error && (report.unreadable > 0 || diskHeld) && findsNothing(report);
}
