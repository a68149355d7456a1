#include "TarnwickController.h"

#include "ReopenFiles.h"
#include "SettingValues.h"
#include "SettingsKeys.h"
#include "Timing.h"
#include "blockers/DaemonActivity.h"
#include "blockers/ScanTasks.h"
#include "platform/Platform.h"
#include "platform/Strings.h"
#include "platform/Symbols.h"

TarnwickController::TarnwickController(Platform& platform, ControllerServices services,
                                       QObject* parent)
    : TarnwickController(platform, true, std::move(services), parent) {
    m_platform.settings->registerDefaults({{SettingsKeys::autoMountOnWake, true},
                                           {SettingsKeys::reopenApps, true},
                                           {SettingsKeys::powerOffAfterDetach, false}});
    readSettings();
    endRun();
    start();
}

TarnwickController::TarnwickController(Platform& platform, const QString& uuid,
                                       ControllerServices services, QObject* parent)
    : TarnwickController(platform, false, std::move(services), parent) {
    m_volumeUUID = uuid;
    m_reopenApps = false;
    start();
}

TarnwickController::TarnwickController(Platform& platform, bool persist,
                                       ControllerServices services, QObject* parent)
    : QObject(parent), m_platform(platform), m_persist(persist), m_services(std::move(services)),
      m_ollama(m_services.ollamaUrl) {
    // The platform outlives the controller and the work it starts.
    const DiskHolders* holders = m_platform.holders.get();
    // The build daemons' CPU times are read with the process table, beside the rest of the scan.
    ScanTools tools;
    tools.onTable = buildDaemonCpu(*m_platform.cpu, *m_platform.clock);
    if (!m_services.scan)
        m_services.scan = [holders, tools](QString mountPoint) {
            return ScanTasks::volume(std::move(mountPoint), *holders, tools);
        };
    if (!m_services.scanDisk)
        m_services.scanDisk = [holders, tools](QString disk) {
            return ScanTasks::disk(std::move(disk), *holders, tools);
        };
    if (!m_services.scanFound)
        m_services.scanFound = [holders, tools](DiskHolding found) {
            return ScanTasks::found(std::move(found), *holders, tools);
        };
    if (!m_services.ollamaOnDrive)
        m_services.ollamaOnDrive = [services = m_platform.serviceEnvironment.get()](QString path) {
            return ScanTasks::ollamaOnDrive(std::move(path), *services);
        };
}

void TarnwickController::start() {
    // Any mount or unmount refreshes; a wake may mount the drive again.
    connect(m_platform.events.get(), &SystemEvents::volumesChanged, this,
            &TarnwickController::requestRefresh);
    connect(m_platform.events.get(), &SystemEvents::woke, this,
            [this] { m_tasks.start(handleWake()); });

    m_timer = m_platform.clock->every(Timing::refreshInterval, [this] { timerTick(); });

    requestRefresh();
}

TarnwickController::~TarnwickController() = default;

QCoro::Task<> TarnwickController::finishWork() {
    m_timer.reset(); // no refresh starts meanwhile
    m_flush.cancel();
    if (m_quitWait.cancel()) m_ollama.cancel();
    co_await m_tasks.finished();
}

void TarnwickController::readSettings() {
    // Read without writing back and without reacting.
    const SettingsStore& s = *m_platform.settings;
    m_volumeUUID = SettingValues::text(s.value(SettingsKeys::volumeUUID));
    if (m_volumeUUID)
        m_volumeName = SettingValues::text(s.value(SettingsKeys::volumeName)).value_or(QString());
    m_autoMountOnWake = SettingValues::boolean(s.value(SettingsKeys::autoMountOnWake));
    m_reopenApps = SettingValues::boolean(s.value(SettingsKeys::reopenApps));
    m_powerOffAfterDetach = SettingValues::boolean(s.value(SettingsKeys::powerOffAfterDetach));
    m_pendingReopen = SettingValues::textList(s.value(SettingsKeys::pendingReopen));
    m_pendingReopenFiles = ReopenFiles::ofPending(
        SettingValues::pathLists(s.value(SettingsKeys::pendingReopenFiles)), m_pendingReopen);
}

void TarnwickController::keepSetting(const QString& key, const QVariant& value) {
    if (m_persist) m_platform.settings->setValue(key, value);
}

