#include "Flush.h"

#include "ProcHolders.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPromise>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

using MountTable::Mount;

// A descriptor of a mount's root, or why there is none.
struct Opened {
    int fd = -1;
    QString problem;
};

// Only a descriptor of that very mount will do: another file system mounted over the same path
// would be written out instead.
Opened openRoot(const Mount& mount) {
    const int fd =
        ::open(QFile::encodeName(mount.mountPoint).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {-1, qt_error_string(errno)};
    struct statx st;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &st) == 0 && (st.stx_mask & STATX_MNT_ID) &&
        st.stx_mnt_id != mount.id) {
        ::close(fd);
        return {-1, QStringLiteral("another file system is mounted over it")};
    }
    return {fd, {}};
}

// Writes out one file system through the first of its mounts that can be opened.
std::optional<Flush::Failure> writeOut(const QList<Mount>& mounts) {
    QString firstProblem;
    for (const Mount& mount : mounts) {
        const Opened opened = openRoot(mount);
        if (opened.fd < 0) {
            if (firstProblem.isEmpty()) firstProblem = opened.problem;
            continue;
        }
        const bool synced = ::syncfs(opened.fd) == 0;
        const QString error = synced ? QString() : qt_error_string(errno);
        ::close(opened.fd);
        if (synced) return std::nullopt;
        return Flush::Failure{mount.mountPoint, error};
    }
    return Flush::Failure{mounts.first().mountPoint, firstProblem};
}

// btrfs names its source by the path it was given, which may be a link in /dev.
QList<Mount> withResolvedSources(QList<Mount> table) {
    for (Mount& mount : table) {
        if (!mount.anonymousDevice() || !mount.source.startsWith(QLatin1String("/dev/"))) continue;
        const QString resolved = QFileInfo(mount.source).canonicalFilePath();
        if (!resolved.isEmpty()) mount.source = resolved;
    }
    return table;
}

} // namespace

QList<MountTable::Mount> Flush::mountsOfDisk(const QList<Mount>& table,
                                             const QSet<quint64>& devices,
                                             const QStringList& sources) {
    QList<Mount> found;
    for (const Mount& mount : table)
        if (devices.contains(mount.device) ||
            (mount.anonymousDevice() && sources.contains(mount.source)))
            found << mount;
    return found;
}

QList<Flush::Failure> Flush::disk(const QString& disk, const QString& sysRoot,
                                  const QString& mountTable) {
    const QSet<quint64> devices = ProcHolders::deviceNumbersOfDisk(disk, sysRoot);
    if (devices.isEmpty()) return {{{}, QStringLiteral("there is no disk named %1").arg(disk)}};
    QStringList sources;
    for (const QString& name : ProcHolders::blockNamesOfDisk(disk, sysRoot))
        sources << QLatin1String("/dev/") + name;
    const QList<Mount> mounts =
        mountsOfDisk(withResolvedSources(MountTable::read(mountTable)), devices, sources);
    // One syncfs per file system: its bind mounts and btrfs subvolumes share one device number.
    QList<quint64> order;
    QHash<quint64, QList<Mount>> byFileSystem;
    for (const Mount& mount : mounts) {
        if (!byFileSystem.contains(mount.device)) order << mount.device;
        byFileSystem[mount.device] << mount;
    }
    QList<Failure> failures;
    for (const quint64 device : order)
        if (const auto failure = writeOut(byFileSystem.value(device))) failures << *failure;
    return failures;
}

QFuture<QList<Flush::Failure>> Flush::start(const QString& disk) {
    // Shared, so that the future still gets an answer when no thread can be started.
    auto promise = std::make_shared<QPromise<QList<Failure>>>();
    QFuture<QList<Failure>> future = promise->future();
    promise->start();
    try {
        // Not a pool's thread: QCoreApplication waits for the global pool's threads when the
        // program ends, and a flush of a slow drive may outlast the user's patience.
        std::thread([promise, disk] {
            promise->addResult(Flush::disk(disk));
            promise->finish();
        }).detach();
    } catch (const std::system_error& e) {
        promise->addResult(QList<Failure>{{{}, QString::fromLocal8Bit(e.what())}});
        promise->finish();
    }
    return future;
}
