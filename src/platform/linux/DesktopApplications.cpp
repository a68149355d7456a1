#include "DesktopApplications.h"

#include "ApplicationQuit.h"
#include "ApplicationRecognition.h"
#include "CompositorWindows.h"
#include "DesktopEntry.h"
#include "DesktopIndex.h"
#include "DesktopOpeners.h"
#include "DetachedStart.h"
#include "ExecLine.h"
#include "KdeRecentDocuments.h"
#include "PinnedProcesses.h"
#include "ProcStat.h"
#include "ProcessFacts.h"
#include "Terminal.h"
#include "X11Windows.h"
#include "platform/RecentDocuments.h"
#include "platform/Strings.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QtConcurrent>
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <unistd.h>

namespace {

QStringList defaultDataDirs() {
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty()) home = QDir::homePath() + QStringLiteral("/.local/share");
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share:/usr/share");
    return QStringList{home} + dirs.split(u':', Qt::SkipEmptyParts);
}

class DesktopApplication final : public RunningApplication,
                                 public std::enable_shared_from_this<DesktopApplication> {
  public:
    DesktopApplication(const ApplicationRecognition::Found& found,
                       const std::optional<DesktopEntry>& entry,
                       std::shared_ptr<ApplicationRecognition> recognition,
                       std::shared_ptr<CompositorWindows> compositor)
        : m_pid(found.pid), m_entryPath(found.entryPath),
          m_name(entry ? entry->localized(QStringLiteral("Name")) : found.windowClass),
          m_icon(entry ? entry->localized(QStringLiteral("Icon")) : QString()),
          m_policy(entry && entry->boolean(QStringLiteral("NoDisplay"))
                       ? ActivationPolicy::accessory
                       : ActivationPolicy::regular),
          m_dbusActivatable(entry && entry->boolean(QStringLiteral("DBusActivatable"))),
          m_recognition(std::move(recognition)), m_compositor(std::move(compositor)) {
        // Follows this very process, even if its number is given to another one later.
        if (m_recognition->procRoot() == QLatin1String("/proc"))
            m_process = PinnedProcesses::pin(m_pid);
    }

    ActivationPolicy activationPolicy() const override { return m_policy; }
    std::optional<QString> bundleIdentifier() const override {
        return m_entryPath.isEmpty() ? std::nullopt : std::optional(desktopId());
    }
    std::optional<QString> localizedName() const override {
        return m_name.isEmpty() ? std::nullopt : std::optional(m_name);
    }
    int processIdentifier() const override { return m_pid; }
    std::optional<QString> bundlePath() const override {
        return m_entryPath.isEmpty() ? std::nullopt : std::optional(m_entryPath);
    }
    std::optional<QString> iconName() const override {
        return m_icon.isEmpty() ? std::nullopt : std::optional(m_icon);
    }
    // Only ever asked, and once: its windows, wherever in its process tree, are asked to close
    // as their close buttons would (X11's, else the Wayland compositor's: sway's or KWin's), or
    // else its own quit action over D-Bus. An application that offers none is sent nothing and
    // left running. Its questions are never closed, since closing one answers it; and as nothing
    // is asked twice, what shows after the request (a question about saving) is left to the user.
    void terminate() override {
        if (isTerminated() || m_asked) return;
        m_asked = true;
        if (X11Windows::close(askableWindows()) > 0) return;
        askElsewhere(shared_from_this());
    }
    QCoro::Task<bool> quitsPolitely() override {
        if (isTerminated()) co_return true;
        if (m_sentNothing) co_return false;
        // The compositor's windows as they are now, not as the last look found them.
        if (m_compositor->kind() != CompositorWindows::Kind::none) co_await m_compositor->read();
        if (!askableWindows().isEmpty()) co_return true;
        const auto route = co_await ApplicationQuit::routeOf(desktopId(), m_dbusActivatable, m_pid);
        co_return route != ApplicationQuit::Route::none;
    }
    OpenQuestion openQuestion() override {
        const QList<X11Windows::Window> windows = m_recognition->windowsAbove(m_pid, true);
        // No windows seen (no X display, a Wayland client no compositor told of), or windows a
        // compositor told of without saying which are questions: nothing tells.
        if (windows.isEmpty() ||
            (!m_compositor->tellsQuestions() &&
             std::any_of(windows.begin(), windows.end(), &CompositorWindows::isCompositorWindow)))
            return OpenQuestion::cannotTell;
        return std::any_of(windows.begin(), windows.end(),
                           [](const X11Windows::Window& w) { return w.question; })
                   ? OpenQuestion::open
                   : OpenQuestion::none;
    }
    bool isTerminated() const override {
        if (!m_terminated) m_terminated = !PinnedProcesses::isRunning(m_process);
        return m_terminated;
    }

  private:
    QString desktopId() const { return QFileInfo(m_entryPath).completeBaseName(); }

    // The windows that a close request reaches: closable, and no question.
    QList<X11Windows::Window> askableWindows() const {
        QList<X11Windows::Window> askable;
        for (const X11Windows::Window& window : m_recognition->windowsAbove(m_pid, true))
            if (window.closable && !window.question) askable << window;
        return askable;
    }

    // The compositor's windows of this application that a close request may reach, read again
    // now: those of the processes its askable windows belong to.
    QCoro::Task<QList<CompositorWindows::Window>> compositorWindows() {
        QList<CompositorWindows::Window> own;
        if (m_compositor->kind() == CompositorWindows::Kind::none) co_return own;
        co_await m_compositor->read();
        QList<int> owners;
        for (const X11Windows::Window& window : askableWindows())
            if (CompositorWindows::isCompositorWindow(window)) owners << window.pid;
        for (const CompositorWindows::Window& window : m_compositor->windows())
            if (owners.contains(window.pid) && window.closable && !window.desktopSurface &&
                !window.question)
                own << window;
        co_return own;
    }

    // Holds the application until it was asked, however long the compositor or the bus takes.
    static QCoro::Task<> askElsewhere(std::shared_ptr<DesktopApplication> self) {
        const QList<CompositorWindows::Window> windows = co_await self->compositorWindows();
        if (!windows.isEmpty()) {
            const bool asked = co_await self->m_compositor->close(windows);
            if (asked) co_return;
        }
        const QString id = self->desktopId();
        const auto route =
            co_await ApplicationQuit::routeOf(id, self->m_dbusActivatable, self->m_pid);
        const bool asked = co_await ApplicationQuit::ask(id, route);
        // Nothing reached it: the user has to close it, and is told so.
        self->m_sentNothing = !asked;
    }

    int m_pid;
    QString m_entryPath;
    QString m_name;
    QString m_icon;
    ActivationPolicy m_policy;
    bool m_dbusActivatable;
    std::shared_ptr<ApplicationRecognition> m_recognition;
    std::shared_ptr<CompositorWindows> m_compositor;
    PinnedProcess m_process;
    bool m_asked = false;
    bool m_sentNothing = false; // asked, and no route reached it
    mutable bool m_terminated = false;
};

