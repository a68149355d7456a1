#pragma once

#include "controller/TarnwickController.h"
#include "fakes/FakeOllamaServer.h"
#include "fakes/FakePlatform.h"
#include "platform/OffThread.h"
#include "platform/Strings.h"

#include <QSemaphore>
#include <QtTest>

// A controller on the fake platform and the test clock, with one attached drive "storage"
// mounted at a real folder (so its capacity can be read) and a record of every status text.
// A recorded service awaited as the system's is: on the thread pool, so a test may hold it there.
template <typename Service> auto pooled(Service service) {
    return [service](auto argument) {
        auto work = [service, argument] { return service(argument); };
        return offThread(work);
    };
}

struct ControllerRig {
    static inline const QString uuid = QStringLiteral("5D3C-UUID");
    static inline const QString disk = QStringLiteral("disk5");

    FakePlatform fake;
    FakeOllamaServer ollama;
    QString mountPath;
    bool ollamaOnDrive = false;
    QList<Holder> holders;  // what a scan finds, as long as the holder still runs
    QSet<int> onlyByDevice; // holders that only a scan by device number finds
    ProcessTable table;
    std::atomic<int> scans{0};
    std::atomic<int> diskScans{0};
    // While set, volume scans from the failFromScan-th on (counting from 1) fail with it.
    std::optional<QString> scanError;
    int failFromScan = 1;
    std::optional<QString> diskScanError; // while set, every scan of the disk fails with it
    QList<KernelHolder> kernelHolders;    // what every scan of the disk finds in the kernel
    int unreadable = 0;                   // processes every scan of the disk cannot look into
    // While closed, every scan waits on the worker: the run stays working.
    QSemaphore scanGate{1000000};
    void closeScans() { scanGate.acquire(1000000); }
    void openScans() { scanGate.release(1000000); }
    QStringList statuses;
    std::unique_ptr<TarnwickController> c;

    ControllerRig() {
        static const bool texts = [] {
            Strings::install(*QCoreApplication::instance());
            return true;
        }();
        Q_UNUSED(texts);
        mountPath = fake.dir.filePath("storage");
        QDir().mkpath(mountPath);
        fake.disk->add(uuid, {"storage", disk, mountPath, true, true});
        fake.volumes->setVolumes({{mountPath, true, false, false, uuid, "storage"}});
    }

    ~ControllerRig() {
        // Coroutines of the controller must not resume on a destroyed one.
        if (c && !QTest::qWaitFor([this] { return c->activeTasks() == 0; }, 10000))
            qWarning("the controller still has work under way");
    }

    // Starts the controller with a chosen drive (or none) and waits for its first refresh.
    void start(bool chosen = true) {
        if (chosen) fake.platform.settings->setValue("volumeUUID", uuid);
        watch(std::make_unique<TarnwickController>(fake.platform, services()));
        if (chosen) QTRY_VERIFY(c->presence().kind != DiskPresence::Kind::absent);
    }

    // Starts a controller for the drive given by its UUID, as the command line does, without
    // waiting for anything.
    void startGiven() {
        watch(std::make_unique<TarnwickController>(fake.platform, uuid, services()));
    }

    void watch(std::unique_ptr<TarnwickController> controller) {
        c = std::move(controller);
        QObject::connect(c.get(), &TarnwickController::statusChanged,
                         [this] { statuses << c->status(); });
    }

    // Recorded scans, the fake Ollama server and what the test says of the drive.
    ControllerServices services() {
        ControllerServices services;
        services.scan = pooled([this](const QString&) {
            scanGate.acquire();
            scanGate.release();
            if (++scans >= failFromScan && scanError) return VolumeScan{{}, {}, scanError};
            VolumeScan scan = liveScan();
            scan.holders.removeIf([this](const Holder& h) { return onlyByDevice.contains(h.pid); });
            return scan;
        });
        // By device number the same holders are found, whether or not the volume is mounted.
        services.scanDisk = pooled([this](const QString&) {
            ++diskScans;
            if (diskScanError) return VolumeScan{{}, {}, diskScanError};
            VolumeScan scan = liveScan();
            scan.kernelHolders = kernelHolders;
            scan.unreadable = unreadable;
            return scan;
        });
        services.ollamaOnDrive = pooled([this](const QString&) { return ollamaOnDrive; });
        services.ollamaUrl = ollama.url();
        return services;
    }

    VolumeScan liveScan() const {
        VolumeScan scan;
        for (const Holder& h : holders)
            if (alive(h.pid)) scan.holders << h;
        scan.table = table;
        return scan;
    }

    bool alive(int pid) const {
        if (const auto app = fake.workspace->apps.value(pid)) return !app->isTerminated();
        return fake.processes->alive(pid);
    }

    // A process holding files, alive until signalled.
    void addHolder(int pid, const QString& name, QList<OpenFile> files, double cpu = 0,
                   const QString& command = {}) {
        holders << Holder{pid, name, files};
        table.insert(pid, {1, cpu, command.isEmpty() ? "/usr/bin/" + name : command});
        if (!fake.workspace->apps.contains(pid)) fake.processes->running.insert(pid);
    }

    // Waits until no workflow acts on the drive and the phase is not working.
    bool settled() const { return !c->driveBusy() && !c->phase().is(Phase::Kind::working); }
};
