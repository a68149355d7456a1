#include "DriveWork.h"
#include "ReopenFiles.h"
#include "TarnwickController.h"
#include "Timing.h"
#include "blockers/DaemonActivity.h"
#include "blockers/ScanTasks.h"
#include "blockers/UnsavedWork.h"
#include "platform/Platform.h"
#include "platform/Strings.h"

#include <QFileInfo>

namespace {

QString nameOf(const AppRef& app) {
    return app->localizedName().value_or(QStringLiteral("?"));
}

using AppToQuit = TarnwickController::AppToQuit;

// The first of the applications still running, or none.
AppRef firstRunning(const QList<AppToQuit>& apps) {
    for (const AppToQuit& quit : apps)
        if (!quit.app->isTerminated()) return quit.app;
    return nullptr;
}

// What an application's row says instead of what it holds, if anything: app is kept while it
// is asked.
QCoro::Task<std::optional<QString>> applicationDetail(AppRef app, bool askedAndStillThere) {
    using OpenQuestion = RunningApplication::OpenQuestion;
    const OpenQuestion question = app->openQuestion();
    if (askedAndStillThere) {
        // Asking the user something, unless it shows nothing or the request could not reach it.
        bool asking = question == OpenQuestion::open;
        if (question == OpenQuestion::cannotTell) asking = co_await app->quitsPolitely();
        co_return Strings::text(asking ? "detail.answerThere" : "detail.didNotQuit");
    }
    // Said before anything is asked: it is not asked until the question is answered.
    if (question == OpenQuestion::open) co_return Strings::text("detail.questionOpen");
    // Applications are never signalled: one that cannot be asked is the user's to close.
    const bool polite = co_await app->quitsPolitely();
    if (!polite) co_return Strings::text("detail.cannotAsk");
    co_return std::nullopt;
}

} // namespace

void TarnwickController::detach(bool sleepAfter) {
    if (!m_presence.isMounted() || m_phase.is(Phase::Kind::working) || m_driveBusy) return;
    m_tasks.start(detachDrive({.powerOff = m_powerOffAfterDetach, .sleepAfter = sleepAfter}));
}

QCoro::Task<> TarnwickController::detachDrive(DetachOptions options, bool force) {
    setRun(options);
    m_unsavedShown.clear();
    m_unsavedPassed.clear();
    if (force) {
        setPhase(Phase::working());
        co_await forcedUnmount();
    } else {
        co_await runDetach(m_presence.mountPoint, {}, {});
    }
}

void TarnwickController::endRun() {
    // The power-off setting goes on applying to a Force or Retry the user starts later.
    setRun({.powerOff = m_powerOffAfterDetach, .notify = m_run.notify});
}

void TarnwickController::setRun(const DetachOptions& options) {
    m_run = options;
    m_askedToQuit.clear();
}

void TarnwickController::splitRows(const QList<BlockerRow>& rows, QList<AppToQuit>& apps,
                                   QList<ProcessToStop>& processes) {
    for (const BlockerRow& row : rows) {
        switch (row.handling) {
        case Handling::ask:
            apps << AppToQuit{row.app, row.documents};
            break;
        case Handling::signal:
        case Handling::stop: // an idle daemon that did not stop when it was stopped unasked
            processes << ProcessToStop{row.process, row.name};
            break;
        case Handling::wait: // a copy is stopped only by a choice of its own
        case Handling::watch:
        case Handling::leave:
            break;
        }
    }
}

QList<BlockerRow> TarnwickController::stoppableCopies() const {
    QList<BlockerRow> copies;
    // A file manager's copy is the file manager's: a signal would close every window it has.
    for (const BlockerRow& row : m_blockers)
        if (row.handling == Handling::wait && !row.app) copies << row;
    return copies;
}

void TarnwickController::stopCopies() {
    if (!m_presence.isMounted() || m_driveBusy || !m_phase.is(Phase::Kind::blocked)) return;
    QList<ProcessToStop> copies;
    for (const BlockerRow& row : stoppableCopies())
        copies << ProcessToStop{row.process, row.name};
    if (copies.isEmpty()) return;
    m_unsavedPassed += m_unsavedShown;
    m_tasks.start(runDetach(m_presence.mountPoint, {}, copies));
}

