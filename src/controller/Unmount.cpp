#include "DriveWork.h"
#include "TarnwickController.h"
#include "Timing.h"
#include "platform/Platform.h"
#include "platform/Strings.h"

#include <QLocale>
#include <utility>

QCoro::Task<> TarnwickController::unmountDrive(WhenRefused whenRefused) {
    setPhase(Phase::working());
    // The whole disk, so every volume on it goes at once.
    const QString disk = m_container;
    // Written out first, with its progress shown, so the unmount has little left to write and
    // its time limit means what it says.
    if (!co_await flushDrive(disk)) co_return;
    setStatus(Strings::text("step.unmount"));
    std::optional<DiskOutcome> answered = co_await unmountAnswered(disk);
    if (!answered) co_return;
    DiskOutcome result = *answered;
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
        result = co_await m_platform.disk->forceUnmountDisk(disk);
    }
    co_await refresh();
    if (!result.succeeded) {
        failUnmount(Strings::format("error.unmount", result.message));
        co_return;
    }
    // Detached: what still holds it is asked afresh, should the user ask it to let go.
    m_askedToQuit.clear();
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

QCoro::Task<std::optional<DiskOutcome>> TarnwickController::unmountAnswered(QString disk) {
    const DiskOutcome result = co_await m_platform.disk->unmountDisk(disk);
    if (result.succeeded || result.why != DiskFailure::noReply) co_return result;
    // The service did not answer in time: no refusal, so nobody is blamed and nothing forced.
    co_await refresh();
    // It finished meanwhile after all.
    if (!m_presence.isMounted() && m_presence.kind != DiskPresence::Kind::absent)
        co_return DiskOutcome::success();
    failUnmount(Strings::format("error.unmountNoReply", result.message));
    co_return std::nullopt;
}

namespace {

QString bytesText(quint64 bytes) {
    return QLocale().formattedDataSize(qint64(bytes), 1, QLocale::DataSizeSIFormat);
}

QString durationText(std::chrono::seconds left) {
    if (left.count() < 90) return Strings::format("time.seconds", QString::number(left.count()));
    return Strings::format("time.minutes", QString::number((left.count() + 30) / 60));
}

// "Writing … 120 MB written, 4.0 MB/s, at most 300 MB left, about 75 s": the rate and what
// is left once the rate has been watched long enough to mean something; what is left is a
// bound, never a measure.
QString writingText(const WriteProgress::Progress& p, bool rateKnown) {
    QString text = Strings::format("step.writing", bytesText(p.bytesWritten));
    if (!rateKnown) return text;
    if (p.bytesPerSecond)
        text += Strings::format("step.writingRate", bytesText(quint64(*p.bytesPerSecond)),
                                bytesText(p.bytesLeftAtMost));
    if (p.timeLeft && p.timeLeft->count() > 0)
        text += Strings::format("step.writingTime", durationText(*p.timeLeft));
    return text;
}

// One interval between looks at the flush, or less when the flush ends or is cancelled sooner.
QCoro::Task<> flushLookInterval(QFuture<QStringList> flushing, Clock& clock,
                                const bool& cancelled) {
    const auto start = clock.now();
    while (!flushing.isFinished() && !cancelled &&
           clock.now() - start < Timing::writeProgressInterval)
        co_await clock.sleep(Timing::flushEndCheck);
}

} // namespace

QCoro::Task<bool> TarnwickController::flushDrive(QString disk) {
    const DiskWrites* writes = m_platform.writes.get();
    QFuture<QStringList> flushing = writes->flush(disk);
    m_flush = {.underWay = true};
    const std::optional<WriteProgress::Sample> first = writes->sample(disk);
    std::optional<WriteProgress::Sample> previous = first;
    WriteProgress::Progress progress;
    const auto start = m_platform.clock->now();
    // Quiet while there is nothing much to write: the first look comes after one interval.
    while (!flushing.isFinished() && !m_flush.cancelled) {
        co_await flushLookInterval(flushing, *m_platform.clock, m_flush.cancelled);
        if (flushing.isFinished() || m_flush.cancelled) break;
        if (const auto now = writes->sample(disk); now && first && previous) {
            progress = WriteProgress::next(progress, *first, *previous, *now);
            previous = now;
        }
        setWriting(progress);
        setStatus(writingText(progress, m_platform.clock->now() - start >= Timing::rateWatched));
    }
    const bool cancelled = std::exchange(m_flush, {}).cancelled;
    if (m_writing) setWriting(std::nullopt);
    if (!cancelled) co_return true;
    // The data goes on being written by itself; the drive stays mounted, nothing is lost.
    endRun();
    setPhase(Phase::idle());
    setStatus(Strings::text("step.writeCancelled"));
    co_return false;
}

