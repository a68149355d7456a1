// An encrypted drive detached, unlocked and powered off through UDisks2. Where the kernel has no
// device-mapper no LUKS volume can be unlocked, so the flows run against a stand-in for the
// service on a private bus (tests/helpers/udisks2_standin.cpp), which publishes an encrypted
// stick written from the UDisks2 documentation and records every call it carries out: the
// backend's calls, and the real executable's --detach --power-off and --reattach. It counts the
// times it is asked for every object, and announces what each call changed before it answers, as
// UDisks2 does, so the objects are seen to be fetched once and kept from the announcements. The
// desktop's keyring is the real one (gnome-keyring's daemon) on a session bus of the test's own.
#include "fakes/ScopedVariable.h"
#include "fakes/SessionBus.h"
#include "platform/Strings.h"
#include "platform/linux/UDisks2Cache.h"
#include "platform/linux/UDisks2DiskUtility.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QtTest>

namespace {

const QString fsUuid = QStringLiteral("c41f8a2d-6e3b-4f9a-b7d2-8e1c5a0f3b69");
// The LUKS container's own UUID, which the keyring's entries name.
const QString luksUuid = QStringLiteral("5b2e9c4a-7d1f-4e3b-a8c6-2f0d9e4b1a73");
const QString label = QStringLiteral("tw-crypt-fixture");
const QString disk = QStringLiteral("twcrypt0");
const QByteArray passphrase = "correct horse battery staple";

const QString unmountClear = QStringLiteral("Filesystem.Unmount dm_2d7");
const QString mountClear = QStringLiteral("Filesystem.Mount dm_2d7");
const QString lockPart = QStringLiteral("Encrypted.Lock twcrypt0p1");
const QString unlockPart = QStringLiteral("Encrypted.Unlock twcrypt0p1");
const QString powerOff = QStringLiteral("Drive.PowerOff Tarnwick_Crypt_Stick_TWC0001");

QString refused(const QString& call) {
    return call + QStringLiteral(" refused");
}

QString fixture() {
    return qEnvironmentVariable("TARNWICK_SOURCE_DIR") +
           "/tests/fixtures/udisks2/encrypted-drive-from-docs.json";
}

// The block device of the file system, as the objects read now show it.
std::optional<UDisks2::Block> fileSystem() {
    const auto found = UDisks2::carrying(QCoro::waitFor(UDisks2::Cache::blocks()).blocks, fsUuid);
    return found.size() == 1 ? std::optional(found.first()) : std::nullopt;
}

struct Run {
    int exitCode = -1;
    QStringList out;
    QString err;
};

// A desktop keyring of the test's own: the keyring daemon on a session bus of its own, its login
// keyring in a temporary home, unlocked with a password piped in as at a desktop login. Entries
// are written by the keyring's command-line client under the schema the desktop's file manager
// uses for LUKS passphrases.
class TestKeyring {
  public:
    ~TestKeyring() {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
    // The session bus's address, or empty when the keyring did not come up.
    QString start() {
        if (!m_home.isValid()) return {};
        // A locked keyring's password prompt is shown nowhere: it fails at once, as where the
        // user dismisses it.
        m_address = m_bus.start(false);
        if (m_address.isEmpty()) return {};
        QDir(m_home.path())
            .mkdir("run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_daemon.setProcessEnvironment(environment());
        m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_daemon.start("gnome-keyring-daemon",
                       {"--foreground", "--unlock", "--components=secrets"});
        if (!m_daemon.waitForStarted()) return {};
        m_daemon.write("login keyring password");
        m_daemon.closeWriteChannel();
        // No event loop runs here to hand the password over; the daemon reads until its end.
        m_daemon.waitForBytesWritten(5000);
        // Ready once it owns the Secret Service's name; asking earlier would have the bus
        // start a second daemon.
        auto bus = QDBusConnection::connectToBus(m_address, "tw-test-keyring");
        QDeadlineTimer deadline(10000);
        while (!bus.interface()->isServiceRegistered("org.freedesktop.secrets") &&
               !deadline.hasExpired())
            QThread::msleep(50);
        const bool ready = bus.interface()->isServiceRegistered("org.freedesktop.secrets");
        QDBusConnection::disconnectFromBus("tw-test-keyring");
        return ready ? m_address : QString();
    }
    bool remember(const QString& containerUuid, const QByteArray& passphrase) {
        return client({"store", "--label=Encryption passphrase", "xdg:schema",
                       "org.gnome.GVfs.Luks.Password", "gvfs-luks-uuid", containerUuid},
                      passphrase);
    }
    // Locks the login keyring, as the desktop does when the screen locks or on demand.
    bool lock() {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start("gdbus",
                {"call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                 "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
                 "['/org/freedesktop/secrets/collection/login']"});
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0 && p.readAllStandardOutput().contains("collection/login");
    }
    bool forget(const QString& containerUuid) {
        client({"clear", "gvfs-luks-uuid", containerUuid});
        return !client({"lookup", "gvfs-luks-uuid", containerUuid});
    }

  private:
    QProcessEnvironment environment() const {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", m_address);
        env.insert("HOME", m_home.path());
        env.insert("XDG_DATA_HOME", m_home.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", m_home.filePath("run"));
        return env;
    }
    bool client(const QStringList& arguments, const QByteArray& input = {}) const {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start("secret-tool", arguments);
        p.write(input);
        p.closeWriteChannel();
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }

    PrivateSessionBus m_bus;
    QString m_address;
    QTemporaryDir m_home;
    QProcess m_daemon;
};

} // namespace

class TestEncryptedDrive : public QObject {
    Q_OBJECT

    PrivateSessionBus m_bus;
    QString m_address;
    QTemporaryDir m_dir;
    QProcess m_standIn;
    std::optional<ScopedVariable> m_state, m_passphrase, m_fetches, m_session;
    TestKeyring m_keyring;

    QString recordPath() const { return m_dir.filePath("calls"); }
    QString fetchesPath() const { return m_dir.filePath("fetches"); }
    // How many times the stand-in of now has been asked for every object.
    int fetchesSeen() const {
        QFile f(fetchesPath());
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
    }
    QString mountDir() const { return m_dir.filePath("mounted"); }

    // A fresh stand-in with the stick unlocked and mounted; refusals make it refuse calls.
    bool startStandIn(const QStringList& refusals = {}) {
        stopStandIn();
        QFile::remove(recordPath());
        QFile::remove(fetchesPath());
        m_standIn.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_standIn.start(qEnvironmentVariable("TARNWICK_TEST_BIN") + "/helpers/udisks2_standin",
                        QStringList{m_address, fixture(), mountDir(), recordPath()} + refusals);
        return m_standIn.waitForReadyRead(10000) && m_standIn.readLine().trimmed() == "ready";
    }
    void stopStandIn() {
        if (m_standIn.state() == QProcess::NotRunning) return;
        m_standIn.kill();
        m_standIn.waitForFinished();
    }
    QStringList calls() const {
        QFile f(recordPath());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // The real executable against the stand-in; stdin is a pipe, not a terminal.
    Run tarnwick(const QStringList& arguments, const QStringList& wrapper = {}) {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
        env.insert("OLLAMA_MODELS", m_dir.filePath("no-models-here"));
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        p.setProcessEnvironment(env);
        const QString bin = qEnvironmentVariable("TARNWICK_BIN");
        if (wrapper.isEmpty())
            p.start(bin, arguments);
        else
            p.start(wrapper.first(), wrapper.mid(1) + QStringList{bin} + arguments);
        return finish(p);
    }
    static Run finish(QProcess& p) {
        p.closeWriteChannel();
        if (!p.waitForFinished(60000)) p.kill();
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
                QString::fromUtf8(p.readAllStandardError())};
    }

  private slots:
    void initTestCase() {
        Strings::install(*QCoreApplication::instance());
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(mountDir()));
        m_address = m_bus.start();
        QVERIFY(!m_address.isEmpty());
        // Before anything opens the system bus: every call of this process and of the
        // executables it starts goes to the stand-in.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());
        // Where what was seen of encrypted volumes is remembered.
        m_state.emplace("XDG_STATE_HOME", m_dir.filePath("state").toUtf8());
        m_passphrase.emplace("TW_STANDIN_PASSPHRASE", passphrase);
        m_fetches.emplace("TW_STANDIN_FETCHES", fetchesPath().toUtf8());
        // Before anything asks the keyring: the session's keyring is the test's.
        const QString session = m_keyring.start();
        QVERIFY2(!session.isEmpty(), "the keyring daemon did not come up");
        m_session.emplace("DBUS_SESSION_BUS_ADDRESS", session.toUtf8());
    }
    void cleanupTestCase() { stopStandIn(); }

    // The volume on the unlocked container is found where it is mounted, on its whole disk; the
    // detach unmounts it before it locks the container, and the locked drive is still found,
    // by what was seen while it was unlocked, until it is powered off.
    void detachLocksAndPowersOff() {
        QVERIFY(startStandIn());
        const UDisks2DiskUtility utility;
        const auto mounted = QCoro::waitFor(utility.volumeInfo(fsUuid));
        QVERIFY(mounted);
        QCOMPARE(mounted->mountPoint, std::optional(mountDir()));
        QCOMPARE(mounted->container, disk);
        QCOMPARE(mounted->name, label);
        QVERIFY(mounted->encrypted);
        QVERIFY(!mounted->locked);

        QVERIFY(QCoro::waitFor(utility.unmountDisk(disk)).succeeded);
        QCOMPARE(calls(), (QStringList{unmountClear, lockPart}));
        const auto locked = QCoro::waitFor(utility.volumeInfo(fsUuid));
        QVERIFY(locked);
        QCOMPARE(locked->mountPoint, std::nullopt);
        QCOMPARE(locked->container, disk);
        QCOMPARE(locked->name, label);
        QVERIFY(locked->locked);

        const DiskOutcome off = QCoro::waitFor(utility.powerOffDisk(disk));
        QVERIFY2(off.succeeded, qPrintable(off.message));
        QCOMPARE(calls(), (QStringList{unmountClear, lockPart, powerOff}));
        QCOMPARE(QCoro::waitFor(utility.volumeInfo(fsUuid)), std::nullopt);
    }

    // A wrong passphrase is named as such and leaves the drive locked, with nothing mounted;
    // the right one unlocks it, and the mount then mounts its file system.
    void unlockThenMount() {
        QVERIFY(startStandIn());
        const UDisks2DiskUtility utility;
        QVERIFY(QCoro::waitFor(utility.volumeInfo(fsUuid))); // seen unlocked once
        QVERIFY(QCoro::waitFor(utility.unmountDisk(disk)).succeeded);

        const DiskOutcome wrong =
            QCoro::waitFor(utility.unlockDisk(disk, "Correct horse battery staple"));
        QVERIFY(!wrong.succeeded);
        QCOMPARE(wrong.why, DiskFailure::wrongPassphrase);
        QVERIFY(QCoro::waitFor(utility.volumeInfo(fsUuid))->locked);
        const DiskOutcome stillLocked = QCoro::waitFor(utility.mountDisk(disk));
        QVERIFY(!stillLocked.succeeded);
        QVERIFY2(stillLocked.message.contains("locked"), qPrintable(stillLocked.message));

        QVERIFY(QCoro::waitFor(utility.unlockDisk(disk, QString::fromUtf8(passphrase))).succeeded);
        QVERIFY(QCoro::waitFor(utility.mountDisk(disk)).succeeded);
        const auto info = QCoro::waitFor(utility.volumeInfo(fsUuid));
        QVERIFY(info && !info->locked);
        QCOMPARE(info->mountPoint, std::optional(mountDir()));
        QCOMPARE(calls(), (QStringList{unmountClear, lockPart, refused(unlockPart), unlockPart,
                                       mountClear}));
    }

    // Without a passphrase typed, the one the keyring remembers for the container unlocks it;
    // one that does not fit is named as such, and where nothing is remembered for this
    // container (only for another) the service is not asked at all.
    void keyringUnlock_data() {
        QTest::addColumn<QByteArray>("remembered");
        QTest::addColumn<DiskFailure>("why");
        QTest::addColumn<QStringList>("unlockCalls");
        QTest::newRow("remembered") << passphrase << DiskFailure::none << QStringList{unlockPart};
        QTest::newRow("remembered wrongly")
            << QByteArray("an old passphrase") << DiskFailure::wrongPassphrase
            << QStringList{refused(unlockPart)};
        QTest::newRow("not remembered")
            << QByteArray() << DiskFailure::passphraseNeeded << QStringList{};
    }
    void keyringUnlock() {
        QFETCH(QByteArray, remembered);
        QFETCH(DiskFailure, why);
        QFETCH(QStringList, unlockCalls);
        QVERIFY(startStandIn());
        const UDisks2DiskUtility utility;
        QVERIFY(QCoro::waitFor(utility.volumeInfo(fsUuid)));
        QVERIFY(QCoro::waitFor(utility.unmountDisk(disk)).succeeded);
        QVERIFY(m_keyring.remember("0b1c2d3e-another-drive", passphrase));
        QVERIFY(remembered.isEmpty() ? m_keyring.forget(luksUuid)
                                     : m_keyring.remember(luksUuid, remembered));

        const DiskOutcome outcome = QCoro::waitFor(utility.unlockDisk(disk, {}));
        QCOMPARE(outcome.why, why);
        QCOMPARE(outcome.succeeded, why == DiskFailure::none);
        QCOMPARE(QCoro::waitFor(utility.volumeInfo(fsUuid))->locked, !outcome.succeeded);
        QCOMPARE(calls(), QStringList({unmountClear, lockPart}) + unlockCalls);
    }

    // What the service refuses is said in its words, and a refused lock fails the unmount: an
    // open mapping keeps the drive in use.
    void refusals_data() {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("unmounts");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("lock refused") << "refuse-lock" << false << "could not be locked"
                                      << QStringList{unmountClear, refused(lockPart)};
        QTest::newRow("no power-off capability")
            << "cannot-power-off" << true << "cannot be powered off"
            << QStringList{unmountClear, lockPart};
        QTest::newRow("a sibling in use") << "refuse-power-off" << true << "card reader is in use"
                                          << QStringList{unmountClear, lockPart, refused(powerOff)};
    }
    void refusals() {
        QFETCH(QString, refusal);
        QFETCH(bool, unmounts);
        QFETCH(QString, said);
        QFETCH(QStringList, expected);
        QVERIFY(startStandIn({refusal}));
        const UDisks2DiskUtility utility;
        const DiskOutcome unmounted = QCoro::waitFor(utility.unmountDisk(disk));
        QCOMPARE(unmounted.succeeded, unmounts);
        const DiskOutcome outcome =
            unmounts ? QCoro::waitFor(utility.powerOffDisk(disk)) : unmounted;
        QVERIFY(!outcome.succeeded);
        QVERIFY2(outcome.message.contains(said), qPrintable(outcome.message));
        QCOMPARE(calls(), expected);
    }

    // The executable headless: safe only once the container is locked, powered off after that;
    // a refused lock is an error, never "safe", and nothing is powered off; a drive that
    // cannot be powered off is still safe, and the output says why it stays on. Forced, the
    // mapping under the lazily detached file system is locked once it lets go, before "safe".
    void headlessDetachPowerOff_data() {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("force");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("powered off")
            << "" << false << 0 << QStringList{"safe to remove: " + label, "powered off: " + label}
            << QStringList{unmountClear, lockPart, powerOff};
        QTest::newRow("lock refused") << "refuse-lock" << false << 1 << QStringList{}
                                      << QStringList{unmountClear, refused(lockPart)};
        QTest::newRow("sibling in use")
            << "refuse-power-off" << false << 0
            << QStringList{"safe to remove: " + label,
                           "not powered off: Error powering off drive: the drive in the same "
                           "enclosure or card reader is in use"}
            << QStringList{unmountClear, lockPart, refused(powerOff)};
        QTest::newRow("forced, the mapping busy until released")
            << "lock-busy-once" << true << 0
            << QStringList{"safe to remove: " + label, "powered off: " + label}
            << QStringList{unmountClear, refused(lockPart), lockPart, powerOff};
    }
    void headlessDetachPowerOff() {
        QFETCH(QString, refusal);
        QFETCH(bool, force);
        QFETCH(int, exitCode);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, expected);
        QVERIFY(startStandIn(refusal.isEmpty() ? QStringList() : QStringList{refusal}));
        const Run r = tarnwick(force ? QStringList{"--detach", "--force", "--power-off", fsUuid}
                                     : QStringList{"--detach", "--power-off", fsUuid});
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.out.join('\n') + '\n' + r.err));
        QCOMPARE(r.out.mid(r.out.size() - lines.size()), lines);
        QCOMPARE(calls(), expected);
        if (exitCode == 0) return;
        QVERIFY2(!r.out.join('\n').contains("safe to remove", Qt::CaseInsensitive),
                 qPrintable(r.out.join('\n')));
        QVERIFY2(r.err.contains("could not be locked"), qPrintable(r.err));
    }

    // --reattach of a locked drive: without a terminal it says so and asks the service nothing;
    // on a terminal the passphrase is read without echo, a wrong one is named, the right one
    // unlocks and mounts.
    void headlessReattach() {
        QVERIFY(m_keyring.forget(luksUuid));
        QVERIFY(startStandIn());
        QCOMPARE(tarnwick({"--detach", fsUuid}).exitCode, 0);
        QCOMPARE(calls(), (QStringList{unmountClear, lockPart}));

        const Run piped = tarnwick({"--reattach", fsUuid});
        QCOMPARE(piped.exitCode, 1);
        QVERIFY2(piped.err.contains("no terminal"), qPrintable(piped.err));
        QCOMPARE(calls(), (QStringList{unmountClear, lockPart}));

        // script(1) gives the executable a terminal of its own; the passphrase is typed once it
        // is asked for, as a user would.
        const auto onTerminal = [this](const QByteArray& typed) {
            QProcess p;
            auto env = QProcessEnvironment::systemEnvironment();
            env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
            p.setProcessEnvironment(env);
            p.start("/usr/bin/script",
                    {"-qec", qEnvironmentVariable("TARNWICK_BIN") + " --reattach " + fsUuid,
                     "/dev/null"});
            QByteArray shown;
            while (!shown.contains("Passphrase for") && p.waitForReadyRead(20000))
                shown += p.readAllStandardOutput();
            p.write(typed + '\n');
            // script(1) stays until its input ends, after the line it passed on.
            p.closeWriteChannel();
            if (!p.waitForFinished(60000)) p.kill();
            shown += p.readAllStandardOutput();
            return Run{p.exitCode(), QString::fromUtf8(shown).split('\n', Qt::SkipEmptyParts), {}};
        };
        const Run wrong = onTerminal("not the passphrase");
        QCOMPARE(wrong.exitCode, 1);
        const QString shown = wrong.out.join('\n');
        QVERIFY2(shown.contains("Passphrase for " + label), qPrintable(shown));
        QVERIFY2(shown.contains(Strings::text("error.wrongPassphrase")), qPrintable(shown));
        QVERIFY2(!shown.contains("not the passphrase"), "the passphrase was echoed");

        const Run right = onTerminal(passphrase);
        QVERIFY2(right.exitCode == 0, qPrintable(right.out.join('\n')));
        QVERIFY2(!right.out.join('\n').contains(passphrase), "the passphrase was echoed");
        QVERIFY2(right.out.join('\n').contains("mounted: " + mountDir()),
                 qPrintable(right.out.join('\n')));
        QCOMPARE(calls(), (QStringList{unmountClear, lockPart, refused(unlockPart), unlockPart,
                                       mountClear}));
    }

    // --reattach with the passphrase in the keyring needs no terminal: it unlocks and mounts.
    void headlessReattachFromKeyring() {
        QVERIFY(m_keyring.remember(luksUuid, passphrase));
        QVERIFY(startStandIn());
        QCOMPARE(tarnwick({"--detach", fsUuid}).exitCode, 0);
        const Run r = tarnwick({"--reattach", fsUuid});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out.join('\n') + '\n' + r.err));
        QVERIFY2(r.out.contains("mounted: " + mountDir()), qPrintable(r.out.join('\n')));
        QVERIFY2(!(r.out.join('\n') + r.err).contains(passphrase), "the passphrase was shown");
        QCOMPARE(calls(), (QStringList{unmountClear, lockPart, unlockPart, mountClear}));
    }

    // Reads, an unmount and lock, an unlock and mount: one fetch in all, and every read after a
    // call shows what the call changed.
    void oneFetchForEveryReadAndChange() {
        QVERIFY(startStandIn());
        const UDisks2DiskUtility utility;
        QCOMPARE(QCoro::waitFor(utility.volumeInfo(fsUuid))->mountPoint, std::optional(mountDir()));
        QCOMPARE(fetchesSeen(), 1);
        for (int tick = 0; tick < 5; ++tick) {
            QVERIFY(QCoro::waitFor(utility.volumeInfo(fsUuid)));
            QVERIFY(QCoro::waitFor(utility.lookupProblem(fsUuid)).isEmpty());
            QVERIFY(fileSystem());
        }
        QCOMPARE(fetchesSeen(), 1);

        // The unmount reads again after each call: a stale mount point would be unmounted
        // twice and refused.
        const DiskOutcome detached = QCoro::waitFor(utility.unmountDisk(disk));
        QVERIFY2(detached.succeeded, qPrintable(detached.message));
        QCOMPARE(fileSystem(), std::nullopt); // the cleartext device went with the lock
        QVERIFY(QCoro::waitFor(utility.volumeInfo(fsUuid))->locked);

        QVERIFY(QCoro::waitFor(utility.unlockDisk(disk, passphrase)).succeeded);
        QVERIFY(fileSystem());
        QVERIFY(fileSystem()->mountPoints.isEmpty());
        QVERIFY(QCoro::waitFor(utility.mountDisk(disk)).succeeded);
        QCOMPARE(fileSystem()->mountPoints, QStringList{mountDir()});
        QCOMPARE(QCoro::waitFor(utility.volumeInfo(fsUuid))->mountPoint, std::optional(mountDir()));
        QVERIFY(QCoro::waitFor(utility.unmountDisk(disk)).succeeded);
        QVERIFY(QCoro::waitFor(utility.powerOffDisk(disk))
                    .succeeded); // its objects leave by announcement too
        QCOMPARE(QCoro::waitFor(utility.volumeInfo(fsUuid)), std::nullopt);
        QCOMPARE(fetchesSeen(), 1);
    }

    // A service that starts again is a new owner of its name: its objects are fetched anew,
    // once, and nothing is kept of one that has gone.
    void aRestartedServiceIsFetchedAgain() {
        QVERIFY(startStandIn());
        const int before = UDisks2::Cache::fetches();
        QVERIFY(fileSystem());
        QVERIFY(fileSystem());
        QCOMPARE(fetchesSeen(), 1);
        QCOMPARE(UDisks2::Cache::fetches(), before + 1);
        stopStandIn();
        QCOMPARE(QCoro::waitFor(UDisks2::Cache::blocks()).answer.reach, UDisks2::Reach::absent);
        QCOMPARE(fileSystem(), std::nullopt);
    }

    // A locked keyring prompts for its own password; where that prompt is dismissed (here it
    // cannot show at all) the keyring answers nothing, the user is asked for the drive's
    // passphrase, and the service is asked nothing. Last: the keyring stays locked.
    void aLockedKeyringAsksForThePassphrase() {
        QVERIFY(startStandIn());
        const UDisks2DiskUtility utility;
        QVERIFY(QCoro::waitFor(utility.volumeInfo(fsUuid)));
        QVERIFY(QCoro::waitFor(utility.unmountDisk(disk)).succeeded);
        QVERIFY(m_keyring.remember(luksUuid, passphrase));
        QVERIFY(m_keyring.lock());

        const DiskOutcome outcome = QCoro::waitFor(utility.unlockDisk(disk, {}));
        QCOMPARE(outcome.why, DiskFailure::passphraseNeeded);
        QVERIFY(QCoro::waitFor(utility.volumeInfo(fsUuid))->locked);
        QCOMPARE(calls(), (QStringList{unmountClear, lockPart}));
    }
};

QTEST_GUILESS_MAIN(TestEncryptedDrive)
#include "tst_encrypteddrive.moc"
