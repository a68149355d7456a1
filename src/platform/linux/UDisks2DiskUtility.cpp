#include "UDisks2DiskUtility.h"

#include "DetachRecords.h"
#include "EncryptedVolumes.h"
#include "FileSystemTraces.h"
#include "KernelHolders.h"
#include "KernelVolumes.h"
#include "LinuxDiskHolders.h"
#include "LuksKeyring.h"
#include "MountTable.h"
#include "ProcHolders.h"
#include "UDisks2Cache.h"
#include "UDisks2Operations.h"
#include "platform/Strings.h"

#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why the service gave no block devices, in words the user can act on.
DiskOutcome unanswered(const UDisks2::Answer& answer) {
    switch (answer.reach) {
    case UDisks2::Reach::busy:
        return DiskOutcome::failed(DiskFailure::serviceBusy);
    case UDisks2::Reach::absent:
        return DiskOutcome::failed(DiskFailure::serviceDown);
    case UDisks2::Reach::answered:
    case UDisks2::Reach::failed:
        break;
    }
    return DiskOutcome::failed(DiskFailure::serviceRefused, {},
                               answer.errorMessage.isEmpty() ? answer.errorName
                                                             : answer.errorMessage);
}

// The block devices of an attached disk, or why there are none.
std::optional<DiskOutcome> blocksOfAttachedDisk(const QString& disk, QList<UDisks2::Block>& out) {
    const UDisks2::BlocksRead read = UDisks2::readBlocks();
    if (read.answer.reach != UDisks2::Reach::answered) return unanswered(read.answer);
    out = UDisks2::blocksOfDisk(read.blocks, disk);
    if (out.isEmpty()) return DiskOutcome::failed(DiskFailure::notAttached, disk);
    return std::nullopt;
}

// Several refusals in one: every message, the first one's reason.
DiskOutcome combined(const QList<DiskOutcome>& failures) {
    QStringList messages;
    for (const DiskOutcome& f : failures)
        messages << f.message;
    return DiskOutcome::failure(messages.join(u'\n'), failures.first().why);
}

// How many times one file system is asked to unmount: once per mount point it has (a bind
// mount elsewhere is a mount point too).
constexpr int maxUnmountsPerVolume = 16;

// Unmounts every mount point of one file system; the first refusal, if any.
DiskOutcome unmountEverywhere(const UDisks2::Block& block, bool force) {
    for (int i = 0; i < maxUnmountsPerVolume; ++i) {
        const DiskOutcome outcome = UDisks2::unmount(block, force);
        if (!outcome.succeeded) return outcome;
        const QList<UDisks2::Block> now = UDisks2::blocks();
        const auto same = std::find_if(now.begin(), now.end(), [&](const UDisks2::Block& b) {
            return b.objectPath == block.objectPath;
        });
        if (same == now.end() || same->mountPoints.isEmpty()) return outcome;
    }
    return DiskOutcome::failed(DiskFailure::stillMounted, block.device,
                               block.mountPoints.join(QStringLiteral(", ")));
}

// Locks the disk's unlocked encrypted containers, read afresh since their file systems were
// unmounted: an open mapping keeps the disk in use.
DiskOutcome lockContainers(const QString& disk) {
    QList<UDisks2::Block> ofDisk;
    if (auto error = blocksOfAttachedDisk(disk, ofDisk)) return *error;
    QList<DiskOutcome> failures;
    for (const auto& b : ofDisk) {
        if (!b.isUnlocked()) continue;
        const DiskOutcome outcome = UDisks2::lock(b);
        if (!outcome.succeeded)
            failures << DiskOutcome::failed(DiskFailure::lockRefused, b.device, outcome.message);
    }
    if (!failures.isEmpty()) return combined(failures);
    return DiskOutcome::success();
}

// The file systems among blocks, mounted now, that leave no trace once detached.
QStringList untraceableMounted(const QList<UDisks2::Block>& blocks) {
    QStringList types;
    for (const UDisks2::Block& b : blocks)
        if (b.hasFilesystem && !b.mountPoints.isEmpty() && !FileSystemTraces::traceable(b.type) &&
            !types.contains(b.type))
            types << b.type;
    return types;
}

// A mount in our own mount table of one of the devices, by its number or, for btrfs and FUSE
// file systems whose mounts carry numbers of their own, by the device named as its source.
bool mountedHere(const QSet<quint64>& devices) {
    const QList<MountTable::Mount> mounts = MountTable::read();
    return std::any_of(mounts.begin(), mounts.end(), [&devices](const MountTable::Mount& m) {
        if (devices.contains(m.device)) return true;
        struct stat st;
        return m.source.startsWith(QLatin1String("/dev/")) &&
               ::stat(QFile::encodeName(m.source).constData(), &st) == 0 && S_ISBLK(st.st_mode) &&
               devices.contains(quint64(st.st_rdev));
    });
}

} // namespace

