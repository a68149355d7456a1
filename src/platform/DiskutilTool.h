#pragma once

#include "DiskUtility.h"

// The disk utility as a command-line tool answering in property lists ("/usr/sbin/diskutil" on
// macOS). The program path is a parameter so a recorded stand-in can take its place.
class DiskutilTool final : public DiskUtility {
  public:
    explicit DiskutilTool(QString program = QStringLiteral("/usr/sbin/diskutil"));

    std::optional<QVariantMap> info(const QString& identifier) const override;
    ShellResult unmountDisk(const QString& disk) const override;
    ShellResult forceUnmountDisk(const QString& disk) const override;
    ShellResult mountDisk(const QString& disk) const override;
    // A forced unmount there cuts open files off, so an unmounted disk is free.
    bool inUse(const QString&) const override { return false; }

  private:
    QString m_program;
};
