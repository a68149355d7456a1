#pragma once

#include "FakeVolumes.h"
#include "FakeWorkspace.h"
#include "TestClock.h"
#include "platform/Platform.h"
#include "platform/PooledDiskHolders.h"
#include "platform/PooledDiskUtility.h"
#include "platform/PooledServiceEnvironment.h"
#include "platform/PooledVolumeList.h"

#include <QMutex>
#include <QPromise>
#include <QSemaphore>
#include <QSet>
#include <QTemporaryDir>

// A disk utility over volumes a test describes. Safe to use from worker threads.
class FakeDisk final : public BlockingDiskUtility {
  public:
    struct Volume {
        QString name;
        QString container;
        QString mountPath; // where it mounts
        bool attached = true;
        bool mounted = true;
        bool claimed = false; // still in use by something after its unmount
        // Nothing seen to claim it after its unmount, but nothing proves it free either.
        bool unconfirmed = false;
        // Encrypted when it has a passphrase: its unmount locks it, and it mounts again only
        // once unlocked with that passphrase.
        QString passphrase;
        // What the desktop's keyring remembers for it, tried when no passphrase is given.
        QString remembered;
        bool locked = false;
    };

    void add(const QString& uuid, const Volume& volume);
    void set(const QString& uuid, const std::function<void(Volume&)>& change);
    std::optional<Volume> volume(const QString& uuid) const;
    // "unmountDisk disk5", "forceUnmountDisk disk5", "mountDisk disk5", "unlockDisk disk5",
    // "powerOffDisk disk5"; never a passphrase.
    QStringList calls() const;

    // Outcomes of the next commands; a success acts.
    DiskOutcome unmountResult = DiskOutcome::success();
    DiskOutcome forceResult = DiskOutcome::success();
    DiskOutcome mountResult = DiskOutcome::success();
    DiskOutcome powerOffResult = DiskOutcome::success(); // a success detaches the drive
    bool mountTakesEffect = true; // false: the tool says 0 but nothing gets mounted
    bool lazyForce = false;       // true: forced unmounts detach only, as on Linux
    QString problem;              // what lookupProblem says
    // While closed, every lookup waits on its worker after it has read the volumes, with the
    // answer of that moment.
    void closeLookups() { m_lookupGate.acquire(gateSize); }
    void openLookups() { m_lookupGate.release(gateSize); }
    int waitingLookups() const { return m_waitingLookups; }

    std::optional<VolumeInfo> volumeInfo(const QString& uuid) const override;
    DiskOutcome unmountDisk(const QString& disk) const override;
    DiskOutcome forceUnmountDisk(const QString& disk) const override;
    DiskOutcome mountDisk(const QString& disk) const override;
    DiskOutcome unlockDisk(const QString& disk, const QString& passphrase) const override;
    DiskOutcome powerOffDisk(const QString& disk) const override;
    DiskUse inUse(const QString& disk) const override;
    bool forceDetachesLazily() const override { return lazyForce; }
    QString lookupProblem(const QString&) const override {
        QMutexLocker lock(&m_mutex);
        return problem;
    }

  private:
    std::optional<VolumeInfo> lookup(const QString& uuid) const;
    DiskOutcome act(const QString& call, const QString& disk, const DiskOutcome& result,
                    bool mount) const;
    mutable QMutex m_mutex;
    mutable QHash<QString, Volume> m_volumes;
    mutable QStringList m_calls;
    static constexpr int gateSize = 1000000;
    mutable QSemaphore m_lookupGate{gateSize};
    mutable std::atomic<int> m_waitingLookups{0};
};

// Processes that end when signalled, unless a test makes them stubborn. A pin names the process
// that had its pid then; a test that gives a pid to a new process (reuse) leaves old pins behind.
class FakeProcesses final : public ProcessSignals {
  public:
    QSet<int> running;
    QSet<int> stubborn;
    QList<int> signalled;               // what a signal reached
    std::function<void(int pid)> ended; // called for each process that ends when signalled
    std::function<bool(int pid)> gone;  // true for a process that has ended by itself

    bool alive(int pid) const { return running.contains(pid) && !(gone && gone(pid)); }

