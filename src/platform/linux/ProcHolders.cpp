#include "ProcHolders.h"

#include "ProcFiles.h"
#include "ProcStat.h"
#include "SysBlock.h"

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
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using ProcFiles::forEachEntry;
using ProcFiles::numberName;
using ProcFiles::readAt;
using ProcFiles::readUnsigned;

// The device a file lives on, the device it is when it is a block device, and the file itself.
struct FileId {
    quint64 device = 0;
    quint64 blockDevice = 0; // for a block device node: the device it stands for
    quint64 inode = 0;
    bool fuse = false; // /dev/fuse, which only the program of a FUSE file system keeps open
};

// statx following links, procfs's magic links too. No sync: network and FUSE file systems answer
// from their cache instead of asking a server that may never answer; nothing gets automounted.
std::optional<FileId> idAt(int dirFd, const char* name) {
    struct statx st;
    if (::statx(dirFd, name, AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT, STATX_INO | STATX_TYPE, &st) !=
        0)
        return std::nullopt;
    const quint64 block = S_ISBLK(st.stx_mode) ? makedev(st.stx_rdev_major, st.stx_rdev_minor) : 0;
    const bool fuse = S_ISCHR(st.stx_mode) && st.stx_rdev_major == 10 && st.stx_rdev_minor == 229;
    return FileId{makedev(st.stx_dev_major, st.stx_dev_minor), block, st.stx_ino, fuse};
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

QList<int> pidsIn(int procFd) {
    QList<int> pids;
    forEachEntry(procFd, [&](const char* name) {
        if (const auto pid = numberName(name)) pids << *pid;
        return true;
    });
    std::sort(pids.begin(), pids.end()); // procfs lists in pid order already; other trees may not
    return pids;
}

// At most this many threads look into processes at once.
constexpr qsizetype maxShares = 4;

bool denied() {
    return errno == EACCES || errno == EPERM;
}

// Whether the process is a kernel thread (PF_KTHREAD in the flags of its world-readable stat):
// it holds no files, so not being let into it hides nothing.
bool kernelThread(int pidFd, std::vector<char>& buffer) {
    const auto stat = readAt(pidFd, "stat", buffer);
    if (!stat) return false;
    const auto line = ProcStat::parse(*stat);
    const auto flags = line ? line->number(ProcStat::Field::flags) : std::nullopt;
    constexpr quint64 kernelThreadFlag = 0x00200000;
    return flags && (*flags & kernelThreadFlag);
}

// One scan: the devices looked for, our mount namespace, and what the other namespaces mount.
class Scan {
  public:
    Scan(const ProcHolders::Target& target, std::optional<QByteArray> ownNamespace)
        : m_devices(target.devices), m_btrfsFsids(target.btrfsFsids),
          m_ownNamespace(std::move(ownNamespace)) {}

    // Our own mounts of the devices (their copies in other namespaces go when they go), and the
    // devices of every other mount of ours, which are known not to be the target's.
    void readOwnMounts(int ownFd) {
        const auto text = readAt(ownFd, "mountinfo", m_buffer);
        if (!text) return;
        forEachLine(*text, [&](QByteArrayView line) {
            const auto m = ProcHolders::parseMountinfoLine(line);
            if (!m) return;
            if (!ofTarget(*m)) {
                m_elsewhere.insert(m->device);
                return;
            }
            m_ownPeerGroups << m->peerGroups;
            m_ownMountIds.insert(m->id);
            m_devices.insert(m->device);
            m_mountedHere = true;
        });
    }

    // What the process's mount namespace mounts of the target, read once per namespace. A
    // process closed to us still shows its mount table and command line: what they show of the
    // target becomes a sign.
    void readMounts(int rootFd, int pid) {
        // Through the root, so that the common case costs one system call, not three.
        const QByteArray dir = QByteArray::number(pid);
        if (const auto ns = ProcFiles::linkAt(rootFd, (dir + "/ns/mnt").constData())) {
            m_namespaces.insert(pid, *ns);
            if (*ns == m_ownNamespace || m_mounts.contains(*ns)) return;
            if (const auto text = readAt(rootFd, (dir + "/mountinfo").constData(), m_buffer))
                m_mounts.insert(*ns, foreignMounts(*text));
            return;
        }
        if (!denied()) return; // gone
        const int pidFd = ::openat(rootFd, dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (pidFd < 0) return;
        readClosedMounts(pid, pidFd);
        ::close(pidFd);
    }

    // A process whose namespace is closed to us.
    void readClosedMounts(int pid, int pidFd) {
        // A kernel thread mounts nothing of its own and names no device.
        if (kernelThread(pidFd, m_buffer)) return;
        if (const auto text = readAt(pidFd, "mountinfo", m_buffer)) {
            // Processes of one namespace show the same table: one sign for each.
            const size_t key = qHash(*text);
            if (!m_closedTables.contains(key)) {
                m_closedTables.insert(key);
                const QList<QString> points = foreignMounts(*text);
                if (!points.isEmpty())
                    m_signs << DiskSign{DiskSign::Kind::mountedElsewhere, pid, commandOf(pidFd),
                                        points.first()};
            }
        }
        if (const auto named = namedDevice(pidFd))
            m_namers << DiskSign{DiskSign::Kind::deviceNamed, pid, commandOf(pidFd), *named};
    }

    // What the process of pidFd holds; its mount namespace's mounts of the target when that is
    // not ours. Nothing when it is neither.
    std::optional<Holder> process(int pid, int pidFd) {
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
            if (!id || !wantedAt(pidFd, name, *id)) continue;
            const auto path = ProcFiles::linkAt(pidFd, name);
            if (!path) continue;
            files << OpenFile{QLatin1String(kind), std::nullopt, QFile::decodeName(*path)};
            if (qstrcmp(name, "exe") == 0) program = id;
        }
        mappedFiles(pidFd, program, files);
        bool servesTarget = false;
        if (!descriptors(pidFd, files, servesTarget)) countUnreadable(pidFd);
        if (servesTarget) {
            // The file system's own program (ntfs-3g, exfat-fuse): it goes with the unmount and
            // is no holder to ask or signal. While it serves a file system of the disk that no
            // mount of ours explains, that file system is open.
            noteServer(pid, pidFd, files);
            return std::nullopt;
        }
        if (m_ownNamespace) {
            // As the first pass read it: a process does not change namespace by itself.
            const auto known = m_namespaces.constFind(pid);
            const auto ns = known != m_namespaces.cend() ? std::optional(*known)
                                                         : ProcFiles::linkAt(pidFd, "ns/mnt");
            if (ns && *ns != *m_ownNamespace)
                for (const QString& point : m_mounts.value(*ns))
                    files << OpenFile{QStringLiteral("mnt"), std::nullopt, point};
        }
        if (files.isEmpty()) return std::nullopt;
        const QString command = commandOf(pidFd);
        if (command.isNull()) return std::nullopt; // gone since
        return Holder{pid, command, files};
    }

    int unreadable() const { return m_unreadable; }
    const QSet<quint64>& devices() const { return m_devices; }
    // The FUSE programs of the target's file systems it met.
    const QList<DiskSign>& servers() const { return m_servers; }
    bool mountedHere() const { return m_mountedHere; }

    // The signs of what could not be looked into. A command line that names the device tells
    // something only while no mount of ours explains it (the file system's own program, which
    // goes with the unmount).
    QList<DiskSign> signs() const { return m_mountedHere ? m_signs : m_signs + m_namers; }

    // After the mount tables: a FUSE file system of the target whose program lives on while no
    // namespace mounts it any more was detached lazily; files of such a file system are its.
    void settleMounts() {
        const bool mountedAnywhere =
            m_mountedHere ||
            std::any_of(m_mounts.begin(), m_mounts.end(),
                        [](const auto& p) { return !p.isEmpty(); }) ||
            std::any_of(m_signs.begin(), m_signs.end(), [](const DiskSign& s) {
                return s.kind == DiskSign::Kind::mountedElsewhere;
            });
        m_fuseDetached = !mountedAnywhere && !m_namers.isEmpty();
    }

  private:
    void countUnreadable(int pidFd) {
        if (!kernelThread(pidFd, m_buffer)) ++m_unreadable;
    }

    QString commandOf(int pidFd) {
        const auto comm = readAt(pidFd, "comm", m_buffer);
        if (!comm) return {};
        return QString::fromUtf8(comm->endsWith('\n') ? comm->chopped(1) : *comm);
    }

    // Whether a mount is of the target: by its device, or by a source that is the device's node.
    bool ofTarget(const ProcHolders::MountLine& m) {
        if (m_devices.contains(m.device)) return true;
        if (!m.source.startsWith("/dev/")) return false;
        return m_devices.contains(blockDeviceAt(m.source));
    }

    // The device a path under /dev stands for, asked once per path; 0 for none.
    quint64 blockDeviceAt(QByteArrayView path) {
        const QByteArray key = path.toByteArray();
        const auto known = m_nodes.constFind(key);
        if (known != m_nodes.cend()) return *known;
        const auto id = idAt(AT_FDCWD, ProcHolders::decodePath(path).toLocal8Bit().constData());
        const quint64 device = id ? id->blockDevice : 0;
        m_nodes.insert(key, device);
        return device;
    }

    QList<QString> foreignMounts(QByteArrayView text) {
        QList<QString> points;
        forEachLine(text, [&](QByteArrayView line) {
            const auto m = ProcHolders::parseMountinfoLine(line);
            if (!m || !ofTarget(*m) || m_ownMountIds.contains(m->id) || propagatedFromOurs(*m))
                return;
            m_devices.insert(m->device);
            points << ProcHolders::decodePath(m->mountPoint);
        });
        return points;
    }

    // The first argument of the process's command line that names a device node of the target,
    // alone or after "=" (dd's if=).
    std::optional<QString> namedDevice(int pidFd) {
        const auto cmdline = readAt(pidFd, "cmdline", m_buffer);
        if (!cmdline) return std::nullopt;
        for (QByteArrayView rest = *cmdline; !rest.isEmpty();) {
            const qsizetype end = rest.indexOf('\0');
            QByteArrayView argument = end < 0 ? rest : rest.first(end);
            rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
            const qsizetype equals = argument.indexOf('=');
            if (equals >= 0) argument = argument.sliced(equals + 1);
            if (argument.startsWith("/dev/") && m_devices.contains(blockDeviceAt(argument)))
                return QFile::decodeName(argument.toByteArray());
        }
        return std::nullopt;
    }

    bool wanted(quint64 device) const { return m_devices.contains(device); }

    // Whether a file, reached as name in dirFd, lives on the target or is its device. Files on
    // anonymous devices that no mount of ours explains are asked for their file system, once per
    // device, when that can tell: a btrfs subvolume, or a lazily detached FUSE file system.
    bool wantedAt(int dirFd, const char* name, const FileId& id) {
        if (wanted(id.device) || (id.blockDevice != 0 && wanted(id.blockDevice))) return true;
        if (major(id.device) != 0 || (m_btrfsFsids.isEmpty() && !m_fuseDetached) ||
            m_elsewhere.contains(id.device))
            return false;
        const auto known = m_judged.constFind(id.device);
        if (known != m_judged.cend()) return *known;
        bool ours = false;
        // O_PATH reaches the file without opening it: no side effect on a pipe or a device.
        const int fd = ::openat(dirFd, name, O_PATH | O_CLOEXEC);
        struct statfs fs;
        if (fd >= 0 && ::fstatfs(fd, &fs) == 0) {
            if (static_cast<unsigned long>(fs.f_type) == ProcHolders::btrfsMagic)
                ours = m_btrfsFsids.contains(quint32(fs.f_fsid.__val[0]));
            else if (static_cast<unsigned long>(fs.f_type) == ProcHolders::fuseMagic)
                ours = m_fuseDetached;
        }
        if (fd >= 0) ::close(fd);
        m_judged.insert(id.device, ours);
        if (ours) m_devices.insert(id.device);
        return ours;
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
    // servesTarget: whether it is the FUSE program of a file system on the target, keeping both
    // /dev/fuse and the target's device open.
    bool descriptors(int pidFd, QList<OpenFile>& files, bool& servesTarget) {
        const int fdDir = ::openat(pidFd, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fdDir < 0) return !denied();
        // Sockets, pipes and anonymous inodes live on their own pseudo file systems and never
        // match.
        std::vector<int> held;
        bool readable = true, fuse = false, device = false;
        forEachEntry(fdDir, [&](const char* name) {
            const auto fd = numberName(name);
            if (!fd) return true;
            const auto id = idAt(fdDir, name);
            fuse = fuse || (id && id->fuse);
            device = device || (id && id->blockDevice != 0 && wanted(id->blockDevice));
            if (id && wantedAt(fdDir, name, *id)) held.push_back(*fd);
            readable = id || !denied(); // one denied, all denied
            return readable;
        });
        std::sort(held.begin(), held.end());
        for (const int fd : held) {
            const QByteArray name = QByteArray::number(fd);
            const auto path = ProcFiles::linkAt(fdDir, name.constData());
            if (!path) continue; // closed since
            const auto info = readAt(pidFd, ("fdinfo/" + name).constData(), m_buffer);
            // The path as the kernel gives it, " (deleted)" included: it tells why a file
            // that is nowhere to be seen still holds the volume.
            files << OpenFile{QString::fromLatin1(name),
                              info ? ProcHolders::accessOfFdinfo(*info) : std::nullopt,
                              QFile::decodeName(*path)};
        }
        ::close(fdDir);
        servesTarget = fuse && device;
        return readable;
    }

    void noteServer(int pid, int pidFd, const QList<OpenFile>& files) {
        const auto node = std::find_if(files.begin(), files.end(), [](const OpenFile& f) {
            return f.path.startsWith(QLatin1String("/dev/"));
        });
        const QString device = node == files.end() ? QString() : node->path.section(u'/', -1);
        const QString command = commandOf(pidFd);
        m_servers << DiskSign{DiskSign::Kind::fileSystemOpen, pid, command,
                              QStringLiteral("%1 (%2)").arg(device, command)};
    }

    // A copy that mount propagation made of one of our mounts (a service's private namespace
    // gets one of every mount under a shared folder): our unmount takes it away too.
    bool propagatedFromOurs(const ProcHolders::MountLine& m) const {
        return std::any_of(m.peerGroups.begin(), m.peerGroups.end(),
                           [this](quint64 group) { return m_ownPeerGroups.contains(group); });
    }

    QSet<quint64> m_devices;
    QList<quint32> m_btrfsFsids;
    std::optional<QByteArray> m_ownNamespace;
    QList<quint64> m_ownPeerGroups;
    QSet<quint64> m_ownMountIds;
    QSet<quint64> m_elsewhere; // devices our namespace mounts that are not the target's
    bool m_mountedHere = false;
    bool m_fuseDetached = false;
    QHash<QByteArray, QList<QString>> m_mounts;
    QHash<int, QByteArray> m_namespaces; // each process's mount namespace, from the first pass
    QSet<size_t> m_closedTables;
    QHash<QByteArray, quint64> m_nodes;
    QHash<quint64, bool> m_judged;
    QList<DiskSign> m_signs;
    QList<DiskSign> m_namers;
    QList<DiskSign> m_servers;
    std::vector<char> m_buffer;
    int m_unreadable = 0;
};

} // namespace

namespace ProcHolders {

QList<Holder> scan(const Target& target, int ownPid, const QString& procRoot) {
    return survey(target, ownPid, procRoot).holders;
}

Survey survey(const Target& target, int ownPid, const QString& procRoot) {
    if (target.devices.isEmpty()) return {};
    const QByteArray root = QFile::encodeName(procRoot);
    const int rootFd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return {{},
                0,
                QStringLiteral("could not read %1: %2").arg(procRoot, qt_error_string(errno)),
                {}};
    // The caller's namespace; a tree other than the real /proc has no "self" of ours.
    const bool realProc = QDir::cleanPath(procRoot) == QLatin1String("/proc");
    const QByteArray own = realProc ? QByteArray("self") : QByteArray::number(ownPid);
    Scan scan(target, ProcFiles::linkAt(rootFd, (own + "/ns/mnt").constData()));
    if (const int ownFd = ::openat(rootFd, own.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ownFd >= 0) {
        scan.readOwnMounts(ownFd);
        ::close(ownFd);
    }

    const QList<int> pids = pidsIn(rootFd);
    // Every namespace's mounts first: they give the device numbers of btrfs and FUSE files.
    for (const int pid : pids)
        if (pid > 0 && pid != ownPid) scan.readMounts(rootFd, pid);
    scan.settleMounts();

    // Then what each process holds, the processes shared out among the cores: the kernel's
    // work for each one is most of the scan's time. Each share keeps its own copy of the scan.
    const qsizetype shares =
        std::clamp<qsizetype>(qsizetype(std::thread::hardware_concurrency()), 1, maxShares);
    const qsizetype perShare = (pids.size() + shares - 1) / shares;
    std::vector<Scan> scans(static_cast<size_t>(shares), scan);
    std::vector<QList<Holder>> found(static_cast<size_t>(shares));
    const auto lookInto = [&](qsizetype share) {
        Scan& own = scans[size_t(share)];
        const qsizetype from = std::min(pids.size(), share * perShare);
        for (const int pid : pids.sliced(from, std::min(perShare, pids.size() - from))) {
            if (pid <= 0 || pid == ownPid) continue;
            const int pidFd = ::openat(rootFd, QByteArray::number(pid).constData(),
                                       O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (pidFd < 0) continue; // gone
            if (auto h = own.process(pid, pidFd)) found[size_t(share)] << std::move(*h);
            ::close(pidFd);
        }
    };
    std::vector<std::thread> helpers;
    for (qsizetype share = 1; share < shares; ++share)
        helpers.emplace_back(lookInto, share);
    lookInto(0);
    for (std::thread& helper : helpers)
        helper.join();
    ::close(rootFd);

    Survey survey{{}, 0, std::nullopt, scan.signs(), scan.mountedHere(), {}};
    for (size_t share = 0; share < scans.size(); ++share) {
        survey.holders << found[share]; // in pid order, as the shares are
        survey.unreadable += scans[share].unreadable();
        survey.devices.unite(scans[share].devices());
        if (!survey.mountedHere) survey.signs << scans[share].servers();
    }
    return survey;
}

std::optional<quint64> parseDeviceNumber(QByteArrayView text, int base) {
    const qsizetype colon = text.indexOf(':');
    if (colon < 0) return std::nullopt;
    const auto major = readUnsigned(text.first(colon), base);
    const auto minor = readUnsigned(text.sliced(colon + 1), base);
    if (!major || !minor || *major > 0xffffffffu || *minor > 0xffffffffu) return std::nullopt;
    return makedev(unsigned(*major), unsigned(*minor));
}

QStringList blockNamesOfDisk(const QString& disk, const QString& sysRoot) {
    if (disk.isEmpty() || disk.contains(u'/') || disk.contains(QLatin1String(".."))) return {};
    const QString base = SysBlock::folder(disk, sysRoot);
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
    const QString base = SysBlock::folder(disk, sysRoot);
    const QStringList names = blockNamesOfDisk(disk, sysRoot);
    // The whole disk's own number first: without it, there is no such disk.
    if (names.isEmpty() || !SysBlock::deviceNumberIn(base)) return {};
    QSet<quint64> numbers;
    for (const QString& name : names) {
        const QString dir = name == disk ? base : base + u'/' + name;
        if (const auto number = SysBlock::deviceNumberIn(dir)) numbers.insert(*number);
    }
    return numbers;
}

QSet<quint64> stackedDeviceNumbers(const QString& disk, const QString& sysRoot) {
    const QString base = SysBlock::folder(disk, sysRoot);
    QStringList pending;
    for (const QString& name : blockNamesOfDisk(disk, sysRoot))
        pending << SysBlock::holdersIn(name == disk ? base : base + u'/' + name);
    // A mapping may carry another (LVM inside LUKS): followed until none is left, each once.
    QSet<QString> seen;
    QSet<quint64> numbers;
    while (!pending.isEmpty()) {
        const QString name = pending.takeFirst();
        if (name.contains(u'/') || seen.contains(name)) continue;
        seen.insert(name);
        if (const auto number = SysBlock::deviceNumber(name, sysRoot)) numbers.insert(*number);
        pending << SysBlock::holdersIn(SysBlock::folder(name, sysRoot));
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
    const auto device = parseDeviceNumber(nextField(rest), 16);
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
    // mount id, parent id, major:minor, root within the file system, mount point, options,
    // optional fields up to "-", then type, source and the file system's options.
    QByteArrayView rest = line;
    const auto id = readUnsigned(nextField(rest), 10);
    const auto parent = readUnsigned(nextField(rest), 10);
    const auto device = parseDeviceNumber(nextField(rest), 10);
    const QByteArrayView root = nextField(rest);
    const QByteArrayView mountPoint = nextField(rest);
    if (!id || !parent || !device || root.isEmpty() || mountPoint.isEmpty()) return std::nullopt;
    MountLine m{*id, *device, root, mountPoint, {}, {}, {}};
    nextField(rest); // mount options
    for (QByteArrayView field = nextField(rest); !field.isEmpty() && field != "-";
         field = nextField(rest)) {
        for (const char* tag : {"shared:", "master:"})
            if (field.startsWith(tag))
                if (const auto group = readUnsigned(field.sliced(qstrlen(tag)), 10))
                    m.peerGroups << *group;
    }
    m.type = nextField(rest);
    m.source = nextField(rest);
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
