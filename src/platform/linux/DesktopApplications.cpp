#include "DesktopApplications.h"

#include "ApplicationQuit.h"
#include "DesktopEntry.h"
#include "DetachedStart.h"
#include "ExecLine.h"
#include "PinnedProcesses.h"
#include "ProcStat.h"
#include "Terminal.h"
#include "X11Windows.h"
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
#include <csignal>

namespace {

QStringList defaultDataDirs() {
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty()) home = QDir::homePath() + QStringLiteral("/.local/share");
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share:/usr/share");
    return QStringList{home} + dirs.split(u':', Qt::SkipEmptyParts);
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class DesktopApplication final : public RunningApplication,
                                 public std::enable_shared_from_this<DesktopApplication> {
  public:
    DesktopApplication(int pid, QString entryPath, const DesktopEntry& entry, bool realProcess)
        : m_pid(pid), m_entryPath(std::move(entryPath)),
          m_name(entry.localized(QStringLiteral("Name"))),
          m_icon(entry.localized(QStringLiteral("Icon"))),
          m_policy(entry.boolean(QStringLiteral("NoDisplay")) ? ActivationPolicy::accessory
                                                              : ActivationPolicy::regular),
          m_dbusActivatable(entry.boolean(QStringLiteral("DBusActivatable"))) {
        // Follows this very process, even if its number is given to another one later.
        if (realProcess) m_process = PinnedProcesses::pin(pid);
    }

    ActivationPolicy activationPolicy() const override { return m_policy; }
    std::optional<QString> bundleIdentifier() const override { return desktopId(); }
    std::optional<QString> localizedName() const override {
        return m_name.isEmpty() ? std::nullopt : std::optional(m_name);
    }
    int processIdentifier() const override { return m_pid; }
    std::optional<QString> bundlePath() const override { return m_entryPath; }
    std::optional<QString> iconName() const override {
        return m_icon.isEmpty() ? std::nullopt : std::optional(m_icon);
    }
    // Politely: its windows are asked to close, as their close buttons would, or else its own
    // quit action over D-Bus; only an application that offers neither gets the termination
    // signal.
    void terminate() override {
        if (isTerminated() || X11Windows::closeWindowsOf(m_pid)) return;
        quitOverBus(shared_from_this());
    }
    QCoro::Task<bool> quitsPolitely() override {
        if (isTerminated() || X11Windows::hasWindowsOf(m_pid)) co_return true;
        const auto route = co_await ApplicationQuit::routeOf(desktopId(), m_dbusActivatable, m_pid);
        co_return route != ApplicationQuit::Route::none;
    }
    bool isTerminated() const override {
        if (!m_terminated) m_terminated = !PinnedProcesses::isRunning(m_process);
        return m_terminated;
    }

  private:
    QString desktopId() const { return QFileInfo(m_entryPath).completeBaseName(); }

    // Holds the application until it was asked, however long the bus takes.
    static QCoro::Task<> quitOverBus(std::shared_ptr<DesktopApplication> self) {
        const QString id = self->desktopId();
        const auto route =
            co_await ApplicationQuit::routeOf(id, self->m_dbusActivatable, self->m_pid);
        const bool asked = co_await ApplicationQuit::ask(id, route);
        if (!asked) PinnedProcesses::signal(self->m_process, SIGTERM);
    }

    int m_pid;
    QString m_entryPath;
    QString m_name;
    QString m_icon;
    ActivationPolicy m_policy;
    bool m_dbusActivatable;
    PinnedProcess m_process;
    mutable bool m_terminated = false;
};

bool acceptsType(const QStringList& types, const QMimeType& type) {
    return std::any_of(types.begin(), types.end(), [&type](const QString& t) {
        return t.endsWith(QLatin1String("/*")) ? type.name().startsWith(t.chopped(1))
                                               : type.inherits(t);
    });
}

// Of the files, those the entry can be given: regular files that still exist, of one of the
// types it declares (any type when it declares none).
QStringList documentsFor(const DesktopEntry& entry, const QStringList& files) {
    const QStringList types =
        entry.value(QStringLiteral("MimeType")).split(u';', Qt::SkipEmptyParts);
    const QMimeDatabase mimeTypes;
    QStringList documents;
    for (const QString& file : files) {
        const QFileInfo info(file);
        if (!info.isAbsolute() || !info.isFile() || documents.contains(file)) continue;
        if (types.isEmpty() || acceptsType(types, mimeTypes.mimeTypeForFile(info)))
            documents << file;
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

// Opens an entry, blocking until every start of it runs or one failed.
OpenOutcome openEntry(const QString& entryPath, const QStringList& files) {
    const auto entry = DesktopEntry::load(entryPath);
    if (!entry) return {Strings::format("reason.entryMissing", entryPath)};
    ExecLine::Fields fields;
    fields.files = documentsFor(*entry, files);
    fields.name = entry->localized(QStringLiteral("Name"));
    fields.icon = entry->value(QStringLiteral("Icon"));
    fields.location = entryPath;
    const ExecLine::Commands commands =
        ExecLine::expand(entry->value(QStringLiteral("Exec")), fields);
    if (!commands.error.isEmpty()) return {commands.error};

    // A terminal program runs in the user's terminal window.
    QStringList terminal;
    if (entry->boolean(QStringLiteral("Terminal"))) {
        const auto find = [](const QString& name) { return QStandardPaths::findExecutable(name); };
        terminal = Terminal::prefix(find, qEnvironmentVariable("TERMINAL"));
        if (terminal.isEmpty()) return {Strings::text("reason.noTerminal")};
    }

    DetachedStart::Request request;
    request.environment = launchEnvironment(entryPath);
    request.folder = entry->value(QStringLiteral("Path"));
    // A launched process names its own pid, as desktop launchers do, so it is recognised as
    // this application later and its children are not.
    request.ownPidVariable = QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE_PID");
    for (QStringList start : commands.starts) {
        const QString named = start.first();
        const QString program =
            named.contains(u'/') ? named : QStandardPaths::findExecutable(named);
        if (program.isEmpty()) return {Strings::format("reason.programMissing", named)};
        // Inside a terminal a missing program would only show there, and briefly.
        if (!terminal.isEmpty() && !QFileInfo(program).isExecutable())
            return {Strings::format("reason.programMissing", program)};
        start[0] = program;
        request.program = terminal.isEmpty() ? program : terminal.first();
        request.arguments = terminal + start;
        if (const auto failure = DetachedStart::start(request))
            return {failureText(*failure, request)};
    }
    return {};
}

} // namespace

DesktopApplications::DesktopApplications(QString procRoot, QStringList dataDirs)
    : m_procRoot(std::move(procRoot)),
      m_dataDirs(dataDirs.isEmpty() ? defaultDataDirs() : std::move(dataDirs)) {}

std::optional<QString> DesktopApplications::desktopFile(const QString& desktopId) const {
    if (desktopId.isEmpty() || desktopId.contains(u'/')) return std::nullopt;
    for (const QString& dir : m_dataDirs) {
        const QString path =
            dir + QStringLiteral("/applications/") + desktopId + QStringLiteral(".desktop");
        if (QFileInfo(path).isFile()) return path;
    }
    return std::nullopt;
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

QString DesktopApplications::cgroupUnit(int pid) const {
    const QByteArray cgroup =
        readAll(m_procRoot + u'/' + QString::number(pid) + QStringLiteral("/cgroup"));
    // The unified hierarchy's line "0::/user.slice/…/app-…-id-123.scope".
    for (const QByteArray& line : cgroup.split('\n'))
        if (line.startsWith("0::")) return QFileInfo(QString::fromUtf8(line.mid(3))).fileName();
    return {};
}

int DesktopApplications::parentOf(int pid) const {
    return ProcStat::parentOf(pid, m_procRoot);
}

std::optional<QString> DesktopApplications::entryOfProcess(int pid) const {
    const QString processDir = m_procRoot + u'/' + QString::number(pid);
    QString launchedFile, launchedPid;
    for (const QByteArray& item : readAll(processDir + QStringLiteral("/environ")).split('\0')) {
        if (item.startsWith("GIO_LAUNCHED_DESKTOP_FILE="))
            launchedFile = QString::fromLocal8Bit(item.mid(26));
        else if (item.startsWith("GIO_LAUNCHED_DESKTOP_FILE_PID="))
            launchedPid = QString::fromLatin1(item.mid(30));
    }
    // The variables are inherited by children: only the process they name is the application.
    if (!launchedFile.isEmpty() && launchedPid == QString::number(pid) &&
        QFileInfo(launchedFile).isFile())
        return launchedFile;

    const QString unit = cgroupUnit(pid);
    if (unit.isEmpty()) return std::nullopt;
    // Children share the scope; the main process is the one whose parent is outside it.
    if (cgroupUnit(parentOf(pid)) == unit) return std::nullopt;
    for (const QString& id : desktopIdsOfUnit(unit))
        if (auto file = desktopFile(id)) return file;
    return std::nullopt;
}

AppRef DesktopApplications::applicationForProcess(int pid) {
    if (pid <= 0) return nullptr;
    const auto path = entryOfProcess(pid);
    if (!path) return nullptr;
    const auto entry = DesktopEntry::load(*path);
    if (!entry || entry->value(QStringLiteral("Type")) != QLatin1String("Application") ||
        entry->boolean(QStringLiteral("Hidden")))
        return nullptr;
    return std::make_shared<DesktopApplication>(pid, *path, *entry,
                                                m_procRoot == QLatin1String("/proc"));
}

QCoro::Task<OpenOutcome> DesktopApplications::openApplication(QString bundlePath,
                                                              QStringList files) {
    // Looking at the files and starting the program may wait on the drive: off the main thread.
    auto opening = [bundlePath, files] { return openEntry(bundlePath, files); };
    QFuture<OpenOutcome> future = QtConcurrent::run(opening);
    co_return co_await future;
}

QString DesktopApplications::displayNameOf(const QString& bundlePath) const {
    const auto entry = DesktopEntry::load(bundlePath);
    const QString name = entry ? entry->localized(QStringLiteral("Name")) : QString();
    return name.isEmpty() ? Workspace::displayNameOf(bundlePath) : name;
}
