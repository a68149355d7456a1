#include "DetachedStart.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Failure = DetachedStart::Failure;

struct Report {
    Failure::Step step;
    int error;
};

std::vector<char*> pointers(std::vector<QByteArray>& items) {
    std::vector<char*> out;
    for (QByteArray& item : items)
        out.push_back(item.data());
    out.push_back(nullptr);
    return out;
}

// From here on only async-signal-safe calls: the parent may have other threads.
void writeNumber(char* out, long n) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (count > 0)
        *out++ = digits[--count];
    *out = '\0';
}

[[noreturn]] void fail(int reportFd, Failure::Step step) {
    const Report report{step, errno};
    [[maybe_unused]] const ssize_t written = ::write(reportFd, &report, sizeof report);
    ::_exit(127);
}

[[noreturn]] void becomeProgram(const char* program, char** argv, char** envp, const char* folder,
                                char* pidDigits, int reportFd) {
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
        ::sigaction(s, &fallback, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (pidDigits) writeNumber(pidDigits, long(::getpid()));
    if (folder && ::chdir(folder) != 0) fail(reportFd, Failure::Step::folder);
    const int null = ::open("/dev/null", O_RDONLY);
    if (null > 0) {
        ::dup2(null, STDIN_FILENO);
        ::close(null);
    }
    // Whatever another thread of ours opened without close-on-exec stays ours.
    ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(program, argv, envp);
    fail(reportFd, Failure::Step::exec);
}

} // namespace

std::optional<Failure> DetachedStart::start(const Request& request) {
    const QByteArray program = request.program.toLocal8Bit();
    const QByteArray folder = request.folder.toLocal8Bit();
    std::vector<QByteArray> arguments, environment;
    for (const QString& a : request.arguments)
        arguments.push_back(a.toLocal8Bit());
    for (const QString& e : request.environment)
        environment.push_back(e.toLocal8Bit());
    // Room for the pid, written by the new process itself.
    const bool withPid = !request.ownPidVariable.isEmpty();
    if (withPid)
        environment.push_back(request.ownPidVariable.toLocal8Bit() + '=' + QByteArray(24, '\0'));
    char* pidDigits =
        withPid ? environment.back().data() + request.ownPidVariable.size() + 1 : nullptr;
    std::vector<char*> argv = pointers(arguments), envp = pointers(environment);

    // The report pipe closes unread when the exec succeeds: end of file means running.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return Failure{Failure::Step::prepare, errno};
    const pid_t middle = ::fork();
    if (middle < 0) {
        const int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return Failure{Failure::Step::prepare, error};
    }
    if (middle == 0) {
        // A middle process that leaves at once, so init adopts the program and reaps it.
        ::setsid();
        const pid_t child = ::fork();
        if (child < 0) fail(fds[1], Failure::Step::prepare);
        if (child > 0) ::_exit(0);
        becomeProgram(program.constData(), argv.data(), envp.data(),
                      folder.isEmpty() ? nullptr : folder.constData(), pidDigits, fds[1]);
    }
    ::close(fds[1]);
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    Report report{};
    ssize_t got;
    while ((got = ::read(fds[0], &report, sizeof report)) < 0 && errno == EINTR) {
    }
    ::close(fds[0]);
    if (got == ssize_t(sizeof report)) return Failure{report.step, report.error};
    return std::nullopt;
}