void TarnwickController::quitAndDetach() {
    if (!m_presence.isMounted() || m_driveBusy) return;
    QList<AppToQuit> apps;
    QList<ProcessToStop> processes;
    splitRows(m_blockers, apps, processes);
    m_tasks.start(runDetach(m_presence.mountPoint, apps, processes));
}

void TarnwickController::retryDetach() {
    if (!m_presence.isMounted() || m_driveBusy) return;
    // Seen and not quit: the user goes on without quitting them.
    m_unsavedPassed += m_unsavedShown;
    m_tasks.start(runDetach(m_presence.mountPoint, {}, {}));
}

void TarnwickController::forceDetach() {
    if (m_driveBusy) return;
    setBlockers({});
    setPhase(Phase::working());
    m_tasks.start(forcedUnmount());
}

QCoro::Task<> TarnwickController::forcedUnmount() {
    DriveWork work(m_driveBusy);
    co_await unmountDrive(WhenRefused::force);
}

void TarnwickController::cancelDetach() {
    // While the data is written out, the flush says how it ends: the drive stays mounted.
    if (m_flush.cancel()) return;
    // While applications, processes or Ollama are waited for, the run stops waiting and ends
    // there.
    if (m_quitWait.cancel()) {
        m_ollama.cancel();
        return;
    }
    setBlockers({});
    endRun();
    m_unsavedShown.clear();
    m_unsavedPassed.clear();
    setPhase(Phase::idle());
    setStatus(QString());
}

QCoro::Task<> TarnwickController::runDetach(QString mountPoint, QList<AppToQuit> appsToQuit,
                                            QList<ProcessToStop> processesToStop) {
    DriveWork work(m_driveBusy);
    setPhase(Phase::working());
    setBlockers({});
    co_await unloadOllamaModels(mountPoint);
    if (m_quitWait.cancelled) {
        endCancelledRun();
        co_return;
    }
    co_await quitApplications(appsToQuit, mountPoint);
    if (!m_quitWait.cancelled) co_await stopPrograms(processesToStop);
    if (m_quitWait.cancelled) {
        endCancelledRun();
        co_return;
    }
    BlockerReport report = co_await scanAndStopIdleDaemons(mountPoint);
    if (m_quitWait.cancelled) {
        endCancelledRun();
        co_return;
    }
    if (!appsToQuit.isEmpty() || !processesToStop.isEmpty())
        report = co_await awaitLeftovers(std::move(report), mountPoint, processesToStop);
    co_await unmountOrShowBlockers(report, mountPoint);
}

void TarnwickController::endCancelledRun() {
    // Nothing further is quit, stopped or unmounted; what has quit already stays remembered for
    // reopening.
    m_quitWait.cancelled = false;
    endRun();
    setPhase(Phase::idle());
    setStatus(Strings::text("step.quitCancelled"));
}

void TarnwickController::setWaitingToQuit(bool waiting) {
    assign(m_quitWait.underWay, waiting, &TarnwickController::waitingToQuitChanged);
}

QCoro::Task<> TarnwickController::unloadOllamaModels(QString mountPoint) {
    // Ollama keeps its models open: unload them when their store is on this drive.
    if (!co_await m_services.ollamaOnDrive(mountPoint)) co_return;
    // Waited for as what was asked to quit: Cancel, and quitting Tarnwick, end the requests.
    setWaitingToQuit(true);
    const QStringList models = co_await m_ollama.loadedModels();
    for (const QString& model : models.mid(0, Timing::ollamaUnloadLimit)) {
        if (m_quitWait.cancelled) break;
        setStatus(Strings::format("step.ollama", model));
        const bool unloaded = co_await m_ollama.unload(model);
        // A server that let one request fail or run out of time is not asked again in this run.
        if (!unloaded) break;
    }
    setWaitingToQuit(false);
}