    // The pid goes to a new, running process.
    void reuse(int pid) {
        ++m_generation[pid];
        running.insert(pid);
    }
    PinnedProcess pin(int pid) const override {
        return {pid, running.contains(pid) ? started(pid) : 0, nullptr};
    }
    void terminate(const PinnedProcess& process) override {
        if (!isRunning(process)) return;
        signalled << process.pid;
        if (stubborn.contains(process.pid)) return;
        running.remove(process.pid);
        if (ended) ended(process.pid);
    }
    bool isRunning(const PinnedProcess& process) const override {
        return process.started != 0 && alive(process.pid) &&
               started(process.pid) == process.started;
    }
    QHash<int, QString> folders; // where each process works, as a test sets it
    std::optional<QString> folderOf(const PinnedProcess& process) const override {
        if (!isRunning(process) || !folders.contains(process.pid)) return std::nullopt;
        return folders.value(process.pid);
    }

  private:
    quint64 started(int pid) const { return m_generation.value(pid) + 1; }
    QHash<int, quint64> m_generation;
};

// CPU time that grows in virtual time at the share of one CPU a test sets for a process. A process
// without one cannot be read, so the process table's figure stands for it.
class FakeProcessCpu final : public ProcessCpu {
  public:
    explicit FakeProcessCpu(const TestClock& clock) : m_clock(clock) {}
    QHash<int, double> percent; // the share each process has used since the clock's start
    std::optional<std::chrono::nanoseconds> cpuTime(int pid) const override {
        const auto share = percent.constFind(pid);
        if (share == percent.constEnd()) return std::nullopt;
        const std::chrono::duration<double, std::nano> running =
            m_clock.now() - TestClock::TimePoint{};
        return std::chrono::nanoseconds(qint64(running.count() * *share / 100));
    }

  private:
    const TestClock& m_clock;
};

class FakeNotifier final : public Notifier {
  public:
    QList<QPair<QString, QString>> posted;
    void notify(const QString& title, const QString& body) override {
        posted << qMakePair(title, body);
    }
};

class FakePower final : public Power {
  public:
    std::atomic<int> sleeps{0};
    std::optional<QString> refusal; // set: every request is refused with it
    QCoro::Task<std::optional<QString>> sleepNow() override {
        ++sleeps;
        co_return refusal;
    }
};

class FakeLoginItem final : public LoginItem {
  public:
    bool enabled = false;
    std::optional<QString> refusal; // returned by enable and disable when set
    std::optional<QString> enable() override {
        if (refusal) return refusal;
        enabled = true;
        return std::nullopt;
    }
    std::optional<QString> disable() override {
        if (refusal) return refusal;
        enabled = false;
        return std::nullopt;
    }
    bool isEnabled() const override { return enabled; }
};

// A disk held by what a test says: nothing, unless it sets holding.
class FakeDiskHolders final : public BlockingDiskHolders {
  public:
    DiskHolding holding;
    DiskHolding find(const QString&) const override { return holding; }
    QList<KernelHolder> kernel(const QString&) const override { return holding.kernel; }
};

// A disk whose writing a test plays: counters it hands out one after another (the last again and
// again), and a flush that ends at once or when the test ends it.
class FakeDiskWrites final : public DiskWrites {
  public:
    QList<WriteProgress::Sample> samples; // none: the system keeps no counters
    bool holdFlush = false;               // the next flushes wait for finishFlush
    std::optional<WriteProgress::Sample> sample(const QString& disk) const override;
    QFuture<QStringList> flush(const QString& disk) const override;
    void finishFlush(const QStringList& failures = {});
    QStringList flushed() const; // the disks asked to flush, in order

  private:
    mutable QMutex m_mutex;
    mutable qsizetype m_next = 0;
    mutable QStringList m_flushed;
    mutable QList<std::shared_ptr<QPromise<QStringList>>> m_pending;
};

// A service manager whose environment holds what a test puts in it.
class FakeServiceEnvironment final : public BlockingServiceEnvironment {
  public:
    QHash<QString, QString> values; // by variable
    mutable QStringList asked;      // "VARIABLE service", one a question
    QString value(const QString& variable, const QString& service) const override {
        asked << variable + u' ' + service;
        return values.value(variable);
    }
};

// A whole platform of fakes, with typed handles on each.
struct FakePlatform {
    FakePlatform();
    QTemporaryDir dir;
    QString settingsPath;
    Platform platform;
    TestClock* clock;
    FakeDisk* disk;
    FakeDiskHolders* holders;
    FakeDiskWrites* writes;
    FakeVolumes* volumes;
    FakeWorkspace* workspace;
    FakeProcesses* processes;
    FakeProcessCpu* cpu;
    FakeNotifier* notifier;
    FakePower* power;
    FakeLoginItem* loginItem;
    SystemEvents* events;
    FakeServiceEnvironment* serviceEnvironment;
    // A fresh look at the stored settings, as after a restart.
    SettingsStore reopenSettings() const { return SettingsStore(settingsPath); }
};
