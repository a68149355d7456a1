#include "ProcHolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

// A file's file system and the file itself.
struct FileId {
    quint64 device = 0;
    quint64 inode = 0;
};

// statx following links, procfs's magic links too. No sync: network and FUSE file systems answer
// from their cache instead of asking a server that may never answer; nothing gets automounted.
std::optional<FileId> idAt(int dirFd, const char* name) {
    struct statx st;
    if (::statx(dirFd, name, AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT, STATX_INO, &st) != 0)
        return std::nullopt;
    return FileId{makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino};
}

std::optional<QByteArray> linkAt(int dirFd, const char* name) {
    QByteArray target(256, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlinkat(dirFd, name, target.data(), size_t(target.size()));
        if (n < 0) return std::nullopt;
        if (n < target.size()) {
            target.truncate(n);
            return target;
        }
        if (target.size() >= (1 << 20)) return std::nullopt;
        target.resize(target.size() * 2); // readlink truncates silently; try a bigger buffer
    }
}

// A whole procfs file into buffer, which keeps its capacity from one file to the next; procfs
// files report no size, so read until the end.
std::optional<QByteArrayView> readAt(int dirFd, const char* name, std::vector<char>& buffer) {
    const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    size_t used = 0;
    for (;;) {
        if (buffer.size() - used < 4096) buffer.resize(std::max<size_t>(buffer.size() * 2, 16384));
        const ssize_t n = ::read(fd, buffer.data() + used, buffer.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        used += size_t(n);
    }
    ::close(fd);
    return QByteArrayView(buffer.data(), qsizetype(used));
}

template <typename Each> void forEachLine(QByteArrayView text, Each&& each) {
    while (!text.isEmpty()) {
        const qsizetype end = text.indexOf('\n');
        each(end < 0 ? text : text.first(end));
        text = end < 0 ? QByteArrayView() : text.sliced(end + 1);
    }
}

// The next space-separated field off the front of rest.
QByteArrayView nextField(QByteArrayView& rest) {
    qsizetype start = 0;
    while (start < rest.size() && rest[start] == ' ')
        ++start;
    qsizetype end = start;
    while (end < rest.size() && rest[end] != ' ')
        ++end;
    const QByteArrayView field = rest.sliced(start, end - start);
    rest = rest.sliced(end);
    return field;
}

// Digits of base 8, 10 or 16 and nothing else, within 64 bits.
std::optional<quint64> readUnsigned(QByteArrayView text, int base) {
    if (text.isEmpty()) return std::nullopt;
    quint64 value = 0;
    for (const char c : text) {
        int digit = base;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit >= base || value > (~quint64(0) - quint64(digit)) / quint64(base))
            return std::nullopt;
        value = value * quint64(base) + quint64(digit);
    }
    return value;
}

// "major:minor" as the kernel writes it: hexadecimal in maps, decimal in mountinfo and sysfs.
std::optional<quint64> readDeviceNumber(QByteArrayView text, int base) {
    const qsizetype colon = text.indexOf(':');
    if (colon < 0) return std::nullopt;
    const auto major = readUnsigned(text.first(colon), base);
    const auto minor = readUnsigned(text.sliced(colon + 1), base);
    if (!major || !minor || *major > 0xffffffffu || *minor > 0xffffffffu) return std::nullopt;
    return makedev(unsigned(*major), unsigned(*minor));
}

// A directory entry named by a decimal number (a pid, a descriptor), or nothing.
std::optional<int> numberName(const char* name) {
    const auto value = readUnsigned(QByteArrayView(name), 10);
    if (!value || *value > quint64(std::numeric_limits<int>::max())) return std::nullopt;
    return int(*value);
}

// Calls each(name) for the entries of an open directory until it returns false. getdents64
// rather than a DIR stream, which costs an fstat and two fcntl calls for every directory.
template <typename Each> void forEachEntry(int dirFd, Each&& each) {
    alignas(dirent64) char batch[32768];
    for (;;) {
        const ssize_t n = ::getdents64(dirFd, batch, sizeof batch);
        if (n <= 0) return;
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(batch + at);
            at += entry->d_reclen;
            if (!each(entry->d_name)) return;
        }
    }
}

QList<int> pidsIn(int procFd) {
    QList<int> pids;
    forEachEntry(procFd, [&](const char* name) {
        if (const auto pid = numberName(name)) pids << *pid;
        return true;
    });
    std::sort(pids.begin(), pids.end()); // procfs lists in pid order already; other trees may not
    return pids;
}

bool denied() {
    return errno == EACCES || errno == EPERM;
}

