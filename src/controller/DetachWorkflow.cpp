#include "DriveWork.h"
#include "TarnwickController.h"
#include "platform/Platform.h"
#include "platform/Strings.h"

#include <QCoroFuture>
#include <QtConcurrent>

namespace {

using namespace std::chrono_literals;
constexpr auto pollInterval = 500ms;
constexpr auto namingPatience = 4s;
constexpr auto applicationLimit = 90s;
constexpr auto processLimit = 15s;

QString nameOf(const AppRef& app) {
    return app->localizedName().value_or(QStringLiteral("?"));
}

} // namespace

void TarnwickController::detach(bool sleepAfter) {
    if (!m_presence.isMounted() || m_phase.is(Phase::Kind::working) || m_driveBusy) return;
    m_sleepAfterDetach = sleepAfter;
    runDetach(m_presence.mountPoint, {}, {});
}

void TarnwickController::quitAndDetach() {
    if (!m_presence.isMounted() || m_driveBusy) return;
    QList<AppRef> apps;
    QList<ProcessToStop> processes;
    for (const BlockerRow& row : m_blockers) {
        if (row.app)
            apps << row.app;
        else
            processes << ProcessToStop{row.id, row.name};
    }
    runDetach(m_presence.mountPoint, apps, processes);
}

void TarnwickController::retryDetach() {
    if (!m_presence.isMounted() || m_driveBusy) return;
    runDetach(m_presence.mountPoint, {}, {});
}

void TarnwickController::forceDetach() {
    if (m_driveBusy) return;
    setBlockers({});
    setPhase(Phase::working());
    forcedUnmount();
}

QCoro::Task<> TarnwickController::forcedUnmount() {
    TaskScope task(m_activeTasks);
    DriveWork work(m_driveBusy);
    co_await unmountDrive();
}

void TarnwickController::cancelDetach() {
    setBlockers({});
    m_sleepAfterDetach = false;
    setPhase(Phase::idle());
    setStatus(QString());
}

QCoro::Task<> TarnwickController::runDetach(QString mountPoint, QList<AppRef> appsToQuit,
                                            QList<ProcessToStop> processesToStop) {
    TaskScope task(m_activeTasks);
    DriveWork work(m_driveBusy);
    setPhase(Phase::working());
    setBlockers({});

    // Ollama keeps its models open: unload them when their store is on this drive.
    QFuture<bool> lookingForOllama = QtConcurrent::run(m_services.ollamaOnDrive, mountPoint);
    const bool ollamaOnDrive = co_await lookingForOllama;
    if (ollamaOnDrive) {
        const QStringList models = co_await m_ollama.loadedModels();
        for (const QString& model : models) {
            setStatus(Strings::format("step.ollama", model));
            co_await m_ollama.unload(model);
        }
    }

    if (!appsToQuit.isEmpty()) {
        for (const AppRef& app : appsToQuit) {
            setStatus(Strings::format("step.quitApp", nameOf(app)));
            app->terminate();
        }
        co_await waitForApplications(appsToQuit);
        // Remember what quit, so it can be reopened; each addition is saved at once.
        for (const AppRef& app : appsToQuit) {
            const auto path = app->bundlePath();
            if (app->isTerminated() && path && !m_pendingReopen.contains(*path))
                setPendingReopen(m_pendingReopen + QStringList{*path});
        }
    }

    if (!processesToStop.isEmpty()) {
        QList<int> pids;
        for (const ProcessToStop& p : processesToStop) {
            setStatus(Strings::format("step.stopProgram", p.name));
            m_platform.processes->terminate(p.pid);
            pids << p.pid;
        }
        co_await waitForProcesses(pids);
    }

    setStatus(Strings::text("step.scan"));
    BlockerReport report = co_await scanBlockers(mountPoint);
    if (!report.daemons.isEmpty()) {
        // Idle build daemons are stopped without asking, once per run.
        QList<int> pids;
        for (const auto& daemon : report.daemons) {
            setStatus(Strings::format("step.stopDaemon", daemon.name));
            m_platform.processes->terminate(daemon.pid);
            pids << daemon.pid;
        }
        co_await waitForProcesses(pids);
        report = co_await scanBlockers(mountPoint);
    }

    if (report.apps.isEmpty() && report.busyDaemons.isEmpty() && report.programs.isEmpty()) {
        co_await unmountDrive();
        co_return;
    }
    setBlockers(blockerRows(report));
    setPhase(Phase::blocked());
    setStatus(QString());
}

QCoro::Task<> TarnwickController::waitForApplications(const QList<AppRef>& apps) {
    const auto firstRunning = [&apps]() -> AppRef {
        for (const AppRef& app : apps)
            if (!app->isTerminated()) return app;
        return nullptr;
    };
    const auto start = m_platform.clock->now();
    while (firstRunning()) {
        const auto waited = m_platform.clock->now() - start;
        if (waited >= applicationLimit) break;
        // An application that takes long may be asking the user something: say which one.
        if (waited > namingPatience)
            if (const AppRef slow = firstRunning())
                setStatus(Strings::format("step.waitConfirm", nameOf(slow)));
        co_await m_platform.clock->sleep(pollInterval);
    }
}

QCoro::Task<> TarnwickController::waitForProcesses(const QList<int>& pids) {
    const auto anyRunning = [this, &pids] {
        return std::any_of(pids.begin(), pids.end(),
                           [this](int pid) { return m_platform.processes->isRunning(pid); });
    };
    const auto start = m_platform.clock->now();
    while (anyRunning() && m_platform.clock->now() - start < processLimit)
        co_await m_platform.clock->sleep(pollInterval);
}

QCoro::Task<BlockerReport> TarnwickController::scanBlockers(QString mountPoint) {
    QFuture<VolumeScan> scanning = QtConcurrent::run(m_services.scan, mountPoint);
    const VolumeScan scan = co_await scanning;
    co_return classifyBlockers(scan.holders, scan.table, *m_platform.workspace);
}

QList<BlockerRow> TarnwickController::blockerRows(const BlockerReport& report) {
    QList<BlockerRow> rows;
    for (const auto& a : report.apps)
        rows << BlockerRow{a.app->processIdentifier(), nameOf(a.app),
                           Strings::count("detail.openFiles", a.files), a.app};
    for (const auto& d : report.busyDaemons)
        rows << BlockerRow{d.pid, d.name, Strings::text("detail.busy"), nullptr};
    for (const auto& p : report.programs)
        rows << BlockerRow{p.pid, p.name,
                           Strings::count(p.writing ? "detail.writing" : "detail.reading", p.files),
                           nullptr};
    return rows;
}