QCoro::Task<> TarnwickController::quitApplications(QList<AppToQuit> apps, QString mountPoint) {
    m_notQuit.clear();
    if (apps.isEmpty()) co_return;
    for (const AppToQuit& quit : apps)
        askToQuit(quit.app);
    co_await waitForApplications(apps);
    for (const AppToQuit& quit : apps) {
        if (quit.app->isTerminated())
            rememberForReopening(quit, mountPoint);
        else if (askedAt(quit.app))
            m_notQuit.insert(quit.app->processIdentifier()); // said on its row if it still holds
    }
}

std::optional<Clock::TimePoint> TarnwickController::askedAt(const AppRef& app) const {
    const int pid = app->processIdentifier();
    // The very process asked: one that ended, its number given to another, is not it.
    for (const AskedApp& asked : m_askedToQuit)
        if (asked.app->processIdentifier() == pid && !asked.app->isTerminated()) return asked.at;
    return std::nullopt;
}

void TarnwickController::askToQuit(const AppRef& app) {
    if (app->isTerminated() || askedAt(app)) return;
    if (app->openQuestion() == RunningApplication::OpenQuestion::open) return;
    setStatus(Strings::format("step.quitApp", nameOf(app)));
    app->terminate();
    m_askedToQuit << AskedApp{app, m_platform.clock->now()};
}

void TarnwickController::rememberForReopening(const AppToQuit& quit, const QString& mountPoint) {
    const auto path = quit.app->bundlePath();
    if (!path) return;
    // Its documents first: a crash in between leaves files of an application that is not
    // pending, which are ignored, rather than an application without its files.
    const QStringList documents = ReopenFiles::onDrive(quit.documents, mountPoint);
    if (!documents.isEmpty()) {
        QMap<QString, QStringList> files = m_pendingReopenFiles;
        files.insert(*path, ReopenFiles::merged(files.value(*path), documents));
        setPendingReopenFiles(files);
    }
    // Each addition is saved at once.
    if (!m_pendingReopen.contains(*path)) setPendingReopen(m_pendingReopen + QStringList{*path});
}

QCoro::Task<> TarnwickController::stopPrograms(QList<ProcessToStop> processes) {
    m_notStopped.clear();
    if (processes.isEmpty()) co_return;
    QList<PinnedProcess> pinned;
    for (const ProcessToStop& p : processes) {
        setStatus(Strings::format("step.stopProgram", p.name));
        m_platform.processes->terminate(p.process);
        pinned << p.process;
    }
    co_await waitForProcesses(pinned);
    noteNotStopped(pinned);
}

void TarnwickController::noteNotStopped(const QList<PinnedProcess>& signalled) {
    // Said on its row if it still holds: it is not signalled again.
    for (const PinnedProcess& p : signalled)
        if (m_platform.processes->isRunning(p)) m_notStopped << p;
}

QCoro::Task<BlockerReport> TarnwickController::scanAndStopIdleDaemons(QString mountPoint) {
    setStatus(Strings::text("step.scan"));
    BlockerReport report = co_await scanBlockers(mountPoint);
    // Idle build daemons are stopped without asking, once per run. A failed scan lists none: it
    // goes straight on to fail the run.
    QList<PinnedProcess> pinned;
    for (const Blocker& b : std::as_const(report.blockers)) {
        if (Blockers::handling(b.kind) != Handling::stop) continue;
        setStatus(Strings::format("step.stopDaemon", b.name));
        m_platform.processes->terminate(b.process);
        pinned << b.process;
    }
    if (pinned.isEmpty()) co_return report;
    co_await waitForProcesses(pinned);
    noteNotStopped(pinned);
    co_return co_await scanBlockers(mountPoint);
}