// Whether the process is a kernel thread (PF_KTHREAD in the flags of its world-readable stat):
// it holds no files, so not being let into it hides nothing.
bool kernelThread(int pidFd, std::vector<char>& buffer) {
    const auto stat = readAt(pidFd, "stat", buffer);
    if (!stat) return false;
    // "pid (comm) state ppid pgrp session tty_nr tpgid flags ..."; comm may hold anything.
    const qsizetype close = stat->lastIndexOf(')');
    if (close < 0) return false;
    QByteArrayView rest = stat->sliced(close + 1);
    for (int field = 0; field < 6; ++field)
        nextField(rest);
    const auto flags = readUnsigned(nextField(rest), 10);
    constexpr quint64 kernelThreadFlag = 0x00200000;
    return flags && (*flags & kernelThreadFlag);
}

// One scan: the devices looked for, our mount namespace, and what the foreign ones mount.
class Scan {
  public:
    Scan(const QSet<quint64>& devices, std::optional<QByteArray> ownNamespace)
        : m_devices(devices.begin(), devices.end()), m_ownNamespace(std::move(ownNamespace)) {}

    // Our own mounts of the devices: their copies in other namespaces go when they go.
    void readOwnMounts(int ownFd) {
        const auto text = readAt(ownFd, "mountinfo", m_buffer);
        if (!text) return;
        forEachLine(*text, [&](QByteArrayView line) {
            const auto m = ProcHolders::parseMountinfoLine(line);
            if (m && wanted(m->device)) m_ownPeerGroups << m->peerGroups;
        });
    }

    // What the process of pidFd holds; its mount namespace when that is not ours, even if it
    // holds nothing else, since its namespace may mount a device. Nothing when it is neither.
    struct Found {
        Holder holder;
        QByteArray foreignNamespace;
    };
    std::optional<Found> process(int pid, int pidFd) {
        QList<OpenFile> files;
        std::optional<FileId> program;
        static constexpr std::pair<const char*, const char*> places[] = {
            {"cwd", "cwd"}, {"rtd", "root"}, {"txt", "exe"}};
        for (const auto& [kind, name] : places) {
            const auto id = idAt(pidFd, name);
            // Not ours to look into: its maps, descriptors and namespace are closed to us too.
            if (!id && denied()) {
                countUnreadable(pidFd);
                return std::nullopt;
            }
            if (!id || !wanted(id->device)) continue;
            const auto path = linkAt(pidFd, name);
            if (!path) continue;
            files << OpenFile{QLatin1String(kind), std::nullopt, QFile::decodeName(*path)};
            if (qstrcmp(name, "exe") == 0) program = id;
        }
        mappedFiles(pidFd, program, files);
        if (!descriptors(pidFd, files)) countUnreadable(pidFd);

        QByteArray foreign;
        if (m_ownNamespace) {
            const auto ns = linkAt(pidFd, "ns/mnt");
            if (ns && *ns != *m_ownNamespace) foreign = *ns;
        }
        if (!foreign.isEmpty() && !m_mounts.contains(foreign)) readMounts(pidFd, foreign);
        // A namespace whose mounts are not known yet may still turn out to mount a device.
        const auto mounts = m_mounts.constFind(foreign);
        const bool mayMount =
            !foreign.isEmpty() && (mounts == m_mounts.cend() || !mounts->isEmpty());
        if (files.isEmpty() && !mayMount) return std::nullopt;
        const auto comm = readAt(pidFd, "comm", m_buffer);
        if (!comm) return std::nullopt; // gone since
        const QByteArrayView command = comm->endsWith('\n') ? comm->chopped(1) : *comm;
        return Found{{pid, QString::fromUtf8(command), files}, foreign};
    }

    // The mount points of our devices in a foreign namespace, once one of its processes could
    // tell; a process gone before its mountinfo was read leaves the namespace to the next one.
    QList<QString> mountsIn(const QByteArray& ns) const { return m_mounts.value(ns); }

    int unreadable() const { return m_unreadable; }

  private:
    void countUnreadable(int pidFd) {
        if (!kernelThread(pidFd, m_buffer)) ++m_unreadable;
    }

    bool wanted(quint64 device) const {
        return std::find(m_devices.begin(), m_devices.end(), device) != m_devices.end();
    }

    void mappedFiles(int pidFd, const std::optional<FileId>& program, QList<OpenFile>& files) {
        const auto maps = readAt(pidFd, "maps", m_buffer);
        if (!maps) return;
        QList<QByteArrayView> seen; // one entry per file however many mappings it has
        forEachLine(*maps, [&](QByteArrayView line) {
            const auto m = ProcHolders::parseMapsLine(line);
            if (!m || m->inode == 0 || m->path.isEmpty() || !wanted(m->device)) return;
            // The program is listed once, as txt, as lsof does.
            if (program && program->device == m->device && program->inode == m->inode) return;
            if (seen.contains(m->path)) return;
            seen << m->path;
            files << OpenFile{QStringLiteral("mem"), std::nullopt,
                              ProcHolders::decodePath(m->path)};
        });
    }

