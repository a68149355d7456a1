#include "Shell.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>
#ifdef __linux__
#include <sys/syscall.h>
#endif

extern char** environ;

// TARNWICK_HAVE_PIPE2, TARNWICK_HAVE_SPAWN_CLOSEFROM and TARNWICK_HAVE_SPAWN_CLOEXEC_DEFAULT come
// from the build, which finds out whether the C library has them; without them the portable forms
// below stand in.

QString ShellResult::message() const {
    if (!failure.isEmpty()) return failure;
    const QString& source = err.isEmpty() ? out : err;
    const QString trimmed = source.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("exit %1").arg(status) : trimmed;
}

namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long a killed child may take to die before it is left to a thread that waits for it: one
// stuck in an uninterruptible kernel call dies only when that call returns.
constexpr auto killGrace = 500ms;

struct Fd {
    int fd = -1;
    Fd() = default;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

bool makePipe(Fd& readEnd, Fd& writeEnd) {
    int fds[2];
#if TARNWICK_HAVE_PIPE2
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
#else
    // A child another thread spawns in between may inherit these two; ours never do, since the
    // portable spawn closes every descriptor past the standard three.
    if (::pipe(fds) != 0) return false;
    for (int fd : fds)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#endif
    readEnd.fd = fds[0];
    writeEnd.fd = fds[1];
    return true;
}

// The children running now. A child stays listed until just before it is reaped, so its pid
// (and the process group it leads) cannot have been reused by anyone a kill here reaches.
class Children {
  public:
    // Lists a child; when the process is ending it is killed at once.
    void enroll(pid_t pid) {
        const std::lock_guard lock(m_mutex);
        m_stopped[pid] = m_ending;
        if (m_ending) ::kill(-pid, SIGKILL);
    }
    // Takes a child off the list; true when terminateAll killed it.
    bool leave(pid_t pid) {
        const std::lock_guard lock(m_mutex);
        const auto it = m_stopped.find(pid);
        const bool stopped = it != m_stopped.end() && it->second;
        if (it != m_stopped.end()) m_stopped.erase(it);
        return stopped;
    }
    void terminateAll() {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
        for (auto& [pid, stopped] : m_stopped) {
            stopped = true;
            ::kill(-pid, SIGKILL);
        }
    }

  private:
    std::mutex m_mutex;
    std::unordered_map<pid_t, bool> m_stopped;
    bool m_ending = false;
};

Children& children() {
    static Children list;
    return list;
}

// Milliseconds until a moment, rounded up, for poll.
int millisecondsUntil(SteadyClock::time_point until) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - SteadyClock::now()).count();
    return int(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

QString seconds(std::chrono::milliseconds duration) {
    return QString::number(double(duration.count()) / 1000.0);
}

QString byteSize(qsizetype bytes) {
    constexpr qsizetype mebibyte = qsizetype(1) << 20;
    return bytes % mebibyte == 0 ? QStringLiteral("%1 MiB").arg(bytes / mebibyte)
                                 : QStringLiteral("%1 bytes").arg(bytes);
}

ShellBytes launchFailure(const QString& executable, int error) {
    return {-1, QByteArray(), QByteArray(), ShellEnd::notStarted,
            QStringLiteral("The program “%1” could not be started: %2 (errno %3)")
                .arg(executable, QString::fromLocal8Bit(std::strerror(error)))
                .arg(error)};
}

enum class Drained { complete, timedOut, tooLarge };

// Reads both pipes to end of file at once, so a child that fills one pipe while we wait on the
// other never blocks; stops early at the deadline or when a stream passes maxBytes.
Drained drain(int outFd, int errFd, QByteArray& out, QByteArray& err,
              SteadyClock::time_point deadline, qsizetype maxBytes) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    QByteArray* sinks[2] = {&out, &err};
    constexpr qsizetype chunk = 65536;
    int open = 2;
    while (open > 0) {
        const int ready = ::poll(fds, 2, millisecondsUntil(deadline));
        if (ready == 0) return Drained::timedOut;
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            QByteArray& sink = *sinks[i];
            // Read straight into the buffer, doubling it as it fills, never far past the cap.
            const qsizetype size = sink.size();
            if (sink.capacity() - size < chunk)
                sink.reserve(std::min(std::max(2 * size, size + chunk), maxBytes + chunk));
            sink.resize(size + chunk);
            const ssize_t n = ::read(fds[i].fd, sink.data() + size, chunk);
            sink.resize(size + std::max<ssize_t>(n, 0));
            if (sink.size() > maxBytes) {
                sink.truncate(maxBytes);
                return Drained::tooLarge;
            }
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                fds[i].fd = -1; // negative descriptors are skipped by poll
                --open;
            }
        }
    }
    return Drained::complete;
}