// Of the files, those that can be opened: regular files that are still there, each once.
QStringList existingDocuments(const QStringList& files) {
    QStringList documents;
    for (const QString& file : files) {
        const QFileInfo info(file);
        if (info.isAbsolute() && info.isFile() && !documents.contains(file)) documents << file;
    }
    return documents;
}

QString failureText(const DetachedStart::Failure& failure, const DetachedStart::Request& request) {
    const QString error = qt_error_string(failure.error);
    if (failure.step == DetachedStart::Failure::Step::folder)
        return Strings::format("reason.folderMissing", request.folder, error);
    if (failure.step == DetachedStart::Failure::Step::exec) {
        if (failure.error == ENOENT)
            return Strings::format("reason.programMissing", request.program);
        if (failure.error == EACCES || failure.error == EPERM)
            return Strings::format("reason.programDenied", request.program);
    }
    return Strings::format("reason.startFailed", request.program, error);
}

QStringList launchEnvironment(const QString& entryPath) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No activation token: the application starts without taking the focus.
    environment.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    environment.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
    environment.remove(QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE_PID"));
    environment.insert(QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE"), entryPath);
    return environment.toStringList();
}

// The other installed entries of the application, to give the documents its own does not take.
QList<DesktopOpeners::Opener> othersOf(const QString& entryPath, const QStringList& dataDirs) {
    const auto find = [](const QString& name) { return QStandardPaths::findExecutable(name); };
    QList<DesktopOpeners::Opener> others;
    for (const QString& path : DesktopIndex(dataDirs, find).sameApplication(entryPath))
        if (auto entry = DesktopEntry::load(path)) others << DesktopOpeners::Opener{path, *entry};
    return others;
}

// Starts one entry with its documents, blocking until every start of it runs or failed; the
// starts that failed, with the documents each was given.
QList<MissedDocuments> launch(const DesktopOpeners::Opener& opener, const QStringList& documents,
                              bool& anyStarted) {
    const DesktopEntry& entry = opener.entry;
    const QString name = entry.localized(QStringLiteral("Name"));
    const auto missedAll = [&](const QString& failure) {
        return QList<MissedDocuments>{{name, documents, failure}};
    };
    ExecLine::Fields fields;
    fields.files = documents;
    fields.name = name;
    fields.icon = entry.value(QStringLiteral("Icon"));
    fields.location = opener.path;
    const ExecLine::Commands commands =
        ExecLine::expand(entry.value(QStringLiteral("Exec")), fields);
    if (!commands.error.isEmpty()) return missedAll(commands.error);

    // A terminal program runs in the user's terminal window.
    QStringList terminal;
    if (entry.boolean(QStringLiteral("Terminal"))) {
        const auto find = [](const QString& name) { return QStandardPaths::findExecutable(name); };
        terminal = Terminal::prefix(find, qEnvironmentVariable("TERMINAL"));
        if (terminal.isEmpty()) return missedAll(Strings::text("reason.noTerminal"));
    }

    DetachedStart::Request request;
    request.environment = launchEnvironment(opener.path);
    request.folder = entry.value(QStringLiteral("Path"));
    // A launched process names its own pid, as desktop launchers do, so it is recognised as
    // this application later and its children are not.
    request.ownPidVariable = QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE_PID");
    QList<MissedDocuments> missed;
    for (qsizetype i = 0; i < commands.starts.size(); ++i) {
        QStringList start = commands.starts[i];
        const auto fail = [&](const QString& failure) {
            missed << MissedDocuments{name, commands.files[i], failure};
        };
        const QString named = start.first();
        const QString program =
            named.contains(u'/') ? named : QStandardPaths::findExecutable(named);
        if (program.isEmpty()) {
            fail(Strings::format("reason.programMissing", named));
            continue;
        }
        // Inside a terminal a missing program would only show there, and briefly.
        if (!terminal.isEmpty() && !QFileInfo(program).isExecutable()) {
            fail(Strings::format("reason.programMissing", program));
            continue;
        }
        start[0] = program;
        request.program = terminal.isEmpty() ? program : terminal.first();
        request.arguments = terminal + start;
        if (const auto failure = DetachedStart::start(request))
            fail(failureText(*failure, request));
        else
            anyStarted = true;
    }
    return missed;
}

// The failures of one opener for one reason as one, their documents together.
QList<MissedDocuments> joined(const QList<MissedDocuments>& missed) {
    QList<MissedDocuments> out;
    for (const MissedDocuments& m : missed) {
        auto same = std::find_if(out.begin(), out.end(), [&m](const MissedDocuments& o) {
            return o.opener == m.opener && o.failure == m.failure;
        });
        if (same == out.end())
            out << m;
        else
            same->documents += m.documents;
    }
    return out;
}

// Opens an entry with its documents, each given to the entry of the application that takes
// it; blocks until every start runs or failed.
OpenOutcome openEntry(const QString& entryPath, const QStringList& files,
                      const QStringList& dataDirs) {
    const auto entry = DesktopEntry::load(entryPath);
    if (!entry) return {Strings::format("reason.entryMissing", entryPath)};
    const DesktopOpeners::Opener remembered{entryPath, *entry};
    QList<DesktopOpeners::Opener> known{remembered};
    const auto others = [&] {
        const QList<DesktopOpeners::Opener> found = othersOf(entryPath, dataDirs);
        known += found;
        return found;
    };
    const QMimeDatabase types;
    const QList<DesktopOpeners::Launch> launches =
        DesktopOpeners::plan(remembered, others, existingDocuments(files), types);

    bool anyStarted = false;
    QList<MissedDocuments> missed;
    for (const DesktopOpeners::Launch& l : launches) {
        const auto opener = std::find_if(known.begin(), known.end(),
                                         [&l](const auto& o) { return o.path == l.path; });
        missed += launch(*opener, l.documents, anyStarted);
    }
    missed = joined(missed);
    if (anyStarted || missed.isEmpty()) return {{}, missed};
    // Nothing started: the first reason stands for the application, and any other is named.
    return {missed.first().failure, missed.mid(1)};
}

} // namespace

