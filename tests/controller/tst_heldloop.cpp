// What each kind of holder does to a detach of a real loop drive through UDisks2, found by the
// real lsof and /proc: "safe to remove" only where the device was really let go.
#include "app/PlanReport.h"
#include "blockers/Ollama.h"
#include "controller/TarnwickController.h"
#include "fakes/FakePlatform.h"
#include "fakes/LoopDrive.h"
#include "platform/PooledDiskHolders.h"
#include "platform/Strings.h"
#include "platform/linux/DesktopApplications.h"
#include "platform/linux/LinuxDiskHolders.h"
#include "platform/linux/PinnedProcesses.h"
#include "platform/linux/ProcHolders.h"
#include "platform/linux/UDisks2DiskUtility.h"
#include "platform/linux/UDisks2VolumeList.h"

#include <QtTest>
#include <csignal>
#include <unistd.h>

namespace {

enum class Hold { nothing, reader, writer, folder, mapped, otherNamespace, bindMount };
// What the kernel holds the drive with: a disk image on it attached as a loop device, or a swap
// file on it.
enum class Kernel { loopImage, swapFile };
enum class Action { detach, force };
// What the controller shows once the run is over.
enum class Outcome { safe, blocked, held };

} // namespace
Q_DECLARE_METATYPE(Hold)
Q_DECLARE_METATYPE(Kernel)
using Devices = QSet<quint64>;
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(Outcome)

class TestHeldLoop : public QObject {
    Q_OBJECT
    QTemporaryDir m_scratch;

    static QString helper() {
        return qEnvironmentVariable("TARNWICK_TEST_BIN") + "/helpers/hold_files";
    }

    // Starts what holds the drive; waits until it does.
    bool startHolder(Hold hold, QProcess& p, const LoopDrive& drive, const QString& at) {
        const QString file = at + "/data.bin";
        QFile data(file);
        if (!data.open(QIODevice::WriteOnly) || data.write(QByteArray(4096, 'x')) != 4096)
            return false;
        data.close();
        const QString privateDir = m_scratch.filePath("private");
        QDir().mkpath(privateDir);
        switch (hold) {
        case Hold::nothing:
            return true;
        case Hold::reader:
            p.start("/bin/sh", {"-c", "exec 3<\"$0\"; echo ready; exec sleep 300", file});
            break;
        case Hold::writer:
            p.start("/bin/sh", {"-c", "exec 3>>\"$0\"; echo ready; exec sleep 300", file});
            break;
        case Hold::folder:
            p.setWorkingDirectory(at);
            p.start(helper(), {"wait"});
            break;
        case Hold::mapped:
            p.start(helper(), {"map", file});
            break;
        case Hold::otherNamespace:
            // Its own mount of the device, in a mount namespace of its own.
            p.start("/usr/bin/unshare", {"-m", "--propagation", "private", "/bin/sh", "-c",
                                         "mount \"$0\" \"$1\" && echo ready && exec sleep 300",
                                         drive.device(), privateDir});
            break;
        case Hold::bindMount: {
            const QString bind = m_scratch.filePath("bind");
            QDir().mkpath(bind);
            return Shell::run("/bin/mount", {"--bind", at, bind}).status == 0;
        }
        }
        return p.waitForStarted() && p.waitForReadyRead(10000) && p.readLine().startsWith("ready");
    }

    // A controller on the real disk service, lsof and /proc, for the drive with this UUID.
    static std::unique_ptr<TarnwickController> realController(FakePlatform& fake,
                                                              const QString& uuid) {
        fake.platform.clock = std::make_unique<RealClock>();
        fake.platform.disk = std::make_unique<UDisks2DiskUtility>();
        fake.platform.volumes = std::make_unique<UDisks2VolumeList>();
        fake.platform.holders =
            std::make_unique<PooledDiskHolders>(std::make_shared<const LinuxDiskHolders>());
        fake.platform.workspace = std::make_unique<DesktopApplications>();
        fake.platform.processes = std::make_unique<LinuxProcessSignals>();
        fake.platform.settings->setValue("volumeUUID", uuid);
        ControllerServices services;
        services.ollamaOnDrive = [](QString) -> QCoro::Task<bool> { co_return false; };
        return std::make_unique<TarnwickController>(fake.platform, services);
    }

    static bool settled(const TarnwickController& c) {
        return QTest::qWaitFor([&c] { return c.activeTasks() == 0 && !c.driveBusy(); }, 30000);
    }

    // Whether the kernel swaps on this file now.
    static bool swappingOn(const QString& file) {
        QFile swaps("/proc/swaps");
        return swaps.open(QIODevice::ReadOnly) &&
               swaps.readAll().contains(QFile::encodeName(file) + ' ');
    }

