#include "Flush.h"

#include "ProcHolders.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPromise>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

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

// A file system's root opened through the first of its mounts that can be, to write it out by.
struct Root {
    int fd = -1;
    QString mountPoint;
    QString problem; // when none could be opened
};

Root rootOf(const QList<Mount>& mounts) {
    QString firstProblem;
    for (const Mount& mount : mounts) {
        const Opened opened = openRoot(mount);
        if (opened.fd >= 0) return {opened.fd, mount.mountPoint, {}};
        if (firstProblem.isEmpty()) firstProblem = opened.problem;
    }
    return {-1, mounts.first().mountPoint, firstProblem};
}

// syncfs on each root, in this thread; an errno for each, 0 where it worked.
std::vector<int> writeOutHere(const std::vector<int>& fds) {
    std::vector<int> results;
    for (const int fd : fds)
        results.push_back(::syncfs(fd) == 0 ? 0 : errno);
    return results;
}

// syncfs on each root in a child process of its own, whose errno for each comes back over a pipe.
// A thread inside syncfs cannot be interrupted, and a process ends only once all its threads
// have: a child lets Tarnwick end (cancelled, Ctrl-C) while the drive is still being written.
// After fork the child calls only what is safe there: syncfs, write and _exit.
std::vector<int> writeOutInChild(const std::vector<int>& fds) {
    int results[2];
    if (::pipe2(results, O_CLOEXEC) != 0) return writeOutHere(fds);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(results[0]);
        ::close(results[1]);
        return writeOutHere(fds);
    }
    if (child == 0) {
        ::close(results[0]);
        for (const int fd : fds) {
            const int result = ::syncfs(fd) == 0 ? 0 : errno;
            if (::write(results[1], &result, sizeof result) != sizeof result) ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(results[1]);
    std::vector<int> said;
    for (size_t i = 0; i < fds.size(); ++i) {
        int result = 0;
        ssize_t n;
        do
            n = ::read(results[0], &result, sizeof result);
        while (n < 0 && errno == EINTR);
        said.push_back(n == sizeof result ? result : EPIPE);
    }
    ::close(results[0]);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return said;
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

namespace {

QList<Flush::Failure> writeOutDisk(const QString& disk, const QString& sysRoot,
                                   const QString& mountTable, bool inChild) {
    const QSet<quint64> devices = ProcHolders::deviceNumbersOfDisk(disk, sysRoot);
    if (devices.isEmpty())
        return {Flush::Failure{{}, QStringLiteral("there is no disk named %1").arg(disk)}};
    QStringList sources;
    for (const QString& name : ProcHolders::blockNamesOfDisk(disk, sysRoot))
        sources << QLatin1String("/dev/") + name;
    const QList<Mount> mounts =
        Flush::mountsOfDisk(withResolvedSources(MountTable::read(mountTable)), devices, sources);
    // One syncfs per file system: its bind mounts and btrfs subvolumes share one device number.
    QList<quint64> order;
    QHash<quint64, QList<Mount>> byFileSystem;
    for (const Mount& mount : mounts) {
        if (!byFileSystem.contains(mount.device)) order << mount.device;
        byFileSystem[mount.device] << mount;
    }
    QList<Flush::Failure> failures;
    std::vector<int> fds;
    QStringList opened;
    for (const quint64 device : order) {
        const Root root = rootOf(byFileSystem.value(device));
        if (root.fd < 0) {
            failures << Flush::Failure{root.mountPoint, root.problem};
            continue;
        }
        fds.push_back(root.fd);
        opened << root.mountPoint;
    }
    if (fds.empty()) return failures;
    const std::vector<int> results = inChild ? writeOutInChild(fds) : writeOutHere(fds);
    for (size_t i = 0; i < fds.size(); ++i) {
        ::close(fds[i]);
        if (results[i] != 0)
            failures << Flush::Failure{opened.at(qsizetype(i)), qt_error_string(results[i])};
    }
    return failures;
}

} // namespace

QList<Flush::Failure> Flush::disk(const QString& disk, const QString& sysRoot,
                                  const QString& mountTable) {
    return writeOutDisk(disk, sysRoot, mountTable, false);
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
            promise->addResult(writeOutDisk(disk, QStringLiteral("/sys"),
                                            QStringLiteral("/proc/self/mountinfo"), true));
            promise->finish();
        }).detach();
    } catch (const std::system_error& e) {
        promise->addResult(QList<Failure>{{{}, QString::fromLocal8Bit(e.what())}});
        promise->finish();
    }
    return future;
}
