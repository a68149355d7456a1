/*
 * Measures the CPU use of processes over a short window and sorts a report's build daemons into
 * idle and busy by it. classifyScanNow drives the work: it classifies the scan, gathers a starting
 * reading for each build daemon, lets cpuSharesSince wait out the window and hands the shares to
 * judgeDaemonsNow. A starting reading already in the scan's tableReadings shortens that wait.
 */
#include "DaemonActivity.h"

QCoro::Task<QHash<int, double>> cpuSharesNow(QList<int> pids, const ProcessCpu& cpu, Clock& clock,
                                             Clock::Duration window) {
    return cpuSharesSince(cpuReadings(pids, cpu, clock), cpu, clock, window);
}

QCoro::Task<QHash<int, double>> cpuSharesSince(CpuReadings before, const ProcessCpu& cpu,
                                               Clock& clock, Clock::Duration window) {
    using Seconds = std::chrono::duration<double>;
    QHash<int, double> shares;
    if (before.isEmpty()) co_return shares;
    Clock::TimePoint latest = before.cbegin()->at;
    for (const CpuReading& reading : std::as_const(before))
        latest = std::max(latest, reading.at);
    // With a 500 ms window and a latest reading 200 ms old, 300 ms are left to wait; at 600 ms old
    // the result is negative and nothing is awaited.
    const auto left = std::chrono::ceil<Clock::Duration>(latest + window - clock.now());
    if (left > Clock::Duration::zero()) co_await clock.sleep(left);
    const Clock::TimePoint end = clock.now();
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const Seconds elapsed = end - it->at;
        const auto after = cpu.cpuTime(it.key());
        // Gone meanwhile, or its identifier already taken by a new process.
        if (elapsed.count() <= 0 || !after || *after < it->used) continue;
        // 50 ms used over 500 ms gives 10.0, which already counts as busy. Threads on several CPUs
        // can take a share above 100.
        shares.insert(it.key(), 100.0 * Seconds(*after - it->used) / elapsed);
    }
    co_return shares;
}

TableReader buildDaemonCpu(const ProcessCpu& cpu, const Clock& clock) {
    // Both objects are captured by reference, so they must outlive the returned reader.
    return [&cpu, &clock](const ProcessTable& table) {
        QList<int> daemons;
        for (auto it = table.cbegin(); it != table.cend(); ++it)
            if (buildDaemonOf(it->command)) daemons << it.key();
        return cpuReadings(daemons, cpu, clock);
    };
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

// The scan is held by value in the coroutine and survives the wait; cpu and clock are references
// and must outlive the task.
QCoro::Task<BlockerReport> classifyScanNow(VolumeScan scan, Workspace& workspace,
                                           const ProcessCpu& cpu, Clock& clock) {
    BlockerReport report = classifyScan(scan, workspace);
    QList<int> daemons;
    for (const Blocker& b : std::as_const(report.blockers))
        if (isBuildDaemon(b)) daemons << b.pid;
    if (daemons.isEmpty()) co_return report;
    // The scan's readings where it took them; the others (a daemon the table did not list) now.
    CpuReadings before;
    QList<int> unread;
    for (int pid : std::as_const(daemons)) {
        const auto reading = scan.tableReadings.constFind(pid);
        if (reading != scan.tableReadings.constEnd())
            before.insert(pid, *reading);
        else
            unread << pid;
    }
    // A single fresh reading brings back the full wait for all daemons, because the window counts
    // from the latest one.
    before.insert(cpuReadings(unread, cpu, clock));
    const QHash<int, double> shares =
        co_await cpuSharesSince(std::move(before), cpu, clock, daemonCpuWindow);
    judgeDaemonsNow(report, shares);
    co_return report;
}
