#pragma once

#include "ApplicationRecognition.h"
#include "platform/Workspace.h"

#include <QStringList>
#include <memory>

class CompositorWindows;

// Running desktop applications on Linux, however they were started (see ApplicationRecognition):
// the desktop entry that describes one gives its name, icon and, as desktop id, its bundle
// identifier; one known only by its windows is named by their class and cannot be reopened.
class DesktopApplications final : public Workspace {
  public:
    using WindowSource = ApplicationRecognition::WindowSource;
    // procRoot, dataDirs and windows are for tests; by default /proc, the XDG data directories
    // and the windows of the X display and of the Wayland compositor (CompositorWindows).
    explicit DesktopApplications(QString procRoot = QStringLiteral("/proc"),
                                 QStringList dataDirs = {}, WindowSource windows = {});
    // Where the desktop's records of recent documents are read (GTK's file, KDE's folder of
    // links); by default in the user's data home.
    QString recentDocumentsFile;
    QString recentDocumentLinks;

    AppRef applicationForProcess(int pid) override;
    QCoro::Task<OpenOutcome> openApplication(QString bundlePath, QStringList files) override;
    // The entry's own (localised) name, so a desktop id never shows.
    QString displayNameOf(const QString& bundlePath) const override;
    QList<RecentWork> recentWorkOn(const QString& mountPoint) override;

    // The .desktop file of a desktop id, searched in the data directories.
    std::optional<QString> desktopFile(const QString& desktopId) const;
    // The desktop ids that a systemd unit name (app-…-<id>-<random>.scope) may stand for,
    // most specific first.
    static QStringList desktopIdsOfUnit(const QString& unit);

  private:
    // The program file name of an application's entry (TryExec, else Exec's program).
    QString programOfEntry(const QString& desktopId) const;

    QStringList m_dataDirs;
    std::shared_ptr<CompositorWindows> m_compositor;
    std::shared_ptr<ApplicationRecognition> m_recognition;
};
