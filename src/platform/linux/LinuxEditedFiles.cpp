// editedFilesOn on Linux: the user's processes from /proc, the traces their editors leave in the
// folders of the drive those processes point at.
#include "EditorTraces.h"
#include "ProcFiles.h"
#include "ProcStat.h"
#include "platform/EditedFiles.h"
#include "platform/Workspace.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <utility>

using namespace EditorTraces;

namespace {

// What one look costs at most: folders read, entries of one folder and of all, the operands
// looked at of one command line. Entries are taken in the order the file system lists them, so a
// trace beyond the bound of a huge folder is missed.
constexpr qsizetype maxFolders = 256;
constexpr int maxFolderEntries = 50000;
constexpr int maxEntries = 250000;
constexpr qsizetype maxOperands = 4096;
// A trace written before its process started is another process's: stale, its pid reused. The
// slack covers FAT's two-second steps of modification time and the whole seconds of btime.
constexpr qint64 startSlack = 3;

// One of the user's running processes, with what it points at on the drive.
struct Process {
    int pid = 0;
    int ppid = 0;
    QByteArray name;               // the kernel's command name
    std::optional<qint64> started; // seconds since the epoch, rounded down
    QList<QByteArray> named;       // the paths its operands name on the drive
    QSet<QByteArray> held;         // the files its descriptors hold there
    QByteArray cwd;                // its working folder when that is on the drive
};

class Fd {
  public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

  private:
    int m_fd;
};

QByteArray hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return QByteArray(name);
}

// "Uid:" of a status text: real, effective, saved and file-system uid; the first two.
std::optional<std::pair<uid_t, uid_t>> uidsOf(QByteArrayView status) {
    const qsizetype at = status.indexOf("\nUid:");
    if (at < 0) return std::nullopt;
    QByteArrayView line = status.sliced(at + 5);
    line = line.first(line.indexOf('\n') < 0 ? line.size() : line.indexOf('\n'));
    std::optional<quint64> ids[2];
    for (auto& id : ids) {
        line = line.trimmed();
        qsizetype end = 0;
        while (end < line.size() && line[end] != '\t' && line[end] != ' ')
            ++end;
        id = ProcFiles::readUnsigned(line.first(end), 10);
        if (!id || *id > UINT_MAX) return std::nullopt;
        line = line.sliced(end);
    }
    return std::pair(uid_t(*ids[0]), uid_t(*ids[1]));
}

// "btime" of /proc/stat: when the system started, in seconds since the epoch.
std::optional<qint64> bootTimeOf(QByteArrayView stat) {
    const qsizetype at = stat.indexOf("btime ");
    if (at < 0 || (at > 0 && stat[at - 1] != '\n')) return std::nullopt;
    QByteArrayView rest = stat.sliced(at + 6);
    const qsizetype end = rest.indexOf('\n');
    const auto value = ProcFiles::readUnsigned(end < 0 ? rest : rest.first(end), 10);
    if (!value || *value > quint64(LLONG_MAX)) return std::nullopt;
    return qint64(*value);
}

// A link the kernel shows for a cwd or a descriptor, without the mark of a deleted file, which
// no path leads to any more.
std::optional<QByteArray> livingLink(int dirFd, const char* name) {
    auto target = ProcFiles::linkAt(dirFd, name);
    if (!target || !target->startsWith('/') || target->endsWith(" (deleted)")) return std::nullopt;
    return target;
}

class Finder {
  public:
    Finder(const QString& mountPoint, const QString& procRoot)
        : m_mount(absolutePath(QFile::encodeName(mountPoint), {})),
          m_prefix(m_mount == "/" ? m_mount : m_mount + '/'),
          m_procRoot(QFile::encodeName(procRoot)), m_host(hostName()),
          m_ticksPerSecond(std::max(1L, ::sysconf(_SC_CLK_TCK))) {}