void TarnwickController::forgetSetting(const QString& key) {
    if (m_persist) m_platform.settings->remove(key);
}

void TarnwickController::setAutoMountOnWake(bool on) {
    assign(m_autoMountOnWake, on, &TarnwickController::autoMountOnWakeChanged);
    keepSetting(SettingsKeys::autoMountOnWake, on);
}

void TarnwickController::setReopenApps(bool on) {
    assign(m_reopenApps, on, &TarnwickController::reopenAppsChanged);
    keepSetting(SettingsKeys::reopenApps, on);
}

void TarnwickController::setPowerOffAfterDetach(bool on) {
    assign(m_powerOffAfterDetach, on, &TarnwickController::powerOffAfterDetachChanged);
    keepSetting(SettingsKeys::powerOffAfterDetach, on);
    // The run under way, if any, ends as the setting now says.
    setRun({.powerOff = on, .sleepAfter = m_run.sleepAfter, .notify = m_run.notify});
}

void TarnwickController::setPendingReopen(const QStringList& paths) {
    assign(m_pendingReopen, paths, &TarnwickController::pendingReopenChanged);
    keepSetting(SettingsKeys::pendingReopen, paths);
}

void TarnwickController::setPendingReopenFiles(const QMap<QString, QStringList>& files) {
    m_pendingReopenFiles = files;
    // No key at all while nothing waits, as before documents were remembered.
    if (files.isEmpty()) {
        forgetSetting(SettingsKeys::pendingReopenFiles);
        return;
    }
    QVariantMap stored;
    for (auto it = files.begin(); it != files.end(); ++it)
        stored.insert(it.key(), it.value());
    keepSetting(SettingsKeys::pendingReopenFiles, stored);
}

void TarnwickController::setVolumeUUID(const std::optional<QString>& uuid) {
    if (uuid)
        keepSetting(SettingsKeys::volumeUUID, *uuid);
    else
        forgetSetting(SettingsKeys::volumeUUID);
    const bool differs = uuid != m_volumeUUID;
    assign(m_volumeUUID, uuid, &TarnwickController::volumeUUIDChanged);
    if (!differs) return;
    // Another drive: its name as the candidates know it until its first look, and nothing seen
    // of it yet.
    m_seenMounted = false;
    QString name;
    for (const DiskService::Candidate& candidate : m_candidates)
        if (uuid && candidate.id == *uuid) name = candidate.name;
    rememberVolumeName(name);
    requestRefresh();
}

void TarnwickController::rememberVolumeName(const QString& name) {
    if (name != m_volumeName) setVolumeName(name);
    if (name.isEmpty())
        forgetSetting(SettingsKeys::volumeName);
    else if (SettingValues::text(m_platform.settings->value(SettingsKeys::volumeName)) != name)
        keepSetting(SettingsKeys::volumeName, name);
}

QString TarnwickController::menuBarSymbol() const {
    QString symbol;
    if (m_phase.is(Phase::Kind::working) || m_writing)
        symbol = QStringLiteral("externaldrive.badge.timemachine");
    else if (m_phase.is(Phase::Kind::blocked) || m_phase.is(Phase::Kind::failed))
        // The detach needs the user: not the plain mounted drive, which looks like all is well.
        symbol = QStringLiteral("externaldrive.badge.exclamationmark");
    else if (m_presence.kind == DiskPresence::Kind::mounted)
        symbol = QStringLiteral("externaldrive.fill");
    else if (m_presence.kind == DiskPresence::Kind::held)
        symbol = QStringLiteral("externaldrive.badge.exclamationmark");
    else if (m_presence.kind == DiskPresence::Kind::unmounted && m_seenMounted)
        symbol = QStringLiteral("externaldrive.badge.checkmark");
    else if (m_presence.kind == DiskPresence::Kind::unmounted)
        symbol = QStringLiteral("externaldrive"); // attached, waiting to be mounted
    else
        symbol = QStringLiteral("externaldrive.badge.xmark");
    return Symbols::known(symbol) ? symbol : QStringLiteral("externaldrive");
}