namespace {

// The X display's windows, and the compositor's that it does not show (its native clients').
ApplicationRecognition::WindowSource sessionWindows(std::shared_ptr<CompositorWindows> compositor) {
    return [compositor] {
        return X11Windows::list() + CompositorWindows::asX11(compositor->windows());
    };
}

} // namespace

DesktopApplications::DesktopApplications(QString procRoot, QStringList dataDirs,
                                         WindowSource windows)
    : m_dataDirs(dataDirs.isEmpty() ? defaultDataDirs() : std::move(dataDirs)),
      m_compositor(windows ? CompositorWindows::make({}, false) : CompositorWindows::forSession()),
      m_recognition(std::make_shared<ApplicationRecognition>(
          std::move(procRoot), m_dataDirs,
          windows ? std::move(windows) : sessionWindows(m_compositor),
          [](const QString& name) { return QStandardPaths::findExecutable(name); })) {}

std::optional<QString> DesktopApplications::desktopFile(const QString& desktopId) const {
    return m_recognition->desktopFile(desktopId);
}

QStringList DesktopApplications::desktopIdsOfUnit(const QString& unit) {
    QString name = unit;
    if (!name.startsWith(QLatin1String("app-"))) return {};
    name.remove(0, 4);
    if (name.endsWith(QLatin1String(".scope")))
        name.chop(6);
    else if (name.endsWith(QLatin1String(".service")))
        name.chop(8);
    else
        return {};
    // The instance part: "@<random>" for services, "-<random>" for scopes.
    if (const qsizetype at = name.indexOf(u'@'); at >= 0)
        name.truncate(at);
    else if (const qsizetype dash = name.lastIndexOf(u'-'); dash > 0)
        name.truncate(dash);
    // systemd escapes a dash inside the id as \x2d.
    QString id;
    for (qsizetype i = 0; i < name.size(); ++i) {
        bool ok = false;
        if (name[i] == u'\\' && i + 3 < name.size() && name[i + 1] == u'x') {
            const int code = name.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                id += QChar(code);
                i += 3;
                continue;
            }
        }
        id += name[i];
    }
    QStringList ids{id};
    // An optional launcher prefix ("gnome-", "kde-", "flatpak-") comes first.
    if (const qsizetype dash = name.indexOf(u'-'); dash > 0) ids << id.mid(id.indexOf(u'-') + 1);
    return ids;
}

