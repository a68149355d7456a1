#pragma once

#include "DesktopIndex.h"
#include "X11Windows.h"

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Which processes are applications, however they were started. The cheapest signs come first: a
// desktop launcher's variables naming the process, a systemd app scope, a Flatpak or Snap
// sandbox. Then the windows: a process with windows of its own, together with the launcher
// parents above it (oosplash above soffice.bin), is one application, known by its window's class.
// Last, a process whose program and arguments are an installed entry's Exec or TryExec.
class ApplicationRecognition {
  public:
    using WindowSource = std::function<QList<X11Windows::Window>()>;

    ApplicationRecognition(QString procRoot, QStringList dataDirs, WindowSource windows,
                           Terminal::Finder find);

    struct Found {
        int pid = 0;
        QString entryPath;   // empty when no installed entry describes it
        QString windowClass; // for one known only by its windows
    };
    // The application whose main process is pid, or nothing for any other process.
    std::optional<Found> applicationOf(int pid);
    // The windows of the application whose main process is mainPid, wherever in its process tree;
    // fresh reads them again now.
    QList<X11Windows::Window> windowsOf(int mainPid, bool fresh = false);
    // The windows of the processes that pid is, or is a launcher above, up to their application's
    // main process: an application known by its command before its windows were seen (oosplash,
    // below the lowriter script that ends up as the main) still reaches its windows.
    QList<X11Windows::Window> windowsAbove(int pid, bool fresh = false);

    std::optional<QString> desktopFile(const QString& desktopId) const;
    const QString& procRoot() const { return m_procRoot; }

  private:
    std::optional<QString> launchedEntry(int pid) const;
    std::optional<QString> sandboxEntry(int pid, const QString& flatpakId) const;
    int mainOfWindowOwner(int pid);
    bool isLauncherParent(int parent, int child);
    // Whether pid is windowOwner or a launcher above it, up to the main process of its
    // application.
    bool isOnLauncherChain(int pid, int windowOwner);
    // Whether pid is on a window's launcher chain below that window's application's main.
    bool isBetweenWindowAndApplication(int pid);
    const QList<X11Windows::Window>& windows(bool fresh = false);
    const DesktopIndex& index();

    QString m_procRoot;
    QStringList m_dataDirs;
    WindowSource m_windowSource;
    Terminal::Finder m_find;
    QList<X11Windows::Window> m_windows;
    QHash<int, int> m_mainOfOwner; // window owner → its application's main process
    QElapsedTimer m_windowsRead;
    std::optional<DesktopIndex> m_index;
    QElapsedTimer m_indexRead;
};