QString TarnwickController::stateText() const {
    switch (m_presence.kind) {
    case DiskPresence::Kind::mounted:
        return Strings::text("state.mounted");
    case DiskPresence::Kind::held:
        return Strings::text(m_presence.confirmed ? "state.held" : "state.unconfirmed");
    case DiskPresence::Kind::unmounted:
        if (m_presence.locked) return Strings::text("state.locked");
        return Strings::text(m_seenMounted ? "state.unmounted" : "state.attached");
    case DiskPresence::Kind::absent:
        break;
    }
    return Strings::text("state.absent");
}

QString TarnwickController::pendingNames() const {
    QStringList names;
    for (const QString& path : m_pendingReopen)
        names << m_platform.workspace->displayNameOf(path);
    return names.join(QStringLiteral(", "));
}

void TarnwickController::requestRefresh() {
    m_tasks.start(refresh());
}

void TarnwickController::timerTick() {
    if (m_phase.is(Phase::Kind::working)) return;
    watchWrites();
    if (onlySpaceChanges())
        m_tasks.start(measureSpace());
    else
        requestRefresh();
}

bool TarnwickController::onlySpaceChanges() const {
    // Held, unmounted or blocked, the drive changes unannounced: its holders let go. A failed
    // detach leaves the drive as it was.
    const bool settled = m_phase.is(Phase::Kind::idle) || m_phase.is(Phase::Kind::failed);
    if (!m_lastLook || !settled || !m_driveProblem.isEmpty()) return false;
    if (m_presence.kind != DiskPresence::Kind::mounted &&
        m_presence.kind != DiskPresence::Kind::absent)
        return false;
    return m_platform.clock->now() - *m_lastLook < Timing::fullLookInterval;
}

QCoro::Task<> TarnwickController::measureSpace() {
    if (!m_presence.isMounted()) co_return;
    const QString at = m_presence.mountPoint;
    const quint64 looks = m_refreshes.runs();
    const DiskService::Capacity space = co_await DiskService::measure(at);
    // A look begun meanwhile measures too, and knows more.
    if (m_refreshes.runs() != looks || !m_presence.isMounted() || m_presence.mountPoint != at)
        co_return;
    ++m_spaceLooks;
    // Nothing to measure where it was mounted: it has changed, unannounced.
    if (space.total == 0) {
        requestRefresh();
        co_return;
    }
    // Announced only when changed: an idle drive's space stays as it was.
    if (space.free != m_freeBytes) setFreeBytes(space.free);
    if (space.total != m_totalBytes) setTotalBytes(space.total);
}

QCoro::Task<> TarnwickController::refresh() {
    // A mount raises both a mount-table event and a disk-service signal: one probe at a time, so
    // answers are applied in the order they were asked for, and the second asks once more.
    const std::function<QCoro::Task<>()> probe = [this] { return probeAndApply(); };
    co_await m_refreshes.run(probe);
}

QCoro::Task<> TarnwickController::firstLook() {
    co_await m_refreshes.settled();
}

QCoro::Task<> TarnwickController::probeAndApply() {
    const std::optional<QString> uuid = m_volumeUUID;
    m_lastLook = m_platform.clock->now();
    const DiskService::ProbeResult result =
        co_await DiskService::probe(*m_platform.disk, *m_platform.volumes, uuid);
    applyProbe(result);
    if (m_phase.is(Phase::Kind::blocked)) followRows();
    if (m_presence.kind != DiskPresence::Kind::held || m_phase.is(Phase::Kind::blocked)) co_return;
    // A detached file system cannot be found by path any more: its holders are found by the
    // disk's device numbers, and shown as the look that judged the disk found them.
    const BlockerReport report = co_await scanDiskBlockers(m_container, result.diskUse.holding);
    const QList<BlockerRow> rows =
        co_await noteUnaskable(holderRows(report, true), m_notQuit, m_notStopped);
    if (m_presence.kind == DiskPresence::Kind::held && !m_phase.is(Phase::Kind::blocked) &&
        rows != m_blockers)
        setBlockers(rows);
}

bool TarnwickController::rowEnded(const BlockerRow& row, const QString& root) const {
    if (row.kind == BlockerRow::Kind::shell) {
        // One whose folder cannot be looked at stays listed.
        if (!m_platform.processes->isRunning(row.process)) return true;
        const auto folder = m_platform.processes->folderOf(row.process);
        return folder && !(*folder + u'/').startsWith(root);
    }
    if (row.process.pid != 0) return !m_platform.processes->isRunning(row.process);
    return row.handling == Handling::ask && row.app && row.app->isTerminated();
}