// Waits until the child has ended (without reaping it) or the moment has come; true when it has
// ended.
bool awaitExit(pid_t pid, int pidfd, SteadyClock::time_point until) {
    if (pidfd >= 0) {
        pollfd fd{pidfd, POLLIN, 0};
        for (;;) {
            const int ready = ::poll(&fd, 1, millisecondsUntil(until));
            if (ready >= 0) return ready > 0;
            if (errno != EINTR) break;
        }
    }
    // Without a process descriptor: look in growing steps.
    std::chrono::microseconds step = 100us;
    for (;;) {
        siginfo_t info{};
        const int looked = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (looked != 0 && errno != EINTR) return true; // nothing left to wait for
        if (looked == 0 && info.si_pid != 0) return true;
        const auto now = SteadyClock::now();
        if (now >= until) return false;
        std::this_thread::sleep_for(std::min<SteadyClock::duration>(step, until - now));
        step = std::min<std::chrono::microseconds>(2 * step, 10ms);
    }
}

int reap(pid_t pid) {
    int waitStatus = 0;
    while (::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    return waitStatus;
}

#if TARNWICK_HAVE_SPAWN_CLOSEFROM || TARNWICK_HAVE_SPAWN_CLOEXEC_DEFAULT

// Starts the child with its output streams on the pipes, default signal handling, no blocked
// signal and a process group of its own; 0 or the reason it could not start.
int spawnChild(pid_t* pid, const char* path, char* const argv[], int outFd, int errFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    // Nothing but the three standard streams reaches the child, whatever another thread of ours
    // opened without close-on-exec.
#if TARNWICK_HAVE_SPAWN_CLOSEFROM
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const short closeTheRest = 0;
#else
    // Apple's form: what no action names is closed, so standard input is named as well.
    posix_spawn_file_actions_addinherit_np(&actions, STDIN_FILENO);
    const short closeTheRest = POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with default signal handling whatever this process ignores or blocks.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    // A process group of its own, so one kill ends whatever it started as well.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETPGROUP | closeTheRest);

    const int error = ::posix_spawn(pid, path, &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error;
}

#else

// Puts a descriptor on a standard stream's number, keeping it open across exec.
void moveTo(int fd, int target) {
    if (fd == target)
        ::fcntl(fd, F_SETFD, 0);
    else
        ::dup2(fd, target);
}

// The child's side between fork and exec: async-signal-safe calls only. Whatever fails before
// exec is written to report as an errno.
[[noreturn]] void becomeChild(const char* path, char* const argv[], int outFd, int errFd,
                              int report, int descriptorLimit) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &standard, nullptr); // fails harmlessly for those that cannot change
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setpgid(0, 0);
    moveTo(outFd, STDOUT_FILENO);
    moveTo(errFd, STDERR_FILENO);
    // Without a close-from action the rest is closed one by one.
    for (int fd = 3; fd < descriptorLimit; ++fd)
        if (fd != report) ::close(fd);
    ::execve(path, argv, environ);
    const int error = errno;
    while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// One more than the highest descriptor this process can have open.
int descriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > rlim_t(INT_MAX))
        return int(std::max<long>(::sysconf(_SC_OPEN_MAX), 1024));
    return int(limit.rlim_cur);
}

