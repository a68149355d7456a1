#include "LibprocProcesses.h"

#include <cerrno>
#include <libproc.h>
#include <mach/mach_time.h>
#include <optional>
#include <signal.h>
#include <sys/proc.h>
#include <sys/proc_info.h>
#include <sys/resource.h>

namespace {

std::optional<proc_bsdinfo> bsdInfo(int pid) {
    proc_bsdinfo info{};
    const int size = int(PROC_PIDTBSDINFO_SIZE);
    if (pid <= 0 || proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &info, size) != size)
        return std::nullopt;
    return info;
}

// Microseconds since the epoch at which the process started; 0 when it cannot be read.
quint64 startTime(const std::optional<proc_bsdinfo>& info) {
    if (!info) return 0;
    return quint64(info->pbi_start_tvsec) * 1000000 + quint64(info->pbi_start_tvusec);
}

// Sends sig to the pinned process and to no other; an ended process that its parent has not
// collected yet counts as gone. A short window is left between the check and the signal.
bool signal(const PinnedProcess& process, int sig) {
    if (process.pid <= 0 || process.started == 0) return false;
    const auto info = bsdInfo(process.pid);
    if (startTime(info) != process.started || info->pbi_status == SZOMB) return false;
    return ::kill(process.pid, sig) == 0;
}

// The kernel counts CPU time in Mach time units, which are nanoseconds only on Intel.
std::chrono::nanoseconds fromMachTime(quint64 ticks) {
    static const mach_timebase_info_data_t base = [] {
        mach_timebase_info_data_t value{};
        mach_timebase_info(&value);
        return value;
    }();
    if (base.denom == 0) return std::chrono::nanoseconds(ticks);
    const quint64 whole = ticks / base.denom, rest = ticks % base.denom;
    return std::chrono::nanoseconds(whole * base.numer + rest * base.numer / base.denom);
}

} // namespace

PinnedProcess Libproc::pin(int pid) {
    return {pid, startTime(bsdInfo(pid)), nullptr};
}

bool Libproc::hasEnded(const PinnedProcess& process) {
    if (process.pid <= 0 || process.started == 0) return true;
    if (const auto info = bsdInfo(process.pid))
        return startTime(info) != process.started || info->pbi_status == SZOMB;
    // Unreadable: either there is no such process, or it is not ours to look into.
    return ::kill(process.pid, 0) != 0 && errno == ESRCH;
}

PinnedProcess LibprocProcessSignals::pin(int pid) const {
    return Libproc::pin(pid);
}

void LibprocProcessSignals::terminate(const PinnedProcess& process) {
    signal(process, SIGTERM);
}

bool LibprocProcessSignals::isRunning(const PinnedProcess& process) const {
    return signal(process, 0);
}

std::optional<std::chrono::nanoseconds> LibprocCpu::cpuTime(int pid) const {
    struct rusage_info_v2 usage {};
    if (pid <= 0 ||
        proc_pid_rusage(pid, RUSAGE_INFO_V2, reinterpret_cast<rusage_info_t*>(&usage)) != 0)
        return std::nullopt;
    return fromMachTime(usage.ri_user_time + usage.ri_system_time);
}
