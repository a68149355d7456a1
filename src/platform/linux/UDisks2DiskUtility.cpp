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
#include "platform/OffThread.h"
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
struct DiskBlocks {
    std::optional<DiskOutcome> error;
    QList<UDisks2::Block> blocks;
};
QCoro::Task<DiskBlocks> blocksOfAttachedDisk(QString disk) {
    const UDisks2::BlocksRead read = co_await UDisks2::Cache::blocks();
    if (read.answer.reach != UDisks2::Reach::answered)
        co_return DiskBlocks{unanswered(read.answer), {}};
    QList<UDisks2::Block> ofDisk = UDisks2::blocksOfDisk(read.blocks, disk);
    if (ofDisk.isEmpty())
        co_return DiskBlocks{DiskOutcome::failed(DiskFailure::notAttached, disk), {}};
    co_return DiskBlocks{std::nullopt, std::move(ofDisk)};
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

// Whether the block, as the service knows it now, is still mounted somewhere.
QCoro::Task<bool> stillMounted(QString objectPath) {
    const UDisks2::BlocksRead now = co_await UDisks2::Cache::blocks();
    const auto same =
        std::find_if(now.blocks.begin(), now.blocks.end(),
                     [&](const UDisks2::Block& b) { return b.objectPath == objectPath; });
    co_return same != now.blocks.end() && !same->mountPoints.isEmpty();
}

// Unmounts every mount point of one file system; the first refusal, if any.
QCoro::Task<DiskOutcome> unmountEverywhere(UDisks2::Block block, bool force) {
    for (int i = 0; i < maxUnmountsPerVolume; ++i) {
        const DiskOutcome outcome = co_await UDisks2::unmount(block, force);
        if (!outcome.succeeded) co_return outcome;
        if (!co_await stillMounted(block.objectPath)) co_return outcome;
    }
    co_return DiskOutcome::failed(DiskFailure::stillMounted, block.device,
                                  block.mountPoints.join(QStringLiteral(", ")));
}

// Locks the disk's unlocked encrypted containers, read afresh since their file systems were
// unmounted: an open mapping keeps the disk in use.
QCoro::Task<DiskOutcome> lockContainers(QString disk) {
    const DiskBlocks ofDisk = co_await blocksOfAttachedDisk(disk);
    if (ofDisk.error) co_return *ofDisk.error;
    QList<DiskOutcome> failures;
    for (const auto& b : ofDisk.blocks) {
        if (!b.isUnlocked()) continue;
        const DiskOutcome outcome = co_await UDisks2::lock(b);
        if (!outcome.succeeded)
            failures << DiskOutcome::failed(DiskFailure::lockRefused, b.device, outcome.message);
    }
    if (!failures.isEmpty()) co_return combined(failures);
    co_return DiskOutcome::success();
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

// What the kernel itself says of a disk's use, as far as this user may ask it.
enum class KernelUse {
    gone,       // not attached: nothing can hold it
    free,       // an exclusive open of the whole disk succeeded and nothing is built on it
    inUse,      // mounted here, claimed, or used by a device built on it
    notAllowed, // this user may not open the device, which proves nothing
};

// Blocks: the open of a removable disk's device may wait for its medium.
KernelUse kernelUseOf(const QString& disk) {
    const QSet<quint64> devices = ProcHolders::deviceNumbersOfDisk(disk);
    if (devices.isEmpty()) return KernelUse::gone;
    // Another volume of the disk still mounted here.
    if (mountedHere(devices)) return KernelUse::inUse;
    // The kernel claims a mounted or lazily detached file system's device exclusively, and
    // with it the whole disk: an exclusive open succeeds only once nothing is left.
    const QByteArray path = QFile::encodeName(QStringLiteral("/dev/") + disk);
    const int fd = ::open(path.constData(), O_RDONLY | O_EXCL | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        // A loop device over a partition uses it without claiming it.
        if (!KernelHolders::find(disk, devices).isEmpty()) return KernelUse::inUse;
        return KernelUse::free;
    }
    if (errno == EBUSY) return KernelUse::inUse;
    if (errno == ENOENT || errno == ENXIO || errno == ENODEV) return KernelUse::gone;
    return KernelUse::notAllowed;
}

QCoro::Task<DiskOutcome> unmount(QString disk, bool force) {
    const DiskBlocks ofDisk = co_await blocksOfAttachedDisk(disk);
    if (ofDisk.error) co_return *ofDisk.error;
    // Whether the disk was really let go is for inUse to say: a forced unmount only detaches,
    // and where a file system leaves no trace of living on, every process must know it.
    if (force) DetachRecords::note(disk, untraceableMounted(ofDisk.blocks));
    QList<DiskOutcome> failures;
    for (const auto& b : ofDisk.blocks) {
        if (!b.hasFilesystem || b.mountPoints.isEmpty()) continue;
        const DiskOutcome outcome = co_await unmountEverywhere(b, force);
        if (!outcome.succeeded) failures << outcome;
    }
    if (!failures.isEmpty()) co_return combined(failures);
    const DiskOutcome locked = co_await lockContainers(disk);
    // A file system detached lazily keeps its mapping busy until its last holder lets go: the
    // mapping is locked then, when the disk's use is next looked at.
    if (!locked.succeeded && force) {
        DetachRecords::noteContainersOpen(disk);
        co_return DiskOutcome::success();
    }
    co_return locked;
}

QCoro::Task<QString> lookupProblem(QString uuid) {
    const UDisks2::BlocksRead read = co_await UDisks2::Cache::blocks();
    switch (read.answer.reach) {
    case UDisks2::Reach::answered:
        break;
    case UDisks2::Reach::busy:
        // Running, so starting it is no advice: its answer comes once its work is done.
        co_return Strings::text("lookup.serviceBusy");
    case UDisks2::Reach::absent:
        co_return Strings::text("lookup.serviceDown");
    case UDisks2::Reach::failed:
        co_return Strings::format("lookup.serviceRefused", read.answer.errorMessage.isEmpty()
                                                               ? read.answer.errorName
                                                               : read.answer.errorMessage);
    }
    const QList<UDisks2::Block> found = UDisks2::carrying(read.blocks, uuid);
    if (found.size() < 2) co_return QString();
    QStringList devices;
    for (const UDisks2::Block& b : found)
        devices << b.device;
    // A cloned backup: acting on the first would leave the other mounted under the same name.
    co_return Strings::format("lookup.sameUuid", uuid, devices.join(QStringLiteral(", ")));
}

QCoro::Task<std::optional<VolumeInfo>> volumeInfo(QString uuid) {
    const UDisks2::BlocksRead read = co_await UDisks2::Cache::blocks();
    // What any user may read of the kernel still names a drive the service cannot name now.
    if (read.answer.reach != UDisks2::Reach::answered) co_return KernelVolumes::volumeOf(uuid);
    // Read after the blocks, so a mount point they name is in the table too.
    const auto info = UDisks2::volumeOf(read.blocks, uuid, MountTable::read());
    if (info && info->encrypted) {
        // Remembered, so the volume can still be found once its container is locked.
        const auto found = UDisks2::carrying(read.blocks, uuid);
        if (const auto container = UDisks2::containerOf(read.blocks, found.first()))
            EncryptedVolumes::note(uuid, {container->uuid, info->name});
    }
    if (info) co_return info;
    const auto record = EncryptedVolumes::of(uuid);
    if (!record) co_return std::nullopt;
    co_return UDisks2::lockedVolumeOf(read.blocks, uuid, record->name, record->containerUuid);
}

QCoro::Task<DiskOutcome> mountDisk(QString disk) {
    const DiskBlocks ofDisk = co_await blocksOfAttachedDisk(disk);
    if (ofDisk.error) co_return *ofDisk.error;
    QList<DiskOutcome> failures;
    QStringList mounted;
    for (const auto& b : ofDisk.blocks) {
        if (!b.hasFilesystem || b.hintIgnore) continue;
        if (!b.mountPoints.isEmpty()) {
            mounted << b.mountPoints.first();
            continue;
        }
        const DiskOutcome outcome = co_await UDisks2::mount(b);
        if (outcome.succeeded)
            mounted << outcome.message;
        else
            failures << outcome;
    }
    if (!failures.isEmpty()) co_return combined(failures);
    const bool locked =
        std::any_of(ofDisk.blocks.begin(), ofDisk.blocks.end(),
                    [](const UDisks2::Block& b) { return b.encrypted && !b.isUnlocked(); });
    if (mounted.isEmpty() && locked) co_return DiskOutcome::failed(DiskFailure::locked, disk);
    if (mounted.isEmpty()) co_return DiskOutcome::failed(DiskFailure::nothingToMount, disk);
    co_return DiskOutcome::success(mounted.join(QStringLiteral(", ")));
}

// The passphrase typed, or without one the one the desktop's keyring remembers for the
// container (the keyring may show its own unlock prompt, so this waits on the pool).
QCoro::Task<std::optional<QString>> passphraseFor(QString containerUuid, QString typed) {
    if (!typed.isEmpty()) co_return typed;
    auto remembered = [containerUuid] { return LuksKeyring::rememberedPassphrase(containerUuid); };
    co_return co_await offThread(remembered);
}

QCoro::Task<DiskOutcome> unlockDisk(QString disk, QString passphrase) {
    const DiskBlocks ofDisk = co_await blocksOfAttachedDisk(disk);
    if (ofDisk.error) co_return *ofDisk.error;
    for (const auto& b : ofDisk.blocks) {
        if (!b.encrypted || b.isUnlocked()) continue;
        const std::optional<QString> given = co_await passphraseFor(b.uuid, passphrase);
        if (!given) co_return DiskOutcome::failed(DiskFailure::passphraseNeeded, b.device);
        // The first refusal ends it: a wrong passphrase is not tried on the next container.
        const DiskOutcome outcome = co_await UDisks2::unlock(b, *given);
        if (!outcome.succeeded) co_return outcome;
    }
    co_return DiskOutcome::success();
}

QCoro::Task<DiskOutcome> powerOffDisk(QString disk) {
    const UDisks2::ObjectsRead read = co_await UDisks2::Cache::objects();
    if (read.answer.reach != UDisks2::Reach::answered) co_return unanswered(read.answer);
    const QList<UDisks2::Block> ofDisk =
        UDisks2::blocksOfDisk(UDisks2::blocksOf(read.objects), disk);
    if (ofDisk.isEmpty()) co_return DiskOutcome::failed(DiskFailure::notAttached, disk);
    const QList<UDisks2::Drive> drives = UDisks2::drivesOf(read.objects);
    const auto drive = std::find_if(drives.begin(), drives.end(), [&](const UDisks2::Drive& d) {
        return d.objectPath == ofDisk.first().drive;
    });
    if (drive == drives.end())
        co_return DiskOutcome::failed(DiskFailure::noDrive, ofDisk.first().device);
    if (!drive->canPowerOff) co_return DiskOutcome::failed(DiskFailure::cannotPowerOff);
    co_return co_await UDisks2::powerOff(drive->objectPath);
}

QCoro::Task<DiskUse> inUse(QString disk) {
    // The encrypted mappings a forced detach left open are locked as soon as their file systems
    // let go: until then they keep the disk in use.
    if (DetachRecords::containersOpen(disk)) {
        const DiskOutcome locked = co_await lockContainers(disk);
        if (locked.succeeded) DetachRecords::noteContainersLocked(disk);
    }
    auto kernel = [disk] { return kernelUseOf(disk); };
    switch (co_await offThread(kernel)) {
    case KernelUse::gone:
        co_return DiskUse{};
    case KernelUse::free:
        DetachRecords::clear(disk);
        co_return DiskUse{};
    case KernelUse::inUse:
        co_return DiskUse{DiskUse::Verdict::inUse, std::nullopt};
    case KernelUse::notAllowed:
        break;
    }
    // Not allowed to open the device (not in group disk): a refusal proves nothing. The disk
    // service may open it for us; otherwise judge by every sign an ordinary user may read.
    switch (co_await UDisks2::openExclusively(disk)) {
    case UDisks2::ExclusiveOpen::free:
        DetachRecords::clear(disk);
        co_return DiskUse{};
    case UDisks2::ExclusiveOpen::claimed:
        co_return DiskUse{DiskUse::Verdict::inUse, std::nullopt};
    case UDisks2::ExclusiveOpen::notAllowed:
    case UDisks2::ExclusiveOpen::unknown:
        break;
    }
    auto survey = [disk] { return LinuxDiskHolders::survey(disk, DetachRecords::of(disk)); };
    co_return DiskUse::judged(co_await offThread(survey));
}

} // namespace

// Each call hands its arguments to a coroutine of its own, which needs nothing of the utility.
QCoro::Task<std::optional<VolumeInfo>> UDisks2DiskUtility::volumeInfo(QString uuid) const {
    return ::volumeInfo(std::move(uuid));
}

QCoro::Task<DiskOutcome> UDisks2DiskUtility::unmountDisk(QString disk) const {
    return unmount(std::move(disk), false);
}

QCoro::Task<DiskOutcome> UDisks2DiskUtility::forceUnmountDisk(QString disk) const {
    return unmount(std::move(disk), true);
}

QCoro::Task<DiskOutcome> UDisks2DiskUtility::mountDisk(QString disk) const {
    return ::mountDisk(std::move(disk));
}

QCoro::Task<DiskOutcome> UDisks2DiskUtility::unlockDisk(QString disk, QString passphrase) const {
    return ::unlockDisk(std::move(disk), std::move(passphrase));
}

QCoro::Task<DiskOutcome> UDisks2DiskUtility::powerOffDisk(QString disk) const {
    return ::powerOffDisk(std::move(disk));
}

QCoro::Task<DiskUse> UDisks2DiskUtility::inUse(QString disk) const {
    return ::inUse(std::move(disk));
}

QCoro::Task<QString> UDisks2DiskUtility::lookupProblem(QString uuid) const {
    return ::lookupProblem(std::move(uuid));
}