// The same start as posix_spawn with a close-from action gives, through fork and exec where the
// C library has neither that action nor a flag that closes the rest.
int spawnChild(pid_t* pid, const char* path, char* const argv[], int outFd, int errFd) {
    Fd reportRead, reportWrite;
    if (!makePipe(reportRead, reportWrite)) return errno;
    const int limit = descriptorLimit();
    const pid_t child = ::fork();
    if (child < 0) return errno;
    if (child == 0) becomeChild(path, argv, outFd, errFd, reportWrite.fd, limit);
    // Also here, so that a kill of the group cannot come before the child has made it.
    ::setpgid(child, child);
    reportWrite.close();
    // End of file: exec closed the report pipe, the program runs. Else it says why not.
    int error = 0;
    ssize_t n;
    while ((n = ::read(reportRead.fd, &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (n == ssize_t(sizeof error)) {
        reap(child);
        return error;
    }
    *pid = child;
    return 0;
}

#endif

} // namespace

ShellResult Shell::run(const QString& executable, const QStringList& arguments,
                       ShellLimits limits) {
    ShellBytes bytes = runBytes(executable, arguments, limits);
    // fromUtf8 puts U+FFFD in place of every invalid sequence.
    return {bytes.status, QString::fromUtf8(bytes.out), QString::fromUtf8(bytes.err), bytes.end,
            std::move(bytes.failure)};
}

ShellBytes Shell::runBytes(const QString& executable, const QStringList& arguments,
                           ShellLimits limits) {
    const SteadyClock::time_point deadline = SteadyClock::now() + limits.deadline;
    const QByteArray path = executable.toLocal8Bit();
    std::vector<QByteArray> encoded;
    encoded.reserve(arguments.size() + 1);
    encoded.push_back(path);
    for (const QString& a : arguments)
        encoded.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : encoded)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    Fd outRead, outWrite, errRead, errWrite;
    if (!makePipe(outRead, outWrite) || !makePipe(errRead, errWrite))
        return launchFailure(executable, errno);

    pid_t pid = -1;
    const int spawnError =
        spawnChild(&pid, path.constData(), argv.data(), outWrite.fd, errWrite.fd);
    if (spawnError != 0) return launchFailure(executable, spawnError);
    children().enroll(pid);
    Fd pidfd;
#ifdef SYS_pidfd_open
    // Through syscall: glibc 2.36 declares pidfd_open without C linkage. -1 where the kernel has
    // none; awaitExit copes.
    pidfd.fd = int(::syscall(SYS_pidfd_open, pid, 0));
#endif

    outWrite.close();
    errWrite.close();
    ShellBytes result;
    const Drained drained =
        drain(outRead.fd, errRead.fd, result.out, result.err, deadline, limits.maxBytes);
    const bool inTime = drained == Drained::complete && awaitExit(pid, pidfd.fd, deadline);
    bool ended = inTime;
    if (!inTime) {
        ::kill(-pid, SIGKILL);
        ended = awaitExit(pid, pidfd.fd, SteadyClock::now() + killGrace);
    }
    const bool stopped = children().leave(pid);
    int waitStatus = 0;
    if (ended)
        waitStatus = reap(pid);
    else
        std::thread(reap, pid).detach(); // it dies when its kernel call returns

    if (stopped) {
        result.end = ShellEnd::stopped;
        result.failure = QStringLiteral("“%1” was stopped: Tarnwick is quitting").arg(executable);
    } else if (drained == Drained::tooLarge) {
        result.end = ShellEnd::tooLarge;
        result.failure = QStringLiteral("“%1” wrote more than %2 and was stopped")
                             .arg(executable, byteSize(limits.maxBytes));
    } else if (!inTime) {
        result.end = ShellEnd::timedOut;
        result.failure = QStringLiteral("“%1” did not answer within %2 s")
                             .arg(executable, seconds(limits.deadline));
    } else if (WIFSIGNALED(waitStatus)) {
        result.end = ShellEnd::signalled;
        result.status = WTERMSIG(waitStatus);
        return result;
    } else {
        result.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : waitStatus;
        return result;
    }
    result.status = -1;
    return result;
}

void Shell::terminateAll() {
    children().terminateAll();
}
