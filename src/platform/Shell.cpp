#include "Shell.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

QString ShellResult::message() const {
    const QString& source = err.isEmpty() ? out : err;
    const QString trimmed = source.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("exit %1").arg(status) : trimmed;
}

namespace {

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
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    readEnd.fd = fds[0];
    writeEnd.fd = fds[1];
    return true;
}

ShellBytes launchFailure(const QString& executable, int error) {
    return {-1, QByteArray(),
            QStringLiteral("The program “%1” could not be started: %2 (errno %3)")
                .arg(executable, QString::fromLocal8Bit(std::strerror(error)))
                .arg(error)
                .toUtf8()};
}

// Reads both pipes to end of file at once, so a child that fills one pipe while we wait on the
// other never blocks.
void drain(int outFd, int errFd, QByteArray& out, QByteArray& err) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    QByteArray* sinks[2] = {&out, &err};
    constexpr qsizetype chunk = 65536;
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            QByteArray& sink = *sinks[i];
            // Read straight into the buffer, doubling it as it fills.
            const qsizetype size = sink.size();
            if (sink.capacity() - size < chunk) sink.reserve(std::max(2 * size, size + chunk));
            sink.resize(size + chunk);
            const ssize_t n = ::read(fds[i].fd, sink.data() + size, chunk);
            sink.resize(size + std::max<ssize_t>(n, 0));
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                fds[i].fd = -1; // negative descriptors are skipped by poll
                --open;
            }
        }
    }
}

} // namespace

ShellResult Shell::run(const QString& executable, const QStringList& arguments) {
    const ShellBytes bytes = runBytes(executable, arguments);
    // fromUtf8 puts U+FFFD in place of every invalid sequence.
    return {bytes.status, QString::fromUtf8(bytes.out), QString::fromUtf8(bytes.err)};
}

ShellBytes Shell::runBytes(const QString& executable, const QStringList& arguments) {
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

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outWrite.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.fd, STDERR_FILENO);
    // Nothing but the three standard streams reaches the child, whatever another thread of ours
    // opened without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with default signal handling whatever this process ignores or blocks.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const int spawnError =
        ::posix_spawn(&pid, path.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawnError != 0) return launchFailure(executable, spawnError);

    outWrite.close();
    errWrite.close();
    QByteArray out, err;
    drain(outRead.fd, errRead.fd, out, err);

    int waitStatus = 0;
    while (::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    const int status = WIFEXITED(waitStatus)     ? WEXITSTATUS(waitStatus)
                       : WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus)
                                                 : waitStatus;
    return {status, std::move(out), std::move(err)};
}
