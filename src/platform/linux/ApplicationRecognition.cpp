#include "ApplicationRecognition.h"

#include "DesktopApplications.h"

#include "LauncherPrograms.h"
#include "ProcStat.h"
#include "ProcessFacts.h"
#include "platform/Shells.h"
#include "platform/Workspace.h"

#include <QFileInfo>
#include <chrono>

namespace {

// The windows are read again after this long; one classification asks about many processes.
constexpr std::chrono::milliseconds windowsFresh{1000};
// Entries installed meanwhile are found after this long.
constexpr std::chrono::milliseconds indexFresh{30000};

// What a desktop launcher and Flatpak leave in an application's environment.
const QString launchedFileVariable = QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE");
const QString launchedPidVariable = QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE_PID");
const QString flatpakVariable = QStringLiteral("FLATPAK_ID");

QStringList desktopIdsOfSnapUnit(const QString& unit) {
    // "snap.<snap>.<app>-<random>.scope", whose entry is "<snap>_<app>.desktop".
    if (!unit.startsWith(QLatin1String("snap.")) || !unit.endsWith(QLatin1String(".scope")))
        return {};
    const QString name = unit.mid(5, unit.size() - 11);
    const qsizetype dot = name.indexOf(u'.');
    const qsizetype dash = name.lastIndexOf(u'-');
    if (dot <= 0 || dash <= dot) return {};
    return {name.left(dot) + u'_' + name.mid(dot + 1, dash - dot - 1)};
}

} // namespace

ApplicationRecognition::ApplicationRecognition(QString procRoot, QStringList dataDirs,
                                               WindowSource windows, Terminal::Finder find)
    : m_procRoot(std::move(procRoot)), m_dataDirs(std::move(dataDirs)),
      m_windowSource(std::move(windows)), m_find(std::move(find)) {}

std::optional<QString> ApplicationRecognition::desktopFile(const QString& desktopId) const {
    if (desktopId.isEmpty() || desktopId.contains(u'/')) return std::nullopt;
    for (const QString& dir : m_dataDirs) {
        const QString path =
            dir + QStringLiteral("/applications/") + desktopId + QStringLiteral(".desktop");
        if (QFileInfo(path).isFile()) return path;
    }
    return std::nullopt;
}

std::optional<QString> ApplicationRecognition::launchedEntry(int pid) const {
    const QHash<QString, QString> variables = ProcessFacts::environment(
        pid, {launchedFileVariable, launchedPidVariable, flatpakVariable}, m_procRoot);
    const QString launchedFile = variables.value(launchedFileVariable);
    // The variables are inherited by children: only the process they name is the application.
    if (!launchedFile.isEmpty() && variables.value(launchedPidVariable) == QString::number(pid) &&
        QFileInfo(launchedFile).isFile())
        return launchedFile;

    if (auto sandboxed = sandboxEntry(pid, variables.value(flatpakVariable))) return sandboxed;

    const QString unit = ProcessFacts::unit(pid, m_procRoot);
    if (unit.isEmpty()) return std::nullopt;
    // Children share the scope; the main process is the one whose parent is outside it.
    if (ProcessFacts::unit(ProcStat::parentOf(pid, m_procRoot), m_procRoot) == unit)
        return std::nullopt;
    for (const QString& id :
         DesktopApplications::desktopIdsOfUnit(unit) + desktopIdsOfSnapUnit(unit))
        if (auto file = desktopFile(id)) return file;
    return std::nullopt;
}

std::optional<QString> ApplicationRecognition::sandboxEntry(int pid, const QString& id) const {
    // Flatpak names the application inside its sandbox; every process there inherits it, so the
    // main process is the one whose parent does not carry it.
    if (id.isEmpty()) return std::nullopt;
    const int parent = ProcStat::parentOf(pid, m_procRoot);
    if (ProcessFacts::environment(parent, {flatpakVariable}, m_procRoot).value(flatpakVariable) ==
        id)
        return std::nullopt;
    return desktopFile(id);
}

bool ApplicationRecognition::isLauncherParent(int parent, int child) {
    if (parent <= 1) return false;
    const auto p = ProcessFacts::read(parent, m_procRoot);
    const auto c = ProcessFacts::read(child, m_procRoot);
    if (!p || !c) return false;
    // A launcher shares its child's process group (a shell gives every job its own), leads no
    // session, is no shell and shows no window of its own.
    if (p->group != c->group || p->session == parent || Shells::isShell(p->name)) return false;
    const QList<X11Windows::Window>& all = windows();
    return std::none_of(all.begin(), all.end(),
                        [parent](const X11Windows::Window& w) { return w.pid == parent; });
}