QString UDisks2DiskUtility::lookupProblem(const QString& uuid) const {
    const UDisks2::BlocksRead read = UDisks2::readBlocks();
    switch (read.answer.reach) {
    case UDisks2::Reach::answered:
        break;
    case UDisks2::Reach::busy:
        // Running, so starting it is no advice: its answer comes once its work is done.
        return Strings::text("lookup.serviceBusy");
    case UDisks2::Reach::absent:
        return Strings::text("lookup.serviceDown");
    case UDisks2::Reach::failed:
        return Strings::format("lookup.serviceRefused", read.answer.errorMessage.isEmpty()
                                                            ? read.answer.errorName
                                                            : read.answer.errorMessage);
    }
    const QList<UDisks2::Block> found = UDisks2::carrying(read.blocks, uuid);
    if (found.size() < 2) return {};
    QStringList devices;
    for (const UDisks2::Block& b : found)
        devices << b.device;
    // A cloned backup: acting on the first would leave the other mounted under the same name.
    return Strings::format("lookup.sameUuid", uuid, devices.join(QStringLiteral(", ")));
}

std::optional<VolumeInfo> UDisks2DiskUtility::volumeInfo(const QString& uuid) const {
    const UDisks2::BlocksRead read = UDisks2::readBlocks();
    // What any user may read of the kernel still names a drive the service cannot name now.
    if (read.answer.reach != UDisks2::Reach::answered) return KernelVolumes::volumeOf(uuid);
    // Read after the blocks, so a mount point they name is in the table too.
    const auto info = UDisks2::volumeOf(read.blocks, uuid, MountTable::read());
    if (info && info->encrypted) {
        // Remembered, so the volume can still be found once its container is locked.
        const auto found = UDisks2::carrying(read.blocks, uuid);
        if (const auto container = UDisks2::containerOf(read.blocks, found.first()))
            EncryptedVolumes::note(uuid, {container->uuid, info->name});
    }
    if (info) return info;
    const auto record = EncryptedVolumes::of(uuid);
    if (!record) return std::nullopt;
    return UDisks2::lockedVolumeOf(read.blocks, uuid, record->name, record->containerUuid);
}

DiskOutcome UDisks2DiskUtility::unmount(const QString& disk, bool force) const {
    QList<UDisks2::Block> ofDisk;
    if (auto error = blocksOfAttachedDisk(disk, ofDisk)) return *error;
    // Whether the disk was really let go is for inUse to say: a forced unmount only detaches,
    // and where a file system leaves no trace of living on, every process must know it.
    if (force) DetachRecords::note(disk, untraceableMounted(ofDisk));
    QList<DiskOutcome> failures;
    for (const auto& b : ofDisk) {
        if (!b.hasFilesystem || b.mountPoints.isEmpty()) continue;
        const DiskOutcome outcome = unmountEverywhere(b, force);
        if (!outcome.succeeded) failures << outcome;
    }
    if (!failures.isEmpty()) return combined(failures);
    const DiskOutcome locked = lockContainers(disk);
    // A file system detached lazily keeps its mapping busy until its last holder lets go: the
    // mapping is locked then, when the disk's use is next looked at.
    if (!locked.succeeded && force) {
        DetachRecords::noteContainersOpen(disk);
        return DiskOutcome::success();
    }
    return locked;
}

DiskOutcome UDisks2DiskUtility::unmountDisk(const QString& disk) const {
    return unmount(disk, false);
}

DiskOutcome UDisks2DiskUtility::forceUnmountDisk(const QString& disk) const {
    return unmount(disk, true);
}

DiskOutcome UDisks2DiskUtility::mountDisk(const QString& disk) const {
    QList<UDisks2::Block> ofDisk;
    if (auto error = blocksOfAttachedDisk(disk, ofDisk)) return *error;
    QList<DiskOutcome> failures;
    QStringList mounted;
    for (const auto& b : ofDisk) {
        if (!b.hasFilesystem || b.hintIgnore) continue;
        const DiskOutcome outcome = b.mountPoints.isEmpty()
                                        ? UDisks2::mount(b)
                                        : DiskOutcome::success(b.mountPoints.first());
        if (outcome.succeeded)
            mounted << outcome.message;
        else
            failures << outcome;
    }
    if (!failures.isEmpty()) return combined(failures);
    const bool locked = std::any_of(ofDisk.begin(), ofDisk.end(), [](const UDisks2::Block& b) {
        return b.encrypted && !b.isUnlocked();
    });
    if (mounted.isEmpty() && locked) return DiskOutcome::failed(DiskFailure::locked, disk);
    if (mounted.isEmpty()) return DiskOutcome::failed(DiskFailure::nothingToMount, disk);
    return DiskOutcome::success(mounted.join(QStringLiteral(", ")));
}