AppRef DesktopApplications::applicationForProcess(int pid) {
    const auto found = m_recognition->applicationOf(pid);
    if (!found) return nullptr;
    std::optional<DesktopEntry> entry;
    if (!found->entryPath.isEmpty()) {
        entry = DesktopEntry::load(found->entryPath);
        if (!entry || entry->value(QStringLiteral("Type")) != QLatin1String("Application") ||
            entry->boolean(QStringLiteral("Hidden")))
            return nullptr;
    }
    return std::make_shared<DesktopApplication>(*found, entry, m_recognition, m_compositor);
}

QCoro::Task<OpenOutcome> DesktopApplications::openApplication(QString bundlePath,
                                                              QStringList files) {
    // Looking at the files and starting the program may wait on the drive: off the main thread.
    auto opening = [bundlePath, files, dataDirs = m_dataDirs] {
        return openEntry(bundlePath, files, dataDirs);
    };
    QFuture<OpenOutcome> future = QtConcurrent::run(opening);
    co_return co_await future;
}

namespace {

// When the machine started, in milliseconds since the epoch. The kernel's own figure (btime) is
// cut to whole seconds, which would date a process up to a second early and take a document
// another process used just before it started for its own; the clocks give it to the
// microsecond. A recorded process tree has only its btime.
qint64 bootTimeMs(const QString& procRoot) {
    if (procRoot == QLatin1String("/proc")) {
        timespec sinceBoot{};
        if (::clock_gettime(CLOCK_BOOTTIME, &sinceBoot) == 0)
            return QDateTime::currentMSecsSinceEpoch() - qint64(sinceBoot.tv_sec) * 1000 -
                   sinceBoot.tv_nsec / 1000000;
    }
    QFile stat(procRoot + QStringLiteral("/stat"));
    if (stat.open(QIODevice::ReadOnly))
        for (const QByteArray& line : stat.readAll().split('\n'))
            if (line.startsWith("btime ")) return line.mid(6).trimmed().toLongLong() * 1000;
    return 0;
}

// The running processes of these programs.
QList<RecentDocuments::Running> runningPrograms(const QString& procRoot,
                                                const QSet<QString>& programs) {
    // The boot time, to turn each process's start (clock ticks after boot) into a date; the ticks
    // are cut short, so the date is never later than the real start.
    const qint64 bootMs = bootTimeMs(procRoot);
    const long ticks = sysconf(_SC_CLK_TCK);
    QList<RecentDocuments::Running> running;
    if (bootMs == 0 || ticks <= 0) return running;
    const QStringList pids = QDir(procRoot).entryList({QStringLiteral("[1-9]*")}, QDir::Dirs);
    for (const QString& name : pids) {
        const int pid = name.toInt();
        const auto facts = ProcessFacts::read(pid, procRoot);
        if (!facts) continue;
        const QString program =
            QFileInfo(facts->exe.isEmpty() ? facts->arguments.value(0) : facts->exe).fileName();
        if (!programs.contains(program)) continue;
        const quint64 start = ProcStat::startTime(pid, procRoot);
        if (start == 0) continue;
        running << RecentDocuments::Running{
            pid, program, QDateTime::fromMSecsSinceEpoch(bootMs + qint64(start) * 1000 / ticks)};
    }
    return running;
}

QString dataHome() {
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    return home.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : home;
}

} // namespace