int ApplicationRecognition::mainOfWindowOwner(int pid) {
    if (const auto known = m_mainOfOwner.constFind(pid); known != m_mainOfOwner.constEnd())
        return *known;
    int main = pid;
    for (int i = 0; i < ancestorLimit && !launchedEntry(main); ++i) {
        const int parent = ProcStat::parentOf(main, m_procRoot);
        if (!isLauncherParent(parent, main)) break;
        main = parent;
    }
    m_mainOfOwner.insert(pid, main);
    return main;
}

const QList<X11Windows::Window>& ApplicationRecognition::windows(bool fresh) {
    if (fresh || !m_windowsRead.isValid() || m_windowsRead.elapsed() > windowsFresh.count()) {
        m_windows = m_windowSource ? m_windowSource() : QList<X11Windows::Window>{};
        m_mainOfOwner.clear();
        m_windowsRead.start();
    }
    return m_windows;
}

const DesktopIndex& ApplicationRecognition::index() {
    if (!m_index || m_indexRead.elapsed() > indexFresh.count()) {
        m_index.emplace(m_dataDirs, m_find);
        m_indexRead.start();
    }
    return *m_index;
}

QList<X11Windows::Window> ApplicationRecognition::windowsOf(int mainPid, bool fresh) {
    QList<X11Windows::Window> own;
    const QList<X11Windows::Window> all = windows(fresh); // a copy: the walk may read them again
    // The desktop's own surfaces (its background, panels, docks) are no application's windows.
    for (const X11Windows::Window& window : all)
        if (!window.desktopSurface && mainOfWindowOwner(window.pid) == mainPid) own << window;
    return own;
}

QList<X11Windows::Window> ApplicationRecognition::windowsAbove(int pid, bool fresh) {
    QList<X11Windows::Window> own;
    const QList<X11Windows::Window> all = windows(fresh); // a copy: the walk may read them again
    for (const X11Windows::Window& window : all)
        if (!window.desktopSurface && isOnLauncherChain(pid, window.pid)) own << window;
    return own;
}

std::optional<ApplicationRecognition::Found> ApplicationRecognition::applicationOf(int pid) {
    if (pid <= 1) return std::nullopt;
    if (const auto entry = launchedEntry(pid)) return Found{pid, *entry, {}};

    if (const QList<X11Windows::Window> own = windowsOf(pid); !own.isEmpty()) {
        for (const X11Windows::Window& window : own)
            if (const auto entry = index().byWindowClass(window.instance, window.className))
                return Found{pid, *entry, {}};
        QString entryPath;
        for (const X11Windows::Window& window : own)
            if (const auto facts = ProcessFacts::read(window.pid, m_procRoot))
                if (const auto entry = index().byCommand(facts->exe, facts->arguments)) {
                    entryPath = *entry;
                    break;
                }
        return Found{pid, entryPath, own.first().className};
    }

    // Without windows (a compositor that tells none, or none yet): its program and arguments. A
    // child running the same program belongs to its parent, and a launcher between a window's
    // process and its application to that application.
    const auto facts = ProcessFacts::read(pid, m_procRoot);
    if (!facts) return std::nullopt;
    const auto entry =
        index().byCommand(LauncherPrograms::launcherOf(facts->exe), facts->arguments);
    if (!entry || isBetweenWindowAndApplication(pid)) return std::nullopt;
    if (const auto parent = ProcessFacts::read(facts->ppid, m_procRoot))
        if (index().byCommand(LauncherPrograms::launcherOf(parent->exe), parent->arguments) ==
            entry)
            return std::nullopt;
    return Found{pid, *entry, {}};
}

bool ApplicationRecognition::isOnLauncherChain(int pid, int windowOwner) {
    const int main = mainOfWindowOwner(windowOwner);
    for (int p = windowOwner, i = 0; p > 1 && i < ancestorLimit;
         p = ProcStat::parentOf(p, m_procRoot), ++i) {
        if (p == pid) return true;
        if (p == main) break;
    }
    return false;
}

bool ApplicationRecognition::isBetweenWindowAndApplication(int pid) {
    const QList<X11Windows::Window> all = windows(); // a copy: the walk may read them again
    return std::any_of(all.begin(), all.end(), [this, pid](const X11Windows::Window& window) {
        return !window.desktopSurface && pid != mainOfWindowOwner(window.pid) &&
               isOnLauncherChain(pid, window.pid);
    });
}