    QList<EditedFile> find(const QStringList& alsoLookIn) {
        if (m_mount.isEmpty()) return {};
        m_mountFd = Fd(::open(m_mount.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!m_mountFd.valid() || !readProcesses()) return {};
        QList<EditedFile> found = namedOnCommandLines();
        for (const QByteArray& folder : folders(alsoLookIn))
            found << tracesIn(folder);
        return settled(std::move(found));
    }

  private:
    bool within(QByteArrayView path) const { return path == m_mount || path.startsWith(m_prefix); }

    // The path's part after the mount point; empty for the mount point itself.
    QByteArrayView relative(QByteArrayView path) const {
        return path == m_mount ? QByteArrayView() : path.sliced(m_prefix.size());
    }

    bool readProcesses() {
        const Fd root(::open(m_procRoot.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!root.valid()) return false;
        if (const auto stat = ProcFiles::readAt(root.get(), "stat", m_buffer))
            m_bootTime = bootTimeOf(*stat);
        ProcFiles::forEachEntry(root.get(), [&](const char* name) {
            const auto pid = ProcFiles::numberName(name);
            if (pid && *pid != m_ownPid)
                if (auto process = readProcess(root.get(), name, *pid))
                    m_processes.insert(*pid, std::move(*process));
            return true;
        });
        return true;
    }

    // The process when it runs and is the user's: its real and effective uid ours (a program
    // that is set-user-id to another is not the user's to name).
    std::optional<Process> readProcess(int rootFd, const char* name, int pid) {
        const Fd dir(::openat(rootFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st;
        // The folder belongs to the effective uid: most processes of others cost nothing more.
        if (!dir.valid() || ::fstat(dir.get(), &st) != 0 || st.st_uid != m_uid) return std::nullopt;
        const auto status = ProcFiles::readAt(dir.get(), "status", m_buffer);
        const auto uids = status ? uidsOf(*status) : std::nullopt;
        if (!uids || uids->first != m_uid || uids->second != m_uid) return std::nullopt;
        Process process;
        process.pid = pid;
        if (!readStat(dir.get(), process)) return std::nullopt;
        process.cwd = livingLink(dir.get(), "cwd").value_or(QByteArray());
        if (const auto cmdline = ProcFiles::readAt(dir.get(), "cmdline", m_buffer)) {
            const QList<QByteArrayView> given = operands(*cmdline);
            QSet<QByteArray> seen;
            for (const QByteArrayView operand : given.first(std::min(maxOperands, given.size()))) {
                QByteArray path = absolutePath(operand, process.cwd);
                if (within(path) && !seen.contains(path)) {
                    seen.insert(path);
                    process.named << std::move(path);
                }
            }
        }
        if (!within(process.cwd)) process.cwd.clear();
        readDescriptors(dir.get(), process);
        return process;
    }

    bool readStat(int dirFd, Process& process) {
        const auto text = ProcFiles::readAt(dirFd, "stat", m_buffer);
        const auto line = text ? ProcStat::parse(*text) : std::nullopt;
        if (!line || line->fields.isEmpty()) return false;
        const QByteArrayView state = line->fields[0];
        if (state == "Z" || state == "X" || state == "x") return false; // ended, not yet reaped
        process.name = line->name.toByteArray();
        process.ppid = int(line->number(ProcStat::Field::ppid).value_or(0));
        const auto ticks = line->number(ProcStat::Field::startTime);
        if (m_bootTime && ticks) process.started = *m_bootTime + qint64(*ticks / m_ticksPerSecond);
        return true;
    }

    void readDescriptors(int dirFd, Process& process) {
        const Fd fds(::openat(dirFd, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fds.valid()) return;
        ProcFiles::forEachEntry(fds.get(), [&](const char* name) {
            if (!ProcFiles::numberName(name)) return true;
            if (auto target = livingLink(fds.get(), name); target && within(*target))
                process.held.insert(std::move(*target));
            return true;
        });
    }

    // Opens a path on the drive a component at a time from the mount point, following no link:
    // a link on the drive may lead anywhere. The last component is opened with flags.
    Fd openWithin(QByteArrayView path, int flags) const {
        QByteArrayView rest = relative(path);
        if (rest.isEmpty()) return Fd(::openat(m_mountFd.get(), ".", flags | O_CLOEXEC));
        Fd dir;
        int at = m_mountFd.get();
        for (;;) {
            const qsizetype slash = rest.indexOf('/');
            const QByteArray part = (slash < 0 ? rest : rest.first(slash)).toByteArray();
            const int partFlags = slash < 0 ? flags : O_PATH | O_DIRECTORY;
            Fd next(::openat(at, part.constData(), partFlags | O_NOFOLLOW | O_CLOEXEC));
            if (!next.valid() || slash < 0) return next;
            dir = std::move(next);
            at = dir.get();
            rest = rest.sliced(slash + 1);
        }
    }

    bool isRegularFile(const QByteArray& path) {
        const auto known = m_regular.constFind(path);
        if (known != m_regular.cend()) return *known;
        const Fd file = openWithin(path, O_PATH);
        struct stat st;
        const bool regular = file.valid() && ::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode);
        m_regular.insert(path, regular);
        return regular;
    }

    // Whether another process that names path on its command line descends from ancestor: a
    // launcher or a terminal started the editor with the document's name (oosplash and
    // soffice.bin, "xterm -e nano FILE"), and the innermost is the editor.
    bool startedOneNaming(const Process& ancestor, const QByteArray& path) const {
        for (const int pid : m_namers.value(path)) {
            int parent = pid;
            for (int i = 0; i < ancestorLimit && parent != ancestor.pid; ++i) {
                const auto it = m_processes.constFind(parent);
                if (it == m_processes.cend()) break;
                parent = it->ppid;
            }
            if (pid != ancestor.pid && parent == ancestor.pid) return true;
        }
        return false;
    }

    // Source one: the existing regular files the user's processes name on their command lines.
    // A file the process itself holds open is left out: that process is a holder and found as
    // one, and one that keeps a file open (a player, a pager, a shell reading its script) is not
    // one that read a document and let go of it.
    QList<EditedFile> namedOnCommandLines() {
        for (const Process& process : std::as_const(m_processes))
            for (const QByteArray& path : process.named)
                m_namers[path] << process.pid;
        QList<EditedFile> found;
        for (const Process& process : std::as_const(m_processes))
            for (const QByteArray& path : process.named)
                if (!process.held.contains(path) && isRegularFile(path) &&
                    !startedOneNaming(process, path))
                    found << EditedFile{process.pid, QFile::decodeName(path)};
        return found;
    }

    // The folders on the drive that the user's processes point at, each once, in a fixed order.
    QList<QByteArray> folders(const QStringList& alsoLookIn) const {
        QList<QByteArray> all;
        QSet<QByteArray> seen;
        const auto add = [&](const QByteArray& folder) {
            if (all.size() < maxFolders && within(folder) && !seen.contains(folder)) {
                seen.insert(folder);
                all << folder;
            }
        };
        const auto parentOf = [](const QByteArray& path) {
            const qsizetype slash = path.lastIndexOf('/');
            return slash <= 0 ? QByteArray("/") : path.first(slash);
        };
        QList<int> pids = m_processes.keys();
        std::sort(pids.begin(), pids.end());
        for (const int pid : pids) {
            const Process& process = *m_processes.constFind(pid);
            if (!process.cwd.isEmpty()) add(process.cwd);
            for (const QByteArray& path : process.named)
                if (path != m_mount) add(parentOf(path));
            QList<QByteArray> held = process.held.values();
            std::sort(held.begin(), held.end());
            for (const QByteArray& path : held)
                if (path != m_mount) add(parentOf(path));
        }
        for (const QString& folder : alsoLookIn)
            add(absolutePath(QFile::encodeName(folder), {}));
        return all;
    }

    QList<EditedFile> tracesIn(const QByteArray& folder) {
        QList<EditedFile> found;
        const Fd dir = openWithin(folder, O_RDONLY | O_DIRECTORY);
        if (!dir.valid()) return found;
        QList<std::pair<QByteArray, TraceName>> traces;
        const int limit = std::min(maxFolderEntries, m_entriesLeft);
        int read = 0;
        ProcFiles::forEachEntry(dir.get(), [&](const char* name) {
            if (++read > limit) return false;
            if (name[0] == '.')
                if (const auto trace = traceName(QByteArrayView(name)))
                    traces.emplaceBack(QByteArray(name), *trace);
            return true;
        });
        m_entriesLeft -= std::min(read, limit);
        const QByteArray base = folder == "/" ? folder : folder + '/';
        for (const auto& [entry, trace] : traces)
            found << traceOf(dir.get(), base, entry, trace);
        return found;
    }

    QList<EditedFile> traceOf(int dirFd, const QByteArray& base, const QByteArray& entry,
                              const TraceName& trace) {
        const QString tracePath = QFile::decodeName(base + entry);
        const QString document = QFile::decodeName(base + trace.document);
        switch (trace.kind) {
        case Kind::swap:
            return swapTrace(dirFd, base, entry);
        case Kind::emacsLock: {
            const auto text = readLock(dirFd, entry);
            const auto lock = text ? parseEmacsLock(text->first) : std::nullopt;
            if (!lock || !sameHost(lock->host, m_host) || !ownedSince(lock->pid, text->second))
                return {};
            return {{lock->pid, document, EditedFile::Trace::lockFile, tracePath,
                     EditedFile::Changes::unsaved}};
        }
        case Kind::officeLock: {
            const auto text = readRegular(dirFd, entry, officeLockLimit);
            const auto lock = text ? parseOfficeLock(text->first) : std::nullopt;
            if (!lock || !sameHost(lock->host.toUtf8(), m_host)) return {};
            return paired(base + trace.document, base + entry, {"soffice.bin"}, text->second,
                          EditedFile::Trace::lockFile, EditedFile::Changes::unknown);
        }
        case Kind::kateSwap: {
            const auto data = readRegular(dirFd, entry, kateHeaderSize);
            if (!data || !isKateSwap(data->first)) return {};
            return paired(base + trace.document, base + entry, {"kate", "kwrite"}, data->second,
                          EditedFile::Trace::swapFile, EditedFile::Changes::unsaved);
        }
        }
        return {};
    }

    QList<EditedFile> swapTrace(int dirFd, const QByteArray& base, const QByteArray& entry) {
        const auto data = readRegular(dirFd, entry, swapHeaderSize);
        const auto header = data ? parseSwapHeader(data->first) : std::nullopt;
        if (!header) return {};
        const auto document = swapDocument(entry, header->fileName);
        if (!document || !sameHost(header->host, m_host) || !ownedSince(header->pid, data->second))
            return {};
        const bool vim = header->program == SwapHeader::Program::vim;
        return {{header->pid, QFile::decodeName(base + *document),
                 vim ? EditedFile::Trace::swapFile : EditedFile::Trace::lockFile,
                 QFile::decodeName(base + entry),
                 header->modified ? EditedFile::Changes::unsaved : EditedFile::Changes::none}};
    }

    // Whether pid is one of the user's running processes and started before the trace was
    // written at modified.
    bool ownedSince(int pid, qint64 modified) const {
        const auto it = m_processes.constFind(pid);
        return it != m_processes.cend() && startedBefore(*it, modified);
    }

    static bool startedBefore(const Process& process, qint64 modified) {
        return !process.started || modified + startSlack >= *process.started;
    }

    // A trace without a pid, given to the running programs of its editor that started before
    // it was written: to those that name the document on their command line or hold it or the
    // trace open, else to the only one when there is exactly one.
    QList<EditedFile> paired(const QByteArray& document, const QByteArray& trace,
                             const QList<QByteArrayView>& programs, qint64 modified,
                             EditedFile::Trace kind, EditedFile::Changes changes) const {
        QList<int> running, tied;
        for (const Process& process : m_processes) {
            if (!programs.contains(process.name) || !startedBefore(process, modified)) continue;
            running << process.pid;
            if (process.named.contains(document) || process.held.contains(document) ||
                process.held.contains(trace))
                tied << process.pid;
        }
        const QList<int>& pids = !tied.isEmpty() ? tied : running.size() == 1 ? running : tied;
        QList<EditedFile> found;
        for (const int pid : pids)
            found << EditedFile{pid, QFile::decodeName(document), kind, QFile::decodeName(trace),
                                changes};
        return found;
    }

    // At most limit bytes of a regular file in the folder, and its modification time (seconds
    // since the epoch). Not a link, nor a device or a pipe, whose opening could block or act.
    std::optional<std::pair<QByteArray, qint64>> readRegular(int dirFd, const QByteArray& name,
                                                             qsizetype limit) const {
        struct stat before, st;
        if (::fstatat(dirFd, name.constData(), &before, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(before.st_mode))
            return std::nullopt;
        const Fd file(::openat(dirFd, name.constData(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_ino != before.st_ino || st.st_dev != before.st_dev)
            return std::nullopt;
        QByteArray data(limit, Qt::Uninitialized);
        qsizetype used = 0;
        while (used < limit) {
            const ssize_t n = ::read(file.get(), data.data() + used, size_t(limit - used));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::nullopt;
            if (n == 0) break;
            used += n;
        }
        data.truncate(used);
        return std::pair(data, qint64(st.st_mtim.tv_sec));
    }

    // emacs' lock text: a link's target, never followed, or a regular file's content.
    std::optional<std::pair<QByteArray, qint64>> readLock(int dirFd, const QByteArray& name) const {
        struct stat st;
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
        if (S_ISREG(st.st_mode)) return readRegular(dirFd, name, emacsLockLimit);
        if (!S_ISLNK(st.st_mode)) return std::nullopt;
        QByteArray target(emacsLockLimit, Qt::Uninitialized);
        const ssize_t n =
            ::readlinkat(dirFd, name.constData(), target.data(), size_t(target.size()));
        if (n < 0 || n >= emacsLockLimit) return std::nullopt;
        target.truncate(n);
        return std::pair(target, qint64(st.st_mtim.tv_sec));
    }

    // One row for each process and document, the one whose trace tells most (a lock or swap
    // file before a command line), in the order of pid and path.
    static QList<EditedFile> settled(QList<EditedFile> found) {
        std::sort(found.begin(), found.end(), [](const EditedFile& a, const EditedFile& b) {
            return std::tuple(a.pid, a.path, -int(a.trace), a.tracePath) <
                   std::tuple(b.pid, b.path, -int(b.trace), b.tracePath);
        });
        const auto same = [](const EditedFile& a, const EditedFile& b) {
            return a.pid == b.pid && a.path == b.path;
        };
        found.erase(std::unique(found.begin(), found.end(), same), found.end());
        return found;
    }

    const QByteArray m_mount, m_prefix, m_procRoot, m_host;
    const long m_ticksPerSecond;
    const uid_t m_uid = ::getuid();
    const int m_ownPid = ::getpid();
    Fd m_mountFd;
    std::optional<qint64> m_bootTime;
    QHash<int, Process> m_processes;
    QHash<QByteArray, QList<int>> m_namers; // who names each path on its command line
    QHash<QByteArray, bool> m_regular;
    int m_entriesLeft = maxEntries;
    std::vector<char> m_buffer;
};

} // namespace

QList<EditedFile> editedFilesOn(const QString& mountPoint, const QString& procRoot,
                                const QStringList& alsoLookIn) {
    return Finder(mountPoint, procRoot).find(alsoLookIn);
}
