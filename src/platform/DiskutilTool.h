#pragma once

#include "DiskUtility.h"
#include "Shell.h"

#include <QVariantMap>

// The disk utility as a command-line tool answering in property lists ("/usr/sbin/diskutil" on
// macOS). The program path is a parameter so a recorded stand-in can take its place.
class DiskutilTool final : public DiskUtility {
  public:
    explicit DiskutilTool(QString program = QStringLiteral("/usr/sbin/diskutil"));

    // "info -plist": the tool's answer about a volume (by UUID) or device; nothing when the tool
    // fails or its answer is no dictionary.
    std::optional<QVariantMap> info(const QString& identifier) const;
    // An answer of info read key by key ("MountPoint", "ParentWholeDisk", else
    // "DeviceIdentifier", "VolumeName"); a value that is not text counts as missing.
    static VolumeInfo volumeInfoFrom(const QVariantMap& answer, const QString& uuid);
    // A finished command as an outcome: exit status 0 is success; the message is the tool's
    // own words (see ShellResult::message).
    static DiskOutcome outcomeOf(const ShellResult& result);

    std::optional<VolumeInfo> volumeInfo(const QString& uuid) const override;
    DiskOutcome unmountDisk(const QString& disk) const override;
    DiskOutcome forceUnmountDisk(const QString& disk) const override;
    DiskOutcome mountDisk(const QString& disk) const override;
    // A forced unmount there cuts open files off, so an unmounted disk is free.
    bool inUse(const QString&) const override { return false; }

  private:
    QString m_program;
};
