#include "PinnedProcesses.h"

#include "ProcCopyProgress.h"
#include "ProcStat.h"

#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A descriptor that follows one process and is never handed to another one.
class PidFd final : public ProcessHandle {
  public:
    explicit PidFd(int fd) : fd(fd) {}
    ~PidFd() override { ::close(fd); }
    const int fd;
};

int pidfdOf(const PinnedProcess& process) {
    const auto* pidfd = dynamic_cast<const PidFd*>(process.handle.get());
    return pidfd ? pidfd->fd : -1;
}

// A pidfd turns readable once its process has exited, whether or not it was reaped.
bool hasExited(int pidfd) {
    pollfd p{pidfd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

} // namespace

PinnedProcess PinnedProcesses::pin(int pid) {
    const quint64 started = ProcStat::startTime(pid);
    if (started == 0) return {pid, 0, nullptr};
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        // Gone meanwhile, or a kernel without pidfds: then the start time tells it apart.
        return {pid, errno == ESRCH ? 0 : started, nullptr};
    }
    auto handle = std::make_shared<const PidFd>(fd);
    // The pid may have gone to a new process between reading the start time and opening it.
    if (ProcStat::startTime(pid) != started) return {pid, 0, nullptr};
    return {pid, started, std::move(handle)};
}

bool PinnedProcesses::signal(const PinnedProcess& process, int sig) {
    if (process.pid <= 0 || process.started == 0) return false;
    if (const int fd = pidfdOf(process); fd >= 0)
        return ::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0) == 0;
    // Without a pidfd, a short window is left between this check and the signal.
    return ProcStat::startTime(process.pid) == process.started && ::kill(process.pid, sig) == 0;
}

bool PinnedProcesses::isRunning(const PinnedProcess& process) {
    if (const int fd = pidfdOf(process); fd >= 0 && hasExited(fd)) return false;
    return signal(process, 0);
}

void LinuxProcessSignals::terminate(const PinnedProcess& process) {
    PinnedProcesses::signal(process, SIGTERM);
}

std::optional<QString> LinuxProcessSignals::folderOf(const PinnedProcess& process) const {
    const QString folder =
        QFileInfo(QStringLiteral("/proc/%1/cwd").arg(process.pid)).symLinkTarget();
    // Read before the check, so the folder is that very process's.
    if (folder.isEmpty() || !PinnedProcesses::isRunning(process)) return std::nullopt;
    return folder;
}

std::optional<CopyProgress> LinuxProcessSignals::copyProgress(const PinnedProcess& process,
                                                              const QString& file) const {
    auto progress = ProcCopyProgress::of(process.pid, file);
    // Read before the check, so the descriptors are that very process's.
    if (!progress || !PinnedProcesses::isRunning(process)) return std::nullopt;
    return progress;
}
