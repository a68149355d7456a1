#include "DaemonActivity.h"

QCoro::Task<QHash<int, double>> cpuSharesNow(QList<int> pids, const ProcessCpu& cpu, Clock& clock,
                                             Clock::Duration window) {
    using Seconds = std::chrono::duration<double>;
    QHash<int, std::chrono::nanoseconds> before;
    for (int pid : pids)
        if (const auto used = cpu.cpuTime(pid)) before.insert(pid, *used);
    QHash<int, double> shares;
    if (before.isEmpty()) co_return shares;
    const Clock::TimePoint start = clock.now();
    co_await clock.sleep(window);
    const Seconds elapsed = clock.now() - start;
    if (elapsed.count() <= 0) co_return shares;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const auto after = cpu.cpuTime(it.key());
        // Gone meanwhile, or its identifier already taken by a new process.
        if (!after || *after < it.value()) continue;
        shares.insert(it.key(), 100.0 * Seconds(*after - it.value()) / elapsed);
    }
    co_return shares;
}

namespace {

// Told busy from idle by their CPU share; a desktop helper is stopped whatever it does.
bool isBuildDaemon(const Blocker& b) {
    return b.kind == Blocker::Kind::idleDaemon || b.kind == Blocker::Kind::busyDaemon;
}

} // namespace

void judgeDaemonsNow(BlockerReport& report, const QHash<int, double>& sharesNow) {
    for (Blocker& b : report.blockers) {
        const auto share = sharesNow.constFind(b.pid);
        if (!isBuildDaemon(b) || share == sharesNow.constEnd()) continue;
        b.kind = *share >= busyDaemonCpu ? Blocker::Kind::busyDaemon : Blocker::Kind::idleDaemon;
    }
}

QCoro::Task<BlockerReport> classifyScanNow(VolumeScan scan, Workspace& workspace,
                                           const ProcessCpu& cpu, Clock& clock) {
    BlockerReport report = classifyScan(scan, workspace);
    QList<int> daemons;
    for (const Blocker& b : std::as_const(report.blockers))
        if (isBuildDaemon(b)) daemons << b.pid;
    if (daemons.isEmpty()) co_return report;
    const QHash<int, double> shares = co_await cpuSharesNow(daemons, cpu, clock, daemonCpuWindow);
    judgeDaemonsNow(report, shares);
    co_return report;
}