DiskOutcome UDisks2DiskUtility::unlockDisk(const QString& disk, const QString& passphrase) const {
    QList<UDisks2::Block> ofDisk;
    if (auto error = blocksOfAttachedDisk(disk, ofDisk)) return *error;
    for (const auto& b : ofDisk) {
        if (!b.encrypted || b.isUnlocked()) continue;
        // Without a passphrase typed, the one the desktop's keyring remembers for this container.
        const std::optional<QString> given =
            passphrase.isEmpty() ? LuksKeyring::rememberedPassphrase(b.uuid) : passphrase;
        if (!given) return DiskOutcome::failed(DiskFailure::passphraseNeeded, b.device);
        // The first refusal ends it: a wrong passphrase is not tried on the next container.
        const DiskOutcome outcome = UDisks2::unlock(b, *given);
        if (!outcome.succeeded) return outcome;
    }
    return DiskOutcome::success();
}

DiskOutcome UDisks2DiskUtility::powerOffDisk(const QString& disk) const {
    const UDisks2::ObjectsRead read = UDisks2::Cache::objects();
    if (read.answer.reach != UDisks2::Reach::answered) return unanswered(read.answer);
    const QList<UDisks2::Block> ofDisk =
        UDisks2::blocksOfDisk(UDisks2::blocksOf(read.objects), disk);
    if (ofDisk.isEmpty()) return DiskOutcome::failed(DiskFailure::notAttached, disk);
    const QList<UDisks2::Drive> drives = UDisks2::drivesOf(read.objects);
    const auto drive = std::find_if(drives.begin(), drives.end(), [&](const UDisks2::Drive& d) {
        return d.objectPath == ofDisk.first().drive;
    });
    if (drive == drives.end())
        return DiskOutcome::failed(DiskFailure::noDrive, ofDisk.first().device);
    if (!drive->canPowerOff) return DiskOutcome::failed(DiskFailure::cannotPowerOff);
    return UDisks2::powerOff(drive->objectPath);
}

DiskUse UDisks2DiskUtility::inUse(const QString& disk) const {
    // The encrypted mappings a forced detach left open are locked as soon as their file systems
    // let go: until then they keep the disk in use.
    if (DetachRecords::containersOpen(disk) && lockContainers(disk).succeeded)
        DetachRecords::noteContainersLocked(disk);
    const QSet<quint64> devices = ProcHolders::deviceNumbersOfDisk(disk);
    if (devices.isEmpty()) return {}; // not attached: nothing can hold it
    const DiskUse inUse{DiskUse::Verdict::inUse, std::nullopt};
    // Another volume of the disk still mounted here.
    if (mountedHere(devices)) return inUse;
    // The kernel claims a mounted or lazily detached file system's device exclusively, and
    // with it the whole disk: an exclusive open succeeds only once nothing is left.
    const QByteArray path = QFile::encodeName(QStringLiteral("/dev/") + disk);
    const int fd = ::open(path.constData(), O_RDONLY | O_EXCL | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        // A loop device over a partition uses it without claiming it.
        if (!KernelHolders::find(disk, devices).isEmpty()) return inUse;
        DetachRecords::clear(disk);
        return {};
    }
    if (errno == EBUSY) return inUse;
    if (errno == ENOENT || errno == ENXIO || errno == ENODEV) return {}; // gone
    // Not allowed to open the device (not in group disk): a refusal proves nothing. The disk
    // service may open it for us; otherwise judge by every sign an ordinary user may read.
    switch (UDisks2::openExclusively(disk)) {
    case UDisks2::ExclusiveOpen::free:
        DetachRecords::clear(disk);
        return {};
    case UDisks2::ExclusiveOpen::claimed:
        return inUse;
    case UDisks2::ExclusiveOpen::notAllowed:
    case UDisks2::ExclusiveOpen::unknown:
        break;
    }
    return DiskUse::judged(LinuxDiskHolders::survey(disk, DetachRecords::of(disk)));
}
