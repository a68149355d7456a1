#include "DriveWork.h"
#include "TarnwickController.h"
#include "Timing.h"
#include "Worker.h"
#include "platform/Platform.h"
#include "platform/Strings.h"

QCoro::Task<> TarnwickController::unmountDrive(WhenRefused whenRefused) {
    setPhase(Phase::working());
    setStatus(Strings::text("step.unmount"));
    // The whole disk, so every volume on it goes at once.
    const QString disk = m_container;
    const DiskUtility* utility = m_platform.disk.get();
    auto unmount = [utility, disk] { return utility->unmountDisk(disk); };
    DiskOutcome result = co_await onWorker(unmount);
    if (!result.succeeded && whenRefused == WhenRefused::showHolders) {
        // Who refused it is shown before anything is forced, the folders they sit in included.
        co_await refresh();
        const BlockerReport report = co_await scanDiskBlockers(disk);
        if (report.error) {
            // Not knowing who refused it is no reason to force it.
            failUnmount(Strings::format("error.unmountUnexplained", result.message, *report.error));
            co_return;
        }
        const QList<BlockerRow> rows = holderRows(report, false);
        if (!rows.isEmpty()) {
            co_await showBlockers(rows);
            co_return;
        }
    } else if (!result.succeeded) {
        setStatus(Strings::text("step.forceUnmount"));
        auto forceUnmount = [utility, disk] { return utility->forceUnmountDisk(disk); };
        result = co_await onWorker(forceUnmount);
    }
    co_await refresh();
    if (!result.succeeded) {
        failUnmount(Strings::format("error.unmount", result.message));
        co_return;
    }
    co_await waitForRelease();
    if (m_presence.isMounted()) {
        failUnmount(Strings::format("error.unmount",
                                    Strings::format("error.stillMounted", m_presence.mountPoint)));
        co_return;
    }
    if (m_presence.kind == DiskPresence::Kind::held) {
        awaitRelease();
        co_return;
    }
    co_await finishDetach();
}

void TarnwickController::awaitRelease() {
    // Detached but still in use: safe to remove only once the last holder lets go.
    m_awaitingRelease = true;
    setPhase(Phase::idle());
    setStatus(Strings::text("step.waitRelease"));
}

QCoro::Task<> TarnwickController::waitForRelease() {
    const auto start = m_platform.clock->now();
    while (m_presence.kind == DiskPresence::Kind::held &&
           m_platform.clock->now() - start < Timing::releaseGrace) {
        co_await m_platform.clock->sleep(Timing::pollInterval);
        co_await refresh();
    }
}

void TarnwickController::failUnmount(const QString& shown) {
    m_sleepAfterDetach = false;
    // The step that failed is over: only the failure is left to show.
    setStatus(QString());
    setPhase(Phase::failed(shown));
}

QCoro::Task<> TarnwickController::finishDetach() {
    TaskScope task(m_activeTasks);
    m_awaitingRelease = false;
    setPhase(Phase::idle());
    setStatus(Strings::text("step.done"));
    if (m_sleepAfterDetach) {
        m_sleepAfterDetach = false;
        setStatus(Strings::text("step.sleep"));
        co_await m_platform.clock->sleep(Timing::sleepDelay);
        auto sleepNow = [power = m_platform.power.get()] { power->sleepNow(); };
        co_await onWorker(sleepNow);
        co_return;
    }
    m_platform.notifier->notify(Strings::text("notify.safe.title"),
                                Strings::format("notify.safe.body", m_volumeName));
}

void TarnwickController::quitHolders() {
    if (m_presence.kind != DiskPresence::Kind::held || m_driveBusy) return;
    QList<AppToQuit> apps;
    QList<ProcessToStop> processes;
    splitRows(m_blockers, apps, processes);
    releaseHolders(apps, processes);
}

QCoro::Task<> TarnwickController::releaseHolders(QList<AppToQuit> apps,
                                                 QList<ProcessToStop> processes) {
    TaskScope task(m_activeTasks);
    DriveWork work(m_driveBusy);
    // The user asked for the drive to be let go: say when it is.
    m_awaitingRelease = false;
    setPhase(Phase::working());
    // A detached drive has no mount point: its documents cannot be reopened by path.
    co_await quitApplications(apps, QString());
    co_await stopPrograms(processes);
    co_await refresh();
    co_await waitForRelease();
    if (m_presence.kind == DiskPresence::Kind::held) {
        awaitRelease();
        co_return;
    }
    if (m_presence.kind == DiskPresence::Kind::unmounted) {
        co_await finishDetach();
        co_return;
    }
    setPhase(Phase::idle());
    setStatus(QString());
}
