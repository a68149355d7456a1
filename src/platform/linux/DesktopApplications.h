#pragma once

#include "platform/Workspace.h"

#include <QStringList>

// Running desktop applications on Linux. A process is an application when it is the main process
// of a desktop entry: launched with GIO_LAUNCHED_DESKTOP_FILE and _PID naming it, or the first
// process of a systemd app scope named after the entry (Flatpak apps included). The entry gives the
// name and, as desktop id, the bundle identifier.
class DesktopApplications final : public Workspace {
  public:
    // procRoot and dataDirs are for tests; by default /proc and the XDG data directories.
    explicit DesktopApplications(QString procRoot = QStringLiteral("/proc"),
                                 QStringList dataDirs = {});

    AppRef applicationForProcess(int pid) override;
    QCoro::Task<OpenOutcome> openApplication(QString bundlePath, QStringList files) override;
    // The entry's own (localised) name, so a desktop id never shows.
    QString displayNameOf(const QString& bundlePath) const override;

    // The .desktop file of a desktop id, searched in the data directories.
    std::optional<QString> desktopFile(const QString& desktopId) const;
    // The desktop ids that a systemd unit name (app-…-<id>-<random>.scope) may stand for,
    // most specific first.
    static QStringList desktopIdsOfUnit(const QString& unit);

  private:
    std::optional<QString> entryOfProcess(int pid) const;
    QString cgroupUnit(int pid) const;
    int parentOf(int pid) const;

    QString m_procRoot;
    QStringList m_dataDirs;
};