QCoro::Task<BlockerReport> TarnwickController::awaitLeftovers(BlockerReport report,
                                                              QString mountPoint,
                                                              QList<ProcessToStop> stopped) {
    // What was quit or stopped may leave children that end with it a moment later; what was
    // stopped itself has had its wait.
    QList<PinnedProcess> left;
    for (const Blocker& b : std::as_const(report.blockers))
        if (b.kind == Blocker::Kind::program &&
            std::none_of(stopped.begin(), stopped.end(),
                         [&b](const ProcessToStop& p) { return p.process == b.process; }))
            left << b.process;
    if (left.isEmpty()) co_return report;
    const auto running = [this](const PinnedProcess& p) {
        return m_platform.processes->isRunning(p);
    };
    const auto start = m_platform.clock->now();
    while (std::any_of(left.begin(), left.end(), running) &&
           m_platform.clock->now() - start < Timing::leftoverGrace)
        co_await m_platform.clock->sleep(Timing::pollInterval);
    // Nothing of it ended: the report still holds.
    if (std::all_of(left.begin(), left.end(), running)) co_return report;
    co_return co_await scanBlockers(mountPoint);
}

QCoro::Task<> TarnwickController::unmountOrShowBlockers(BlockerReport report, QString mountPoint) {
    if (report.error) {
        // Nothing is known about who holds the drive: it is neither unmounted nor forced.
        endRun();
        setStatus(QString());
        setPhase(Phase::failed(Strings::format("error.scan", *report.error)));
        co_return;
    }
    // Where forcing only detaches, the kernel refuses the unmount for every holder (a folder
    // someone is in, a daemon that did not stop, a loop device or swap file on the drive): all of
    // them are listed now, rather than one refusal after another.
    const bool lazily = m_platform.disk->forceDetachesLazily();
    if (lazily) report.kernel = co_await kernelHoldersOf(m_container);
    // Before anything is unmounted, too: what may have unsaved changes to documents there,
    // though it holds nothing open.
    addUnsavedWork(report, m_platform.workspace->recentWorkOn(mountPoint), m_unsavedPassed);
    m_unsavedShown = unsavedIds(report);
    m_lastReport = report;
    const QList<BlockerRow> rows = lazily ? holderRows(report, false) : blockerRows(report);
    if (!rows.isEmpty()) {
        co_await showBlockers(rows);
        co_return;
    }
    // A refused unmount still shows its holders instead of forcing.
    co_await unmountDrive(lazily ? WhenRefused::showHolders : WhenRefused::force);
}

QCoro::Task<QList<KernelHolder>> TarnwickController::kernelHoldersOf(QString disk) {
    QList<KernelHolder> found = co_await m_platform.holders->kernel(disk);
    // A device stacked on the drive (its own unlocked encryption) goes with the drive's unmount.
    found.removeIf(
        [](const KernelHolder& k) { return k.kind == KernelHolder::Kind::stackedDevice; });
    co_return found;
}

QCoro::Task<QList<BlockerRow>> TarnwickController::noteUnaskable(QList<BlockerRow> rows,
                                                                 QSet<int> notQuit,
                                                                 QList<PinnedProcess> notStopped) {
    for (BlockerRow& row : rows) {
        switch (row.handling) {
        case Handling::signal:
        case Handling::wait:
        case Handling::stop:
            if (notStopped.contains(row.process))
                row.detail = Strings::format("detail.didNotStop", QString::number(row.id));
            break;
        case Handling::ask: {
            const bool asked = notQuit.contains(row.app->processIdentifier());
            const std::optional<QString> detail = co_await applicationDetail(row.app, asked);
            if (detail) row.detail = *detail;
            break;
        }
        case Handling::watch:
        case Handling::leave:
            break;
        }
    }
    co_return rows;
}

QCoro::Task<> TarnwickController::showBlockers(QList<BlockerRow> rows) {
    // Said before the user chooses: which applications only the user can close.
    const QList<BlockerRow> marked =
        co_await noteUnaskable(std::move(rows), m_notQuit, m_notStopped);
    setBlockers(marked);
    setPhase(Phase::blocked());
    setStatus(QString());
    paceRefresh();
}