QString DesktopApplications::programOfEntry(const QString& desktopId) const {
    if (const auto file = desktopFile(desktopId))
        if (const auto entry = DesktopEntry::load(*file)) {
            const QString tryExec = entry->value(QStringLiteral("TryExec"));
            const QString program = tryExec.isEmpty() ? entry->execArguments().value(0) : tryExec;
            if (!program.isEmpty()) return QFileInfo(program).fileName();
        }
    // Not installed here: the id's last part is mostly its program ("org.kde.kate").
    return desktopId.section(u'.', -1);
}

QList<RecentWork> DesktopApplications::recentWorkOn(const QString& mountPoint) {
    QList<RecentDocuments::Use> uses;
    QFile record(recentDocumentsFile.isEmpty() ? dataHome() + QStringLiteral("/recently-used.xbel")
                                               : recentDocumentsFile);
    if (record.open(QIODevice::ReadOnly)) uses = RecentDocuments::parse(record.readAll());
    uses += KdeRecentDocuments::read(recentDocumentLinks.isEmpty()
                                         ? dataHome() + QStringLiteral("/RecentDocuments")
                                         : recentDocumentLinks,
                                     [this](const QString& id) { return programOfEntry(id); });
    const QString& procRoot = m_recognition->procRoot();
    // Called only when some document is on the drive; only the programs that used one matter.
    const auto running = [&procRoot, &uses, &mountPoint] {
        QSet<QString> programs;
        for (const RecentDocuments::Use& use : RecentDocuments::under(uses, mountPoint))
            programs.insert(use.program);
        return runningPrograms(procRoot, programs);
    };
    const QHash<int, QStringList> opened =
        RecentDocuments::openedSinceStart(uses, running, mountPoint);
    QList<RecentWork> work;
    for (auto it = opened.constBegin(); it != opened.constEnd(); ++it) {
        // The process that used them, or the application it is part of.
        AppRef app;
        for (int pid = it.key(), step = 0; pid > 1 && step < 8 && !app;
             pid = ProcStat::parentOf(pid, procRoot), ++step)
            if (AppRef found = applicationForProcess(pid);
                found && found->activationPolicy() == RunningApplication::ActivationPolicy::regular)
                app = found;
        if (!app) continue;
        auto same = std::find_if(work.begin(), work.end(), [&app](const RecentWork& w) {
            return w.app->processIdentifier() == app->processIdentifier();
        });
        if (same == work.end()) {
            work << RecentWork{app, {}};
            same = work.end() - 1;
        }
        for (const QString& path : it.value())
            if (!same->documents.contains(path)) same->documents << path;
    }
    std::sort(work.begin(), work.end(), [](const RecentWork& a, const RecentWork& b) {
        return a.app->processIdentifier() < b.app->processIdentifier();
    });
    return work;
}

QString DesktopApplications::displayNameOf(const QString& bundlePath) const {
    const auto entry = DesktopEntry::load(bundlePath);
    const QString name = entry ? entry->localized(QStringLiteral("Name")) : QString();
    return name.isEmpty() ? Workspace::displayNameOf(bundlePath) : name;
}
