#include "LinuxDiskHolders.h"

#include "FileSystemTraces.h"
#include "KernelHolders.h"
#include "MountTable.h"
#include "ProcHolders.h"
#include "ProcTable.h"

#include <QDir>
#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace {

bool isMountPoint(const QString& folder) {
    const QString clean = QDir::cleanPath(folder);
    const QList<MountTable::Mount> mounts = MountTable::read();
    return std::any_of(mounts.begin(), mounts.end(),
                       [&clean](const MountTable::Mount& m) { return m.mountPoint == clean; });
}

// The holders' entries in or under the folder; holders with none left are dropped.
QList<Holder> inFolder(const QList<Holder>& holders, const QString& folder) {
    const QString clean = QDir::cleanPath(folder);
    const QString prefix = clean.endsWith(u'/') ? clean : clean + u'/';
    QList<Holder> kept;
    for (Holder h : holders) {
        h.files.removeIf(
            [&](const OpenFile& f) { return f.path != clean && !f.path.startsWith(prefix); });
        if (!h.files.isEmpty()) kept << std::move(h);
    }
    return kept;
}

} // namespace

DiskHolding LinuxDiskHolders::survey(const QString& disk, const QStringList& untraceable) {
    QSet<quint64> devices = ProcHolders::deviceNumbersOfDisk(disk);
    if (devices.isEmpty())
        return {{}, {}, 0, QStringLiteral("there is no disk “%1” in /sys/class/block").arg(disk)};
    // Whoever holds the file system of an unlocked encrypted volume holds the drive.
    devices.unite(ProcHolders::stackedDeviceNumbers(disk));
    const QList<FileSystemTraces::Trace> alive =
        FileSystemTraces::alive(ProcHolders::blockNamesOfDisk(disk));
    QList<quint32> btrfsFsids;
    for (const auto& trace : alive)
        if (const auto word = FileSystemTraces::btrfsFsidWord(trace.fsid)) btrfsFsids << *word;
    ProcHolders::Survey found = ProcHolders::survey({devices, btrfsFsids}, int(::getpid()));
    if (found.error) return {{}, {}, 0, found.error};
    const ProcHolders::Target all{found.devices, btrfsFsids};
    DiskHolding holding{std::move(found.holders), KernelHolders::find(disk, all),
                        found.unreadable,         std::nullopt,
                        std::move(found.signs),   untraceable};
    // A file system the kernel keeps with no mount of ours: whatever keeps it, the disk is in use.
    if (!found.mountedHere)
        for (const auto& trace : alive)
            holding.signs << DiskSign{DiskSign::Kind::fileSystemOpen,
                                      0,
                                      {},
                                      QStringLiteral("%1 (%2)").arg(trace.device, trace.type)};
    return holding;
}

DiskHolding LinuxDiskHolders::find(const QString& disk) const {
    return survey(disk);
}

QList<KernelHolder> LinuxDiskHolders::kernel(const QString& disk) const {
    return KernelHolders::find(disk, ProcHolders::deviceNumbersOfDisk(disk));
}

std::optional<DiskHolding> LinuxDiskHolders::atMountPoint(const QString& mountPoint) const {
    const auto device = ProcHolders::deviceOf(mountPoint);
    if (!device)
        return DiskHolding{
            {},
            {},
            0,
            QStringLiteral("could not look at %1: %2").arg(mountPoint, qt_error_string(errno))};
    ProcHolders::Survey found = ProcHolders::survey({{*device}}, int(::getpid()));
    // A folder that is no mount point shares its device with the rest of its file system: only
    // what is in or under the folder holds it.
    if (!isMountPoint(mountPoint)) found.holders = inFolder(found.holders, mountPoint);
    return DiskHolding{std::move(found.holders), {}, found.unreadable, std::move(found.error)};
}

std::optional<ProcessTable> LinuxDiskHolders::processTable() const {
    return ProcTable::read();
}