void TarnwickController::followRows() {
    if (!m_presence.isMounted() || m_driveBusy) return;
    const QString root =
        m_presence.mountPoint.endsWith(u'/') ? m_presence.mountPoint : m_presence.mountPoint + u'/';
    QList<BlockerRow> rows = m_blockers;
    rows.removeIf([this, &root](const BlockerRow& row) { return rowEnded(row, root); });
    // What was left in the way is gone: the detach goes on as Retry would.
    if (rows.isEmpty() && !m_blockers.isEmpty()) {
        retryDetach();
        return;
    }
    for (BlockerRow& row : rows) {
        if (row.handling != Handling::wait || m_notStopped.contains(row.process)) continue;
        const Blocker copy{.kind = Blocker::Kind::copy,
                           .path = row.path,
                           .copied = m_platform.processes->copyProgress(row.process, row.path)};
        row.detail = Blockers::detail(copy);
    }
    if (rows != m_blockers) setBlockers(rows);
    paceRefresh();
}

void TarnwickController::applyProbe(const DiskService::ProbeResult& result) {
    setCandidates(result.candidates);
    if (result.problem != m_driveProblem)
        assign(m_driveProblem, result.problem, &TarnwickController::driveProblemChanged);
    if (!m_volumeUUID) {
        // No drive chosen yet: the preferred one, else the first.
        if (result.candidates.isEmpty()) return;
        setVolumeUUID(DiskService::preferredCandidate(result.candidates)
                          .value_or(result.candidates.first())
                          .id);
        return;
    }
    const DiskPresence previous = m_presence;
    if (result.info) noteVolume(*result.info);
    // Unmounted after it was mounted is detached; unmounted since it was plugged in is not.
    const DiskPresence::Kind kind = result.presence().kind;
    if (kind == DiskPresence::Kind::mounted || kind == DiskPresence::Kind::held)
        m_seenMounted = true;
    else if (kind == DiskPresence::Kind::absent)
        m_seenMounted = false;
    setPresence(result.presence());
    setFreeBytes(result.free);
    setTotalBytes(result.total);
    followPresence(previous);
}

void TarnwickController::noteVolume(const VolumeInfo& info) {
    if (!info.name.isEmpty()) rememberVolumeName(info.name);
    m_container = info.container;
    if (info.encrypted != m_encrypted)
        assign(m_encrypted, info.encrypted, &TarnwickController::encryptedChanged);
}

void TarnwickController::followPresence(const DiskPresence& previous) {
    if (m_presence.kind != previous.kind && !m_phase.is(Phase::Kind::working) &&
        !m_status.isEmpty())
        setStatus(QString()); // what the status said belonged to the state that has gone
    followHeldDrive(previous);
    paceRefresh();
    if (m_presence.isMounted() && !previous.isMounted()) {
        // The drive has just become mounted.
        if (m_phase.is(Phase::Kind::failed)) setPhase(Phase::idle());
        if (m_reopenApps) reopenPending();
    }
}

void TarnwickController::paceRefresh() {
    const auto interval = m_presence.kind == DiskPresence::Kind::held || followsRows()
                              ? Timing::heldRefreshInterval
                              : Timing::refreshInterval;
    if (m_timer && m_timer->interval() != interval) m_timer->setInterval(interval);
}

bool TarnwickController::followsRows() const {
    // A copy or the user's work ends by itself, and the detach goes on soon after.
    return m_phase.is(Phase::Kind::blocked) &&
           std::any_of(m_blockers.begin(), m_blockers.end(), [](const BlockerRow& row) {
               return row.handling == Handling::wait || row.handling == Handling::watch;
           });
}

void TarnwickController::followHeldDrive(const DiskPresence& previous) {
    if (previous.kind != DiskPresence::Kind::held || m_presence.kind == previous.kind) return;
    if (!m_phase.is(Phase::Kind::blocked) && !m_blockers.isEmpty()) setBlockers({});
    if (!m_awaitingRelease) return;
    if (m_presence.kind != DiskPresence::Kind::unmounted) {
        // Mounted again, or pulled out, before it was let go: nothing is owed any more.
        m_awaitingRelease = false;
        endRun();
        return;
    }
    // The last holder let go: now, and only now, it is safe to remove.
    m_tasks.start(finishDetach());
}
