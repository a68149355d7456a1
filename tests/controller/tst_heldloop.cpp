// What each kind of holder does to a detach of a real loop drive through UDisks2, found by the
// real lsof and /proc: "safe to remove" only where the device was really let go.
#include "controller/TarnwickController.h"
#include "fakes/FakePlatform.h"
#include "fakes/LoopDrive.h"
#include "platform/Strings.h"
#include "platform/linux/DesktopApplications.h"
#include "platform/linux/PinnedProcesses.h"
#include "platform/linux/UDisks2.h"

#include <QtTest>
#include <csignal>

namespace {

enum class Hold { nothing, reader, writer, folder, mapped, otherNamespace, bindMount };
enum class Action { detach, force };
// What the controller shows once the run is over.
enum class Outcome { safe, blocked, held };

} // namespace
Q_DECLARE_METATYPE(Hold)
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
            {"nothing", nothing, safe, safe},      {"reader", reader, blocked, held},
            {"writer", writer, blocked, held},     {"folder", folder, blocked, held},
            {"mapped", mapped, blocked, held},     {"other namespace", otherNamespace, held, held},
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
        fake.platform.clock = std::make_unique<RealClock>();
        fake.platform.disk = std::make_unique<UDisks2DiskUtility>();
        fake.platform.volumes = std::make_unique<UDisks2VolumeList>();
        fake.platform.workspace = std::make_unique<DesktopApplications>();
        fake.platform.processes = std::make_unique<LinuxProcessSignals>();
        fake.platform.settings->setValue("volumeUUID", drive->uuid());
        ControllerServices services;
        services.ollamaOnDrive = [](const QString&) { return false; };
        TarnwickController c(fake.platform, services);
        QTRY_VERIFY(c.presence().isMounted());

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
            QVERIFY(!fake.platform.disk->inUse(drive->disk()));
            QVERIFY(sleeps() + fake.notifier->posted.size() == 1);
            return;
        case Outcome::blocked:
            QCOMPARE(c.phase(), Phase::blocked());
            QVERIFY(c.presence().isMounted());
            QCOMPARE(c.blockers().size(), 1);
            QCOMPARE(c.blockers().first().id, int(holder.processId()));
            QVERIFY(!c.blockers().first().path.isEmpty());
            break;
        case Outcome::held:
            QCOMPARE(c.presence(), DiskPresence::held());
            QCOMPARE(c.phase(), Phase::idle());
            QCOMPARE(c.status(), Strings::text("step.waitRelease"));
            QVERIFY(fake.platform.disk->inUse(drive->disk()));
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
        QVERIFY(!fake.platform.disk->inUse(drive->disk()));
        // Now, and once: the machine sleeps (as asked with the detach) or the user is told.
        QTRY_COMPARE(sleeps() + fake.notifier->posted.size(), qsizetype(1));
        QVERIFY(c.blockers().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHeldLoop)
#include "tst_heldloop.moc"
