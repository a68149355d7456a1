#include "LoopDrive.h"

#include "platform/Shell.h"
#include "platform/linux/UDisks2Cache.h"
#include "platform/linux/UDisks2DiskUtility.h"
#include "platform/linux/UDisks2Objects.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QThread>
#include <QUuid>
#include <unistd.h>

namespace {

bool ok(const QString& program, const QStringList& arguments) {
    const ShellResult r = Shell::run(program, arguments);
    if (r.status != 0)
        qWarning("%s %s: %s", qPrintable(program), qPrintable(arguments.join(' ')),
                 qPrintable(r.message()));
    return r.status == 0;
}

QString newUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

QString LoopDrive::unavailableReason() {
    if (::geteuid() != 0) return QStringLiteral("loop drives need root; run ./test as root");
    auto bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return QStringLiteral("no system D-Bus; scripts/services.sh starts one");
    if (!bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.UDisks2")))
        return QStringLiteral("udisksd is not running; scripts/services.sh starts it");
    return {};
}

std::unique_ptr<LoopDrive> LoopDrive::single(const QString& label, int megabytes,
                                             const QString& chosenUuid) {
    std::unique_ptr<LoopDrive> drive(new LoopDrive);
    const QString image = drive->m_dir.filePath(QStringLiteral("disk.img"));
    const QString uuid = chosenUuid.isEmpty() ? newUuid() : chosenUuid;
    if (!ok("/usr/bin/truncate", {"-s", QString::number(megabytes) + "M", image}) ||
        !ok("/sbin/mkfs.ext4", {"-q", "-F", "-L", label, "-U", uuid, image}))
        return nullptr;
    drive->m_uuids << uuid;
    if (!drive->attach(image, false)) return nullptr;
    return drive;
}

std::unique_ptr<LoopDrive> LoopDrive::formatted(const QString& type, const QString& label,
                                                int megabytes) {
    static const QHash<QString, QStringList> make{
        {"vfat", {"/sbin/mkfs.vfat", "-n"}},
        {"exfat", {"/sbin/mkfs.exfat", "-L"}},
        {"btrfs", {"/sbin/mkfs.btrfs", "-q", "-L"}},
        {"ntfs", {"/sbin/mkfs.ntfs", "-q", "-Q", "-F", "-L"}},
    };
    if (!make.contains(type)) return nullptr;
    std::unique_ptr<LoopDrive> drive(new LoopDrive);
    const QString image = drive->m_dir.filePath(QStringLiteral("disk.img"));
    const QStringList command = make.value(type);
    if (!ok("/usr/bin/truncate", {"-s", QString::number(megabytes) + "M", image}) ||
        !ok(command.first(), command.mid(1) + QStringList{label, image}))
        return nullptr;
    const ShellResult id = Shell::run("/sbin/blkid", {"-s", "UUID", "-o", "value", image});
    if (id.status != 0 || id.out.trimmed().isEmpty()) return nullptr;
    drive->m_uuids << id.out.trimmed();
    if (!drive->attach(image, false)) return nullptr;
    return drive;
}

QString LoopDrive::encryptionUnavailableReason() {
    if (!QFile::exists(QStringLiteral("/dev/mapper/control")))
        return QStringLiteral("this kernel has no device-mapper (no /dev/mapper/control), so no "
                              "LUKS volume can be unlocked");
    if (!QFile::exists(QStringLiteral("/sbin/cryptsetup")))
        return QStringLiteral("cryptsetup is not installed (scripts/deps.sh installs it)");
    return {};
}

std::unique_ptr<LoopDrive> LoopDrive::encrypted(const QString& label, const QByteArray& passphrase,
                                                int megabytes) {
    std::unique_ptr<LoopDrive> drive(new LoopDrive);
    drive->m_encrypted = true;
    const QString image = drive->m_dir.filePath(QStringLiteral("disk.img"));
    // The test's own passphrase, in a file of the test's own folder: never on a command line.
    const QString keyFile = drive->m_dir.filePath(QStringLiteral("key"));
    QFile key(keyFile);
    if (!key.open(QIODevice::WriteOnly) || key.write(passphrase) != passphrase.size())
        return nullptr;
    key.close();
    const QString uuid = newUuid();
    const QString mapping = QStringLiteral("tw-luks-") + uuid.left(8);
    if (!ok("/usr/bin/truncate", {"-s", QString::number(megabytes) + "M", image}) ||
        !ok("/sbin/cryptsetup",
            {"luksFormat", "--batch-mode", "--type", "luks2", "--pbkdf", "pbkdf2",
             "--pbkdf-force-iterations", "1000", "--key-file", keyFile, image}))
        return nullptr;
    if (!drive->attach(image, false)) return nullptr;
    const QString device = "/dev/" + drive->m_disk;
    if (!ok("/sbin/cryptsetup", {"open", "--key-file", keyFile, device, mapping})) return nullptr;
    const bool made =
        ok("/sbin/mkfs.ext4", {"-q", "-F", "-L", label, "-U", uuid, "/dev/mapper/" + mapping});
    ok("/bin/udevadm", {"settle", "-t", "10"});
    ok("/sbin/cryptsetup", {"close", mapping});
    if (!made) return nullptr;
    drive->m_uuids << uuid;
    ok("/bin/udevadm", {"trigger", "--action=change", device});
    for (int i = 0; i < 100; ++i) {
        const QList<UDisks2::Block> all = QCoro::waitFor(UDisks2::Cache::blocks()).blocks;
        if (std::any_of(all.begin(), all.end(), [&](const UDisks2::Block& b) {
                return b.device == device && b.encrypted && !b.isUnlocked();
            }))
            return drive;
        QThread::msleep(100);
    }
    qWarning("UDisks2 did not see the LUKS container on %s", qPrintable(device));
    return nullptr;
}

std::unique_ptr<LoopDrive> LoopDrive::partitioned(const QStringList& labels, int megabytes) {
    std::unique_ptr<LoopDrive> drive(new LoopDrive);
    drive->m_partitioned = true;
    const QString image = drive->m_dir.filePath(QStringLiteral("disk.img"));
    if (!ok("/usr/bin/truncate", {"-s", QString::number(megabytes) + "M", image})) return nullptr;
    // Equal partitions, one per label.
    const QString layoutPath = drive->m_dir.filePath(QStringLiteral("layout"));
    QFile layout(layoutPath);
    if (!layout.open(QIODevice::WriteOnly)) return nullptr;
    layout.write("label: gpt\n");
    const int each = (megabytes - 2) / int(labels.size());
    for (qsizetype i = 0; i < labels.size(); ++i)
        layout.write(QStringLiteral("size=%1M, type=linux\n").arg(each).toUtf8());
    layout.close();
    if (!ok("/bin/sh", {"-c", "/sbin/sfdisk -q \"$0\" < \"$1\"", image, layoutPath}))
        return nullptr;
    if (!drive->attach(image, true)) return nullptr;
    // Some kernels read no partition table by themselves; partx adds the partitions then.
    if (!QFile::exists(drive->device(0))) ok("/usr/bin/partx", {"-a", "/dev/" + drive->m_disk});
    ok("/bin/udevadm", {"settle", "-t", "10"});
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const QString uuid = newUuid();
        if (!ok("/sbin/mkfs.ext4",
                {"-q", "-F", "-L", labels[i], "-U", uuid, drive->device(int(i))}))
            return nullptr;
        drive->m_uuids << uuid;
    }
    // The new file systems reach UDisks2 through udev's change events.
    ok("/bin/udevadm", {"trigger", "--action=change", "/dev/" + drive->m_disk});
    for (qsizetype i = 0; i < labels.size(); ++i)
        ok("/bin/udevadm", {"trigger", "--action=change", drive->device(int(i))});
    if (!drive->waitForUDisks()) return nullptr;
    return drive;
}

bool LoopDrive::attach(const QString& image, bool partitions) {
    QStringList arguments{"-f", "--show"};
    if (partitions) arguments << "-P";
    const ShellResult r = Shell::run("/sbin/losetup", arguments << image);
    if (r.status != 0) {
        qWarning("losetup: %s", qPrintable(r.message()));
        return false;
    }
    m_disk = r.out.trimmed().section(u'/', -1);
    ok("/bin/udevadm", {"settle", "-t", "10"});
    return partitions || waitForUDisks();
}

bool LoopDrive::waitForUDisks() const {
    // By device, so a copy that carries another drive's UUID is seen too.
    const auto seen = [this](int volume) {
        const QList<UDisks2::Block> all = QCoro::waitFor(UDisks2::Cache::blocks()).blocks;
        return std::any_of(all.begin(), all.end(), [&](const UDisks2::Block& b) {
            return b.device == device(volume) && b.hasFilesystem && b.uuid == uuid(volume);
        });
    };
    for (int i = 0; i < 100; ++i) {
        bool all = true;
        for (int volume = 0; volume < m_uuids.size(); ++volume)
            all = all && seen(volume);
        if (all) return true;
        QThread::msleep(100);
    }
    qWarning("UDisks2 did not see the file systems of %s", qPrintable(m_disk));
    return false;
}

QString LoopDrive::device(int volume) const {
    return m_partitioned ? QStringLiteral("/dev/%1p%2").arg(m_disk).arg(volume + 1)
                         : QStringLiteral("/dev/") + m_disk;
}

QString LoopDrive::mount(int volume) {
    const ShellResult r =
        Shell::run("/usr/bin/udisksctl", {"mount", "--no-user-interaction", "-b", device(volume)});
    if (r.status != 0) {
        qWarning("udisksctl mount: %s", qPrintable(r.message()));
        return {};
    }
    return mountPoint(volume);
}

QString LoopDrive::mountPoint(int volume) const {
    const auto info = QCoro::waitFor(UDisks2DiskUtility().volumeInfo(uuid(volume)));
    return info ? info->mountPoint.value_or(QString()) : QString();
}

LoopDrive::~LoopDrive() {
    if (m_disk.isEmpty()) return;
    for (int i = 0; i < m_uuids.size(); ++i) {
        const QString at = mountPoint(i);
        if (!at.isEmpty()) Shell::run("/bin/umount", {"-l", at});
    }
    // An open mapping would keep the loop device.
    if (m_encrypted)
        Shell::run("/usr/bin/udisksctl",
                   {"lock", "--no-user-interaction", "-b", QStringLiteral("/dev/") + m_disk});
    Shell::run("/bin/udevadm", {"settle", "-t", "10"});
    // udev and udisksd may still be looking at the device for a moment.
    for (int i = 0; i < 20 && Shell::run("/sbin/losetup", {"-d", "/dev/" + m_disk}).status != 0;
         ++i)
        QThread::msleep(100);
}