    static void stop(QProcess& p) {
        if (p.state() == QProcess::NotRunning) return;
        p.kill();
        p.waitForFinished();
    }

  private slots:
    void initTestCase() { Strings::install(*QCoreApplication::instance()); }
    void init() { REQUIRE_LOOP_DRIVES(); }

    void holderKinds_data() {
        QTest::addColumn<Hold>("hold");
        QTest::addColumn<Action>("action");
        QTest::addColumn<Outcome>("outcome");
        using enum Hold;
        const auto safe = Outcome::safe, blocked = Outcome::blocked, held = Outcome::held;
        const struct {
            const char* name;
            Hold hold;
            Outcome detach, force;
        } kinds[] = {
            {"nothing", nothing, safe, safe},
            {"reader", reader, blocked, held},
            {"writer", writer, blocked, held},
            {"folder", folder, blocked, held},
            {"mapped", mapped, blocked, held},
            {"other namespace", otherNamespace, blocked, held},
            {"bind mount", bindMount, safe, safe},
        };
        for (const auto& k : kinds) {
            QTest::addRow("%s, detach", k.name) << k.hold << Action::detach << k.detach;
            QTest::addRow("%s, force", k.name) << k.hold << Action::force << k.force;
        }
    }
    void holderKinds() {
        QFETCH(Hold, hold);
        QFETCH(Action, action);
        QFETCH(Outcome, outcome);

        auto drive = LoopDrive::single("tw-held-test");
        QVERIFY(drive);
        const QString at = drive->mount();
        QVERIFY(!at.isEmpty());
        QProcess holder;
        QVERIFY(startHolder(hold, holder, *drive, at));
        auto cleanup = qScopeGuard([&] {
            stop(holder);
            Shell::run("/bin/umount", {m_scratch.filePath("bind")});
        });

        FakePlatform fake; // settings, notifier and power are recorded; the disk is real
        const auto controller = realController(fake, drive->uuid());
        TarnwickController& c = *controller;
        QTRY_VERIFY(c.presence().isMounted());
        QStringList statuses;
        QObject::connect(&c, &TarnwickController::statusChanged, [&] { statuses << c.status(); });

        if (action == Action::detach)
            c.detach(true); // sleep afterwards, once it is safe
        else
            c.forceDetach();
        QTRY_VERIFY_WITH_TIMEOUT(c.activeTasks() == 0 && !c.driveBusy(), 30000);

        const auto sleeps = [&fake] { return fake.power->sleeps.load(); };
        switch (outcome) {
        case Outcome::safe:
            QCOMPARE(c.presence(), DiskPresence::unmounted());
            QCOMPARE(c.phase(), Phase::idle());
            QVERIFY(QCoro::waitFor(fake.platform.disk->inUse(drive->disk())).free());
            QVERIFY(sleeps() + fake.notifier->posted.size() == 1);
            return;
        case Outcome::blocked:
            QCOMPARE(c.phase(), Phase::blocked());
            QVERIFY(c.presence().isMounted());
            // Listed before any unmount was tried, a folder as much as an open file.
            QVERIFY2(!statuses.contains(Strings::text("step.unmount")),
                     qPrintable(statuses.join(" | ")));
            QCOMPARE(c.blockers().size(), 1);
            QCOMPARE(c.blockers().first().id, int(holder.processId()));
            QVERIFY(!c.blockers().first().path.isEmpty());
            break;
        case Outcome::held:
            QCOMPARE(c.presence(), DiskPresence::held());
            QCOMPARE(c.phase(), Phase::idle());
            QCOMPARE(c.status(), Strings::text("step.waitRelease"));
            QVERIFY(!QCoro::waitFor(fake.platform.disk->inUse(drive->disk())).free());
            QTRY_COMPARE(c.blockers().size(), 1);
            QCOMPARE(c.blockers().first().id, int(holder.processId()));
            break;
        }
        // Not let go yet: nothing was said.
        QCOMPARE(sleeps(), 0);
        QVERIFY(fake.notifier->posted.isEmpty());

        // The holder ends.
        stop(holder);
        if (outcome == Outcome::blocked) {
            c.retryDetach();
        } else {
            c.timerTick();
            QTRY_COMPARE(c.presence(), DiskPresence::unmounted());
        }
        QTRY_VERIFY_WITH_TIMEOUT(c.activeTasks() == 0 && !c.driveBusy(), 30000);
        QCOMPARE(c.presence(), DiskPresence::unmounted());
        QVERIFY(QCoro::waitFor(fake.platform.disk->inUse(drive->disk())).free());
        // Now, and once: the machine sleeps (as asked with the detach) or the user is told.
        QTRY_COMPARE(sleeps() + fake.notifier->posted.size(), qsizetype(1));
        QVERIFY(c.blockers().isEmpty());
    }