    // False when the descriptors are closed to us.
    bool descriptors(int pidFd, QList<OpenFile>& files) {
        const int fdDir = ::openat(pidFd, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fdDir < 0) return !denied();
        // Only st_dev is compared: sockets, pipes and anonymous inodes live on their own
        // pseudo file systems and never match.
        std::vector<int> held;
        bool readable = true;
        forEachEntry(fdDir, [&](const char* name) {
            const auto fd = numberName(name);
            if (!fd) return true;
            const auto id = idAt(fdDir, name);
            if (id && wanted(id->device)) held.push_back(*fd);
            readable = id || !denied(); // one denied, all denied
            return readable;
        });
        std::sort(held.begin(), held.end());
        for (const int fd : held) {
            const QByteArray name = QByteArray::number(fd);
            const auto path = linkAt(fdDir, name.constData());
            if (!path) continue; // closed since
            const auto info = readAt(pidFd, ("fdinfo/" + name).constData(), m_buffer);
            // The path as the kernel gives it, " (deleted)" included: it tells why a file
            // that is nowhere to be seen still holds the volume.
            files << OpenFile{QString::fromLatin1(name),
                              info ? ProcHolders::accessOfFdinfo(*info) : std::nullopt,
                              QFile::decodeName(*path)};
        }
        ::close(fdDir);
        return readable;
    }

    void readMounts(int pidFd, const QByteArray& ns) {
        const auto text = readAt(pidFd, "mountinfo", m_buffer);
        if (!text) return;
        QList<QString> points;
        forEachLine(*text, [&](QByteArrayView line) {
            const auto m = ProcHolders::parseMountinfoLine(line);
            if (m && wanted(m->device) && !propagatedFromOurs(*m))
                points << ProcHolders::decodePath(m->mountPoint);
        });
        m_mounts.insert(ns, points);
    }

    // A copy that mount propagation made of one of our mounts (a service's private namespace
    // gets one of every mount under a shared folder): our unmount takes it away too.
    bool propagatedFromOurs(const ProcHolders::MountLine& m) const {
        return std::any_of(m.peerGroups.begin(), m.peerGroups.end(),
                           [this](quint64 group) { return m_ownPeerGroups.contains(group); });
    }

    std::vector<quint64> m_devices;
    std::optional<QByteArray> m_ownNamespace;
    QList<quint64> m_ownPeerGroups;
    QHash<QByteArray, QList<QString>> m_mounts;
    std::vector<char> m_buffer;
    int m_unreadable = 0;
};

} // namespace

