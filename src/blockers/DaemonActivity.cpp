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

void judgeDaemonsNow(BlockerReport& report, const QList<Holder>& holders,
                     const QHash<int, double>& sharesNow) {
    QHash<int, BlockerReport::Daemon> daemons;
    QSet<int> busyBefore;
    for (const auto& daemon : std::as_const(report.daemons))
        daemons.insert(daemon.pid, daemon);
    for (const auto& daemon : std::as_const(report.busyDaemons)) {
        daemons.insert(daemon.pid, daemon);
        busyBefore.insert(daemon.pid);
    }
    report.daemons.clear();
    report.busyDaemons.clear();
    for (const Holder& holder : holders) {
        const auto daemon = daemons.constFind(holder.pid);
        if (daemon == daemons.constEnd()) continue;
        const auto share = sharesNow.constFind(holder.pid);
        const bool busy =
            !daemon->anyTime && (share == sharesNow.constEnd() ? busyBefore.contains(holder.pid)
                                                               : *share >= busyDaemonCpu);
        (busy ? report.busyDaemons : report.daemons) << *daemon;
    }
}

QCoro::Task<BlockerReport> classifyScanNow(VolumeScan scan, Workspace& workspace,
                                           const ProcessCpu& cpu, Clock& clock) {
    BlockerReport report = classifyScan(scan, workspace);
    QList<int> daemons;
    for (const auto* list : {&report.daemons, &report.busyDaemons})
        for (const auto& daemon : *list)
            if (!daemon.anyTime) daemons << daemon.pid;
    if (daemons.isEmpty()) co_return report;
    const QHash<int, double> shares = co_await cpuSharesNow(daemons, cpu, clock, daemonCpuWindow);
    judgeDaemonsNow(report, scan.holders, shares);
    co_return report;
}