QCoro::Task<> TarnwickController::waitForApplications(const QList<AppToQuit>& apps) {
    const auto start = m_platform.clock->now();
    setWaitingToQuit(true);
    while (firstRunning(apps) && !m_quitWait.cancelled &&
           m_platform.clock->now() - start < Timing::appQuitTimeout) {
        // Each is asked once: what it shows after that is its question to the user. One that
        // showed a question when it was due is asked once the user has answered it.
        for (const AppToQuit& quit : apps)
            askToQuit(quit.app);
        if (const std::optional<QString> said = waitingStatus(apps)) setStatus(*said);
        co_await m_platform.clock->sleep(Timing::pollInterval);
    }
    setWaitingToQuit(false);
}

std::optional<QString> TarnwickController::waitingStatus(const QList<AppToQuit>& apps) const {
    const auto now = m_platform.clock->now();
    for (const AppToQuit& quit : apps) {
        if (quit.app->isTerminated()) continue;
        const std::optional<Clock::TimePoint> asked = askedAt(quit.app);
        if (!asked) return Strings::format("step.questionOpen", nameOf(quit.app));
        // One that takes long, or was asked by an earlier Quit, is asking the user something.
        if (now - *asked > Timing::appNamingPatience)
            return Strings::format("step.answerThere", nameOf(quit.app));
    }
    return std::nullopt;
}

QCoro::Task<> TarnwickController::waitForProcesses(const QList<PinnedProcess>& processes) {
    // A process whose pid went to another one has ended: that other one is not waited for.
    const auto anyRunning = [this, &processes] {
        return std::any_of(processes.begin(), processes.end(), [this](const PinnedProcess& p) {
            return m_platform.processes->isRunning(p);
        });
    };
    const auto start = m_platform.clock->now();
    setWaitingToQuit(true);
    while (anyRunning() && !m_quitWait.cancelled &&
           m_platform.clock->now() - start < Timing::processQuitTimeout)
        co_await m_platform.clock->sleep(Timing::pollInterval);
    setWaitingToQuit(false);
}

QCoro::Task<BlockerReport> TarnwickController::scanBlockers(QString mountPoint) {
    const VolumeScan found = co_await m_services.scan(mountPoint);
    BlockerReport report = co_await classify(found);
    pinProcesses(report);
    m_lastReport = report;
    co_return report;
}

QCoro::Task<BlockerReport> TarnwickController::scanDiskBlockers(QString disk,
                                                                std::optional<DiskHolding> found) {
    // The holders shown are the ones that decided, where a look already found them.
    VolumeScan scanned;
    if (found)
        scanned = co_await m_services.scanFound(*found);
    else
        scanned = co_await m_services.scanDisk(disk);
    BlockerReport report = co_await classify(scanned);
    pinProcesses(report);
    m_lastReport = report;
    co_return report;
}

QCoro::Task<BlockerReport> TarnwickController::classify(VolumeScan scan) {
    co_return co_await classifyScanNow(std::move(scan), *m_platform.workspace, *m_platform.cpu,
                                       *m_platform.clock);
}

void TarnwickController::pinProcesses(BlockerReport& report) const {
    // As soon as the scan is classified, long before anything is signalled.
    for (Blocker& b : report.blockers)
        if (Blockers::pinned(b.kind)) b.process = m_platform.processes->pin(b.pid);
    readCopyProgress(report, *m_platform.processes);
}

QList<BlockerRow> TarnwickController::blockerRows(const BlockerReport& report) {
    QList<BlockerRow> rows;
    for (const Blocker& b : listed(report, false))
        if (Blockers::blocksUnmount(b.kind)) rows << BlockerRow::of(b);
    return rows;
}

QList<BlockerRow> TarnwickController::holderRows(const BlockerReport& report, bool diskHeld) {
    QList<BlockerRow> rows;
    for (const Blocker& b : listed(report, diskHeld)) {
        // An application once, however many of its processes hold the drive.
        const int appPid = b.app ? b.app->processIdentifier() : 0;
        if (b.app && std::any_of(rows.begin(), rows.end(), [appPid](const BlockerRow& r) {
                return r.app && r.app->processIdentifier() == appPid;
            }))
            continue;
        rows << BlockerRow::of(b);
    }
    return rows;
}