namespace ProcHolders {

QList<Holder> scan(const QSet<quint64>& devices, int ownPid, const QString& procRoot) {
    return survey(devices, ownPid, procRoot).holders;
}

Survey survey(const QSet<quint64>& devices, int ownPid, const QString& procRoot) {
    if (devices.isEmpty()) return {};
    const QByteArray root = QFile::encodeName(procRoot);
    const int rootFd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return {
            {}, 0, QStringLiteral("could not read %1: %2").arg(procRoot, qt_error_string(errno))};
    // The caller's namespace; a tree other than the real /proc has no "self" of ours.
    const bool realProc = QDir::cleanPath(procRoot) == QLatin1String("/proc");
    const QByteArray own = realProc ? QByteArray("self") : QByteArray::number(ownPid);
    Scan scan(devices, linkAt(rootFd, (own + "/ns/mnt").constData()));
    if (const int ownFd = ::openat(rootFd, own.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ownFd >= 0) {
        scan.readOwnMounts(ownFd);
        ::close(ownFd);
    }

    QList<Scan::Found> found;
    for (const int pid : pidsIn(rootFd)) {
        if (pid <= 0 || pid == ownPid) continue;
        const int pidFd = ::openat(rootFd, QByteArray::number(pid).constData(),
                                   O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (pidFd < 0) continue; // gone
        if (auto f = scan.process(pid, pidFd)) found << std::move(*f);
        ::close(pidFd);
    }
    ::close(rootFd);

    QList<Holder> holders;
    for (Scan::Found& f : found) {
        if (!f.foreignNamespace.isEmpty()) {
            for (const QString& point : scan.mountsIn(f.foreignNamespace))
                f.holder.files << OpenFile{QStringLiteral("mnt"), std::nullopt, point};
        }
        if (!f.holder.files.isEmpty()) holders << std::move(f.holder);
    }
    return {holders, scan.unreadable(), std::nullopt};
}

QStringList blockNamesOfDisk(const QString& disk, const QString& sysRoot) {
    if (disk.isEmpty() || disk.contains(u'/') || disk.contains(QLatin1String(".."))) return {};
    const QString base = sysRoot + QLatin1String("/class/block/") + disk;
    if (!QFileInfo::exists(base)) return {};
    QStringList names{disk};
    // Partitions are the subdirectories with a "partition" file; holders, queue and the others
    // have none.
    const QStringList subdirectories =
        QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& sub : subdirectories)
        if (QFile::exists(base + u'/' + sub + QLatin1String("/partition"))) names << sub;
    return names;
}

QSet<quint64> deviceNumbersOfDisk(const QString& disk, const QString& sysRoot) {
    const QString base = sysRoot + QLatin1String("/class/block/") + disk;
    const auto numberIn = [](const QString& file) -> std::optional<quint64> {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
        return readDeviceNumber(f.read(64).trimmed(), 10);
    };
    const QStringList names = blockNamesOfDisk(disk, sysRoot);
    // The whole disk's own number first: without it, there is no such disk.
    if (names.isEmpty() || !numberIn(base + QLatin1String("/dev"))) return {};
    QSet<quint64> numbers;
    for (const QString& name : names) {
        const QString dir = name == disk ? base : base + u'/' + name;
        if (const auto number = numberIn(dir + QLatin1String("/dev"))) numbers.insert(*number);
    }
    return numbers;
}

std::optional<quint64> deviceOf(const QString& path) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return quint64(st.st_dev);
}

std::optional<MapsLine> parseMapsLine(QByteArrayView line) {
    // address perms offset major:minor inode, then the path after the padding, if any. A path
    // that begins with spaces loses them to the padding.
    QByteArrayView rest = line;
    const QByteArrayView address = nextField(rest);
    const QByteArrayView perms = nextField(rest);
    const QByteArrayView offset = nextField(rest);
    const auto device = readDeviceNumber(nextField(rest), 16);
    const auto inode = readUnsigned(nextField(rest), 10);
    if (!address.contains('-') || perms.size() != 4 || !readUnsigned(offset, 16) || !device ||
        !inode)
        return std::nullopt;
    qsizetype start = 0;
    while (start < rest.size() && rest[start] == ' ')
        ++start;
    return MapsLine{*device, *inode, rest.sliced(start)};
}

std::optional<MountLine> parseMountinfoLine(QByteArrayView line) {
    // mount id, parent id, major:minor, root within the file system, mount point, ...
    QByteArrayView rest = line;
    const auto id = readUnsigned(nextField(rest), 10);
    const auto parent = readUnsigned(nextField(rest), 10);
    const auto device = readDeviceNumber(nextField(rest), 10);
    const QByteArrayView root = nextField(rest);
    const QByteArrayView mountPoint = nextField(rest);
    if (!id || !parent || !device || root.isEmpty() || mountPoint.isEmpty()) return std::nullopt;
    MountLine m{*device, mountPoint, {}};
    nextField(rest); // mount options; then optional fields up to "-"
    for (QByteArrayView field = nextField(rest); !field.isEmpty() && field != "-";
         field = nextField(rest)) {
        for (const char* tag : {"shared:", "master:"})
            if (field.startsWith(tag))
                if (const auto group = readUnsigned(field.sliced(qstrlen(tag)), 10))
                    m.peerGroups << *group;
    }
    return m;
}

std::optional<QChar> accessOfFdinfo(QByteArrayView fdinfo) {
    std::optional<QChar> access;
    forEachLine(fdinfo, [&](QByteArrayView line) {
        if (!line.startsWith("flags:")) return;
        const auto flags = readUnsigned(line.sliced(6).trimmed(), 8);
        if (!flags) return;
        switch (*flags & O_ACCMODE) {
        case O_RDONLY:
            access = u'r';
            break;
        case O_WRONLY:
            access = u'w';
            break;
        case O_RDWR:
            access = u'u';
            break;
        }
    });
    return access;
}

QString decodePath(QByteArrayView escaped) {
    QByteArray raw;
    raw.reserve(escaped.size());
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '\\' && i + 3 < escaped.size() && escaped[i + 1] >= '0' &&
            escaped[i + 1] <= '3' && octal(escaped[i + 2]) && octal(escaped[i + 3])) {
            raw += char((escaped[i + 1] - '0') * 64 + (escaped[i + 2] - '0') * 8 +
                        (escaped[i + 3] - '0'));
            i += 3;
        } else {
            raw += escaped[i];
        }
    }
    return QFile::decodeName(raw);
}

} // namespace ProcHolders