    // No process holds the drive, the kernel does: it is named with what to do, never
    // signalled, and the drive is safe only once that is done.
    void kernelHolders_data() {
        QTest::addColumn<Kernel>("kernel");
        QTest::addColumn<Action>("action");
        QTest::newRow("loop image, detach") << Kernel::loopImage << Action::detach;
        QTest::newRow("loop image, force") << Kernel::loopImage << Action::force;
        QTest::newRow("swap file, detach") << Kernel::swapFile << Action::detach;
        QTest::newRow("swap file, force") << Kernel::swapFile << Action::force;
    }
    void kernelHolders() {
        QFETCH(Kernel, kernel);
        QFETCH(Action, action);
        auto drive = LoopDrive::single("tw-kernel-test", 64);
        QVERIFY(drive);
        const QString at = drive->mount();
        QVERIFY(!at.isEmpty());
        const QString file = at + (kernel == Kernel::loopImage ? "/inner.img" : "/swapfile");
        QString loop; // the loop device over the image
        const QString rescue = m_scratch.filePath("rescue");
        auto cleanup = qScopeGuard([&] {
            if (!loop.isEmpty()) Shell::run("/sbin/losetup", {"-d", loop});
            if (kernel != Kernel::swapFile) return;
            // Its path may have gone with a lazy detach: reach the file through a mount of ours.
            QString mounted = drive->mountPoint();
            if (mounted.isEmpty() && QDir().mkpath(rescue) &&
                Shell::run("/bin/mount", {drive->device(), rescue}).status == 0)
                mounted = rescue;
            Shell::run("/sbin/swapoff", {mounted + "/swapfile"});
            if (mounted == rescue) Shell::run("/bin/umount", {rescue});
        });
        if (kernel == Kernel::loopImage) {
            QCOMPARE(Shell::run("/usr/bin/truncate", {"-s", "8M", file}).status, 0);
            const ShellResult attached = Shell::run("/sbin/losetup", {"-f", "--show", file});
            QVERIFY2(attached.status == 0, qPrintable(attached.message()));
            loop = attached.out.trimmed();
        } else {
            QFile swap(file);
            QVERIFY(swap.open(QIODevice::WriteOnly));
            QCOMPARE(swap.write(QByteArray(8 << 20, '\0')), qint64(8 << 20)); // no holes
            swap.close();
            QVERIFY(swap.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
            QCOMPARE(Shell::run("/sbin/mkswap", {file}).status, 0);
            const ShellResult on = Shell::run("/sbin/swapon", {file});
            if (on.status != 0)
                QSKIP(qPrintable("this kernel does not swap on a file of an ext4 loop drive: " +
                                 on.message()));
        }

        FakePlatform fake;
        const auto controller = realController(fake, drive->uuid());
        TarnwickController& c = *controller;
        QTRY_VERIFY(c.presence().isMounted());
        // The plan names it before anything is done.
        const QString planned = kernel == Kernel::loopImage
                                    ? Strings::format("row.loopDevice", loop) + ": " +
                                          Strings::format("detail.loopDevice", loop, file)
                                    : Strings::format("row.swapFile", file) + ": " +
                                          Strings::format("detail.swap", file);
        QCOMPARE(planLines({"--plan", drive->uuid()}, fake.platform, {"/srv/ollama", {}, "/home/u"})
                     .last(),
                 "HELD kernel  " + planned);
        if (action == Action::detach)
            c.detach(false);
        else
            c.forceDetach();
        QVERIFY(settled(c));

        // Refused, it is shown; forced, it is detached but held, still shown where it can be.
        const bool forced = action == Action::force;
        QCOMPARE(c.presence().kind,
                 forced ? DiskPresence::Kind::held : DiskPresence::Kind::mounted);
        QCOMPARE(c.phase(), forced ? Phase::idle() : Phase::blocked());
        QVERIFY(!QCoro::waitFor(fake.platform.disk->inUse(drive->disk())).free());
        QTRY_COMPARE(c.blockers().size(), 1);
        const BlockerRow row = c.blockers().first();
        QVERIFY(!row.isProcess());
        if (kernel == Kernel::loopImage) {
            // Asked directly, the loop device names its file even once no path leads there.
            QCOMPARE(row.kind, BlockerRow::Kind::kernel);
            QCOMPARE(row.name, Strings::format("row.loopDevice", loop));
            QVERIFY2(row.detail.contains("udisksctl loop-delete -b " + loop),
                     qPrintable(row.detail));
            if (!forced) QCOMPARE(row.path, file);
        } else if (!forced) {
            QCOMPARE(row.kind, BlockerRow::Kind::kernel);
            QCOMPARE(row.name, Strings::format("row.swapFile", file));
            QVERIFY2(row.detail.contains("swapoff " + file), qPrintable(row.detail));
        } else {
            // The swap file lost its path with the detach: say so, and how to find it again;
            // where even root may not look into some process (a container's outer one), that
            // process may be it.
            QCOMPARE(row.kind, BlockerRow::Kind::unseen);
            const Devices devices = ProcHolders::deviceNumbersOfDisk(drive->disk());
            const bool othersClosed = ProcHolders::survey(devices, int(::getpid())).unreadable > 0;
            QCOMPARE(row.detail,
                     Strings::text(othersClosed ? "detail.unseen" : "detail.unseenKernel"));
        }
        QCOMPARE(fake.power->sleeps.load() + fake.notifier->posted.size(), 0);

        // Done as the row says.
        if (kernel == Kernel::loopImage) {
            const ShellResult deleted = Shell::run(
                "/usr/bin/udisksctl", {"loop-delete", "--no-user-interaction", "-b", loop});
            QVERIFY2(deleted.status == 0, qPrintable(deleted.message()));
            loop.clear();
        } else {
            if (forced) {
                c.reattach();
                QVERIFY(settled(c));
                QVERIFY(c.presence().isMounted());
                QCOMPARE(c.blockers().size(), 0);
            }
            const QString now = c.presence().mountPoint + "/swapfile";
            QCOMPARE(Shell::run("/sbin/swapoff", {now}).status, 0);
            QVERIFY(!swappingOn(now));
        }
        if (c.presence().isMounted()) {
            c.retryDetach();
            if (forced) c.detach(false); // no blocked state to retry from
        } else {
            c.timerTick();
        }
        QTRY_COMPARE_WITH_TIMEOUT(c.presence(), DiskPresence::unmounted(), 30000);
        QVERIFY(settled(c));
        QVERIFY(QCoro::waitFor(fake.platform.disk->inUse(drive->disk())).free());
        QTRY_COMPARE(fake.power->sleeps.load() + fake.notifier->posted.size(), qsizetype(1));
        QVERIFY(c.blockers().isEmpty());
    }

    // A partition of the drive used by the kernel while another is mounted: it is listed before
    // anything is unmounted, and the drive is safe once the partition is let go too.
    void usedPartition_data() {
        QTest::addColumn<bool>("swap"); // swap on it, else a loop device over it
        QTest::newRow("swap partition") << true;
        QTest::newRow("loop device over a partition") << false;
    }
    void usedPartition() {
        QFETCH(bool, swap);
        auto drive = LoopDrive::partitioned({"tw-used-a", "tw-used-b"});
        QVERIFY(drive);
        QVERIFY(!drive->mount(0).isEmpty());
        const QString partition = drive->device(1);
        QString loop;
        auto cleanup = qScopeGuard([&] {
            if (swap) Shell::run("/sbin/swapoff", {partition});
            if (!loop.isEmpty()) Shell::run("/sbin/losetup", {"-d", loop});
        });
        if (swap) {
            QCOMPARE(Shell::run("/sbin/mkswap", {partition}).status, 0);
            const ShellResult on = Shell::run("/sbin/swapon", {partition});
            if (on.status != 0)
                QSKIP(qPrintable("this kernel does not swap on a loop partition: " + on.message()));
        } else {
            const ShellResult attached = Shell::run("/sbin/losetup", {"-f", "--show", partition});
            QVERIFY2(attached.status == 0, qPrintable(attached.message()));
            loop = attached.out.trimmed();
        }

        FakePlatform fake;
        const auto controller = realController(fake, drive->uuid(0));
        TarnwickController& c = *controller;
        QTRY_VERIFY(c.presence().isMounted());
        c.detach(false);
        QVERIFY(settled(c));
        QCOMPARE(c.phase(), Phase::blocked());
        QVERIFY(c.presence().isMounted());
        QCOMPARE(c.blockers().size(), 1);
        const BlockerRow row = c.blockers().first();
        QCOMPARE(row.kind, BlockerRow::Kind::kernel);
        if (swap) {
            QCOMPARE(row.name, Strings::format("row.swapPartition", partition));
        } else {
            QCOMPARE(row.name, Strings::format("row.loopDevice", loop));
            QCOMPARE(row.path, partition);
        }
        QCOMPARE(fake.power->sleeps.load() + fake.notifier->posted.size(), 0);

        if (swap) {
            QCOMPARE(Shell::run("/sbin/swapoff", {partition}).status, 0);
        } else {
            QCOMPARE(Shell::run("/sbin/losetup", {"-d", loop}).status, 0);
            loop.clear();
        }
        c.retryDetach();
        QTRY_COMPARE_WITH_TIMEOUT(c.presence(), DiskPresence::unmounted(), 30000);
        QVERIFY(settled(c));
        QTRY_COMPARE(fake.notifier->posted.size(), qsizetype(1));
        QVERIFY(c.blockers().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHeldLoop)
#include "tst_heldloop.moc"
