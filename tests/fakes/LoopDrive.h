#pragma once

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// A disk image attached as a loop device that UDisks2 sees as an external drive.
// Needs root and the services of scripts/services.sh.
class LoopDrive {
  public:
    // Why loop drives cannot be made here, or empty when they can.
    static QString unavailableReason();

    // One ext4 file system over the whole disk.
    static std::unique_ptr<LoopDrive> single(const QString& label, int megabytes = 32,
                                             const QString& uuid = {});
    // One file system of another type ("vfat", "exfat", "btrfs", "ntfs") over the whole disk.
    static std::unique_ptr<LoopDrive> formatted(const QString& type, const QString& label,
                                                int megabytes = 128);
    // Why an encrypted (LUKS) loop drive cannot be made here, or empty when it can: the kernel
    // needs device-mapper, and cryptsetup must be installed.
    static QString encryptionUnavailableReason();
    // One LUKS2 container over the whole disk, locked, holding an ext4 file system.
    static std::unique_ptr<LoopDrive> encrypted(const QString& label, const QByteArray& passphrase,
                                                int megabytes = 48);
    // A partition table with one ext4 file system per label.
    static std::unique_ptr<LoopDrive> partitioned(const QStringList& labels, int megabytes = 64);
    ~LoopDrive();

    QString disk() const { return m_disk; } // "loop3"
    QString device(int volume = 0) const;   // "/dev/loop3" or "/dev/loop3p1"
    QString uuid(int volume = 0) const { return m_uuids.value(volume); }
    QStringList uuids() const { return m_uuids; }
    // Mounts one volume through UDisks2 and returns where; empty on failure.
    QString mount(int volume = 0);
    // The mount point of a volume right now, or empty.
    QString mountPoint(int volume = 0) const;

  private:
    LoopDrive() = default;
    bool attach(const QString& image, bool partitions);
    bool waitForUDisks() const;

    QTemporaryDir m_dir;
    QString m_disk;
    bool m_partitioned = false;
    bool m_encrypted = false;
    QStringList m_uuids;
};

// Skips the test when loop drives cannot be made, except under CI where they must work.
#define REQUIRE_LOOP_DRIVES()                                                                      \
    do {                                                                                           \
        const QString reason = LoopDrive::unavailableReason();                                     \
        if (!reason.isEmpty()) {                                                                   \
            if (qEnvironmentVariableIsSet("CI")) QFAIL(qPrintable(reason));                        \
            QSKIP(qPrintable(reason));                                                             \
        }                                                                                          \
    } while (false)
