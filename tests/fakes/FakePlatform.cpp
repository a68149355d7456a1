#include "FakePlatform.h"

void FakeDisk::add(const QString& uuid, const Volume& volume) {
    QMutexLocker lock(&m_mutex);
    m_volumes.insert(uuid, volume);
}

void FakeDisk::set(const QString& uuid, const std::function<void(Volume&)>& change) {
    QMutexLocker lock(&m_mutex);
    change(m_volumes[uuid]);
}

std::optional<FakeDisk::Volume> FakeDisk::volume(const QString& uuid) const {
    QMutexLocker lock(&m_mutex);
    return m_volumes.contains(uuid) ? std::optional(m_volumes.value(uuid)) : std::nullopt;
}

QStringList FakeDisk::calls() const {
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

std::optional<VolumeInfo> FakeDisk::volumeInfo(const QString& uuid) const {
    const std::optional<VolumeInfo> info = lookup(uuid);
    ++m_waitingLookups;
    m_lookupGate.acquire();
    m_lookupGate.release();
    --m_waitingLookups;
    return info;
}

std::optional<VolumeInfo> FakeDisk::lookup(const QString& uuid) const {
    QMutexLocker lock(&m_mutex);
    const auto it = m_volumes.constFind(uuid);
    // A lookup with a problem finds nothing, as the real one does.
    if (it == m_volumes.constEnd() || !it->attached || !problem.isEmpty()) return std::nullopt;
    const bool mounted = it->mounted && !it->mountPath.isEmpty() && !it->locked;
    VolumeInfo info{uuid, it->name, it->container,
                    mounted ? std::optional(it->mountPath) : std::nullopt};
    info.encrypted = !it->passphrase.isEmpty();
    info.locked = it->locked;
    return info;
}

DiskOutcome FakeDisk::act(const QString& call, const QString& disk, const DiskOutcome& result,
                          bool mount) const {
    QMutexLocker lock(&m_mutex);
    m_calls << call + " " + disk;
    if (!result.succeeded) return result;
    for (Volume& v : m_volumes) {
        if (v.container != disk || !v.attached) continue;
        v.mounted = mount && mountTakesEffect && !v.locked;
        if (!mount && !v.passphrase.isEmpty()) v.locked = true;
    }
    return result;
}

DiskOutcome FakeDisk::unlockDisk(const QString& disk, const QString& passphrase) const {
    QMutexLocker lock(&m_mutex);
    m_calls << "unlockDisk " + disk;
    for (Volume& v : m_volumes) {
        if (v.container != disk || !v.locked) continue;
        const QString given = passphrase.isEmpty() ? v.remembered : passphrase;
        if (given.isEmpty())
            return DiskOutcome::failure("The keyring remembers no passphrase.",
                                        DiskFailure::passphraseNeeded);
        if (v.passphrase != given)
            return DiskOutcome::failure("Failed to activate device: Incorrect passphrase.",
                                        DiskFailure::wrongPassphrase);
        v.locked = false;
    }
    return DiskOutcome::success();
}

DiskOutcome FakeDisk::powerOffDisk(const QString& disk) const {
    QMutexLocker lock(&m_mutex);
    m_calls << "powerOffDisk " + disk;
    if (!powerOffResult.succeeded) return powerOffResult;
    for (Volume& v : m_volumes)
        if (v.container == disk) v.attached = false;
    return powerOffResult;
}

DiskOutcome FakeDisk::unmountDisk(const QString& disk) const {
    return act("unmountDisk", disk, unmountResult, false);
}
DiskOutcome FakeDisk::forceUnmountDisk(const QString& disk) const {
    return act("forceUnmountDisk", disk, forceResult, false);
}
DiskOutcome FakeDisk::mountDisk(const QString& disk) const {
    return act("mountDisk", disk, mountResult, true);
}

DiskUse FakeDisk::inUse(const QString& disk) const {
    QMutexLocker lock(&m_mutex);
    const auto unmountedWith = [&](bool Volume::*flag) {
        return std::any_of(m_volumes.begin(), m_volumes.end(), [&](const Volume& v) {
            return v.container == disk && v.attached && !v.mounted && v.*flag;
        });
    };
    if (unmountedWith(&Volume::claimed)) return {DiskUse::Verdict::inUse, std::nullopt};
    if (unmountedWith(&Volume::unconfirmed)) return {DiskUse::Verdict::unconfirmed, std::nullopt};
    return {};
}

std::optional<WriteProgress::Sample> FakeDiskWrites::sample(const QString&) const {
    QMutexLocker lock(&m_mutex);
    if (samples.isEmpty()) return std::nullopt;
    return samples.at(std::min(m_next++, samples.size() - 1));
}

QFuture<QStringList> FakeDiskWrites::flush(const QString& disk) const {
    QMutexLocker lock(&m_mutex);
    m_flushed << disk;
    if (!holdFlush) return QtFuture::makeReadyFuture(QStringList());
    auto promise = std::make_shared<QPromise<QStringList>>();
    promise->start();
    m_pending << promise;
    return promise->future();
}

void FakeDiskWrites::finishFlush(const QStringList& failures) {
    QMutexLocker lock(&m_mutex);
    for (const auto& promise : std::as_const(m_pending)) {
        promise->addResult(failures);
        promise->finish();
    }
    m_pending.clear();
}

QStringList FakeDiskWrites::flushed() const {
    QMutexLocker lock(&m_mutex);
    return m_flushed;
}

FakePlatform::FakePlatform() : settingsPath(dir.filePath("settings.ini")) {
    auto c = std::make_unique<TestClock>();
    auto d = std::make_shared<FakeDisk>();
    auto v = std::make_shared<FakeVolumes>();
    auto w = std::make_unique<FakeWorkspace>();
    auto p = std::make_unique<FakeProcesses>();
    auto cp = std::make_unique<FakeProcessCpu>(*c);
    auto n = std::make_unique<FakeNotifier>();
    auto pw = std::make_unique<FakePower>();
    auto l = std::make_unique<FakeLoginItem>();
    auto e = std::make_unique<SystemEvents>();
    auto h = std::make_shared<FakeDiskHolders>();
    auto wr = std::make_unique<FakeDiskWrites>();
    writes = wr.get();
    auto se = std::make_shared<FakeServiceEnvironment>();
    clock = c.get();
    disk = d.get();
    volumes = v.get();
    workspace = w.get();
    processes = p.get();
    cpu = cp.get();
    notifier = n.get();
    power = pw.get();
    loginItem = l.get();
    events = e.get();
    holders = h.get();
    serviceEnvironment = se.get();
    platform.clock = std::move(c);
    platform.settings = std::make_unique<SettingsStore>(settingsPath);
    platform.loginItem = std::move(l);
    platform.disk = std::make_unique<PooledDiskUtility>(std::move(d));
    platform.volumes = std::make_unique<PooledVolumeList>(std::move(v));
    platform.workspace = std::move(w);
    platform.processes = std::move(p);
    platform.cpu = std::move(cp);
    platform.notifier = std::move(n);
    platform.power = std::move(pw);
    platform.events = std::move(e);
    platform.holders = std::make_unique<PooledDiskHolders>(std::move(h));
    platform.writes = std::move(wr);
    platform.serviceEnvironment = std::make_unique<PooledServiceEnvironment>(std::move(se));
}