void TarnwickController::watchWrites() {
    if (!m_presence.isMounted() || m_container.isEmpty()) {
        m_writesSince.reset();
        m_writesLast.reset();
        return;
    }
    const std::optional<WriteProgress::Sample> now = m_platform.writes->sample(m_container);
    if (!now) return;
    // What the disk wrote since the last look, counted as a flush's progress is.
    const auto sinceLast = [&] {
        return WriteProgress::next({}, *m_writesLast, *m_writesLast, *now);
    };
    const bool busy =
        m_writesLast && (sinceLast().bytesWritten >= quint64(Timing::backgroundWriteBytes) ||
                         now->writesInFlight > 0);
    if (busy) {
        if (!m_writesSince) m_writesSince = m_writesLast;
        setWriting(WriteProgress::next(m_writing.value_or(WriteProgress::Progress{}),
                                       *m_writesSince, *m_writesLast, *now));
    } else if (m_writing) {
        // The copy is over and the kernel has caught up with it.
        m_writesSince.reset();
        setWriting(std::nullopt);
        setStatus(Strings::text("step.dataWritten"));
    }
    m_writesLast = now;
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
    endRun();
    // The step that failed is over: only the failure is left to show.
    setStatus(QString());
    setPhase(Phase::failed(shown));
}

QCoro::Task<> TarnwickController::powerOff() {
    setStatus(Strings::text("step.powerOff"));
    m_powerOffOutcome = co_await m_platform.disk->powerOffDisk(m_container);
    // A drive powered off is gone until it is plugged in again: nothing to mount again.
    co_await refresh();
}

QCoro::Task<> TarnwickController::finishDetach() {
    m_awaitingRelease = false;
    m_powerOffOutcome.reset();
    // Only after the release proof, so the service's refusal is no reason to doubt it.
    if (m_run.powerOff) co_await powerOff();
    setPhase(Phase::idle());
    if (!m_powerOffOutcome)
        setStatus(Strings::text("step.done"));
    else if (m_powerOffOutcome->succeeded)
        setStatus(Strings::text("step.poweredOff"));
    else
        setStatus(Strings::format("step.notPoweredOff", m_powerOffOutcome->message));
    if (m_run.sleepAfter) {
        endRun();
        const QString done = m_status;
        setStatus(Strings::text("step.sleep"));
        co_await m_platform.clock->sleep(Timing::sleepDelay);
        const std::optional<QString> refused = co_await m_platform.power->sleepNow();
        if (!refused) {
            // Asleep or on the way: on waking, the window says how the detach ended.
            setStatus(done);
            co_return;
        }
        // Still awake: say why, and tell the user the drive can go, as without sleep.
        setStatus(Strings::format("step.sleepFailed", *refused));
    }
    if (m_run.notify)
        m_platform.notifier->notify(Strings::text("notify.safe.title"),
                                    Strings::format("notify.safe.body", m_volumeName));
}

void TarnwickController::quitHolders() {
    if (m_presence.kind != DiskPresence::Kind::held || m_driveBusy) return;
    QList<AppToQuit> apps;
    QList<ProcessToStop> processes;
    splitRows(m_blockers, apps, processes);
    m_tasks.start(releaseHolders(apps, processes));
}

QCoro::Task<> TarnwickController::releaseHolders(QList<AppToQuit> apps,
                                                 QList<ProcessToStop> processes) {
    DriveWork work(m_driveBusy);
    // The user asked for the drive to be let go: say when it is.
    m_awaitingRelease = false;
    setPhase(Phase::working());
    // A detached drive has no mount point: its documents cannot be reopened by path.
    co_await quitApplications(apps, QString());
    if (!m_quitWait.cancelled) co_await stopPrograms(processes);
    // Cancelled: it only stops waiting; the drive is detached already and is watched as before.
    m_quitWait.cancelled = false;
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
