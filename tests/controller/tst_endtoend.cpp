// A whole detach and reattach on the real machine: a loop volume through UDisks2, a desktop
// application holding a file on it, the real lsof and ps, and a notification server of our own.
#include "controller/TarnwickController.h"
#include "fakes/LaunchedProcesses.h"
#include "fakes/LoopDrive.h"
#include "fakes/SessionBus.h"
#include "platform/Platform.h"
#include "platform/PooledDiskHolders.h"
#include "platform/Strings.h"
#include "platform/linux/DesktopApplications.h"
#include "platform/linux/LinuxDesktop.h"
#include "platform/linux/LinuxDiskHolders.h"
#include "platform/linux/LinuxDiskWrites.h"
#include "platform/linux/PinnedProcesses.h"
#include "platform/linux/ProcStatCpu.h"
#include "platform/linux/UDisks2DiskUtility.h"
#include "platform/linux/UDisks2VolumeList.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QtTest>
#include <csignal>

// Stands in for the desktop's notification server.
class NotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    QStringList received; // "title|body"
    QList<uint> replaces;
    QStringList desktopEntries; // each notification's "desktop-entry" hint
    QList<QStringList> actions;
    QStringList capabilities{"body"};
    int questions = 0;        // GetCapabilities calls
    bool holdAnswers = false; // questions wait for answer()
    bool answers = true;      // else each question fails
    QList<QDBusMessage> held;

    void reset() {
        received.clear();
        replaces.clear();
        desktopEntries.clear();
        actions.clear();
        capabilities = {"body"};
        questions = 0;
        holdAnswers = false;
        answers = true;
        held.clear();
    }
    // Answers the questions held, as answers says.
    void answer() {
        for (const QDBusMessage& question : std::exchange(held, {}))
            QDBusConnection("notification-server").send(reply(question));
    }

  public slots:
    uint Notify(const QString& app, uint replacesId, const QString& icon, const QString& title,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int timeout) {
        Q_UNUSED(app)
        Q_UNUSED(icon)
        Q_UNUSED(timeout)
        received << title + "|" + body;
        replaces << replacesId;
        desktopEntries << hints.value("desktop-entry").toString();
        this->actions << actions;
        return uint(received.size());
    }
    QStringList GetCapabilities() {
        ++questions;
        setDelayedReply(true);
        if (holdAnswers)
            held << message();
        else
            connection().send(reply(message()));
        return {};
    }

  signals:
    void ActionInvoked(uint id, const QString& action);
    void NotificationClosed(uint id, uint reason);

  private:
    QDBusMessage reply(const QDBusMessage& question) const {
        if (!answers) return question.createErrorReply(QDBusError::Failed, "not now");
        return question.createReply(QVariant(capabilities));
    }
};

class NoSleep final : public Power {
  public:
    int sleeps = 0;
    QCoro::Task<std::optional<QString>> sleepNow() override {
        ++sleeps;
        co_return std::nullopt;
    }
};

class NoLoginItem final : public LoginItem {
  public:
    std::optional<QString> enable() override { return std::nullopt; }
    std::optional<QString> disable() override { return std::nullopt; }
    bool isEnabled() const override { return false; }
};

// Gone, or a zombie that nobody has reaped yet.
static bool ended(int pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

class TestEndToEnd : public QObject {
    Q_OBJECT
    PrivateSessionBus m_bus;
    NotificationServer m_server;
    QString m_busAddress;

    // A round trip to the server on the program's connection: whatever the program sent before
    // has reached it.
    static bool pinged() {
        const QDBusPendingCall ping =
            QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
                "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                "org.freedesktop.DBus.Peer", "Ping"));
        return QTest::qWaitFor([&] { return ping.isFinished(); }) && !ping.isError();
    }

  private slots:
    void initTestCase() {
        Strings::install(*QCoreApplication::instance());
        // Our own session bus, so the notification goes to our server and nowhere else.
        m_busAddress = m_bus.start();
        QVERIFY(!m_busAddress.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.toUtf8());
        auto server = QDBusConnection::connectToBus(m_busAddress, "notification-server");
        QVERIFY(server.isConnected());
        QVERIFY(server.registerObject("/org/freedesktop/Notifications", &m_server,
                                      QDBusConnection::ExportAllSlots |
                                          QDBusConnection::ExportAllSignals));
        QVERIFY(server.registerService("org.freedesktop.Notifications"));
    }

    void init() { m_server.reset(); }

    // Bodies are escaped unless the server says it reads no markup; a server that does not
    // answer is taken to read it.
    void bodyMarkupIsEscapedWhereTheServerReadsIt_data() {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<QString>("body");
        const QString escaped = "Disk &lt;b&gt;&amp;&lt;/b&gt; can go";
        QTest::newRow("markup") << QStringList{"body", "body-markup"} << true << escaped;
        QTest::newRow("plain") << QStringList{"body"} << true << "Disk <b>&</b> can go";
        QTest::newRow("no answer") << QStringList{"body"} << false << escaped;
    }
    void bodyMarkupIsEscapedWhereTheServerReadsIt() {
        QFETCH(QStringList, capabilities);
        QFETCH(bool, answers);
        QFETCH(QString, body);
        m_server.capabilities = capabilities;
        m_server.answers = answers;
        FreedesktopNotifier notifier;
        notifier.notify("Safe <to> remove", "Disk <b>&</b> can go");
        QTRY_COMPARE(m_server.received, QStringList{"Safe <to> remove|" + body});
        QCOMPARE(m_server.replaces, QList<uint>{0});
        QCOMPARE(m_server.desktopEntries, QStringList{"io.tarnwick.Tarnwick"});
    }

    // The server is asked once at a time: what is posted before it answers is sent after, in
    // the order posted. A question left unanswered is asked again with the next message; an
    // answer is kept.
    void messagesWaitForTheAnswerInOrder() {
        m_server.holdAnswers = true;
        m_server.answers = false;
        FreedesktopNotifier notifier;
        notifier.notify("1", "<one>");
        notifier.notify("2", "two");
        QTRY_COMPARE(m_server.held.size(), 1);
        notifier.notify("3", "three");
        QVERIFY(pinged());
        QCOMPARE(m_server.received, QStringList());
        m_server.answer();
        QTRY_COMPARE(m_server.received, (QStringList{"1|&lt;one&gt;", "2|two", "3|three"}));
        QCOMPARE(m_server.questions, 1);

        m_server.answers = true;
        notifier.notify("4", "<four>");
        QTRY_COMPARE(m_server.held.size(), 1);
        m_server.answer();
        QTRY_COMPARE(m_server.received.size(), 4);
        QCOMPARE(m_server.received.last(), "4|<four>");
        QCOMPARE(m_server.questions, 2);

        m_server.holdAnswers = false;
        notifier.notify("5", "<five>");
        QTRY_COMPARE(m_server.received.size(), 5);
        QCOMPARE(m_server.received.last(), "5|<five>");
        QCOMPARE(m_server.questions, 2);
    }

    // A click on a notification opens what that notification offered, and only while it is
    // shown: plain notifications and other actions open nothing.
    void openActionCallsTheNotificationsOwnOpen() {
        FreedesktopNotifier notifier;
        QStringList opened;
        notifier.notifyWithOpen("A", "a", "Open", [&opened] { opened << "A"; });
        notifier.notify("B", "b");
        notifier.notifyWithOpen("C", "c", "Open", [&opened] { opened << "C"; });
        QCoro::waitFor(notifier.finished());
        QCOMPARE(m_server.received, (QStringList{"A|a", "B|b", "C|c"}));
        QCOMPARE(m_server.actions,
                 (QList<QStringList>{{"default", "Open"}, {}, {"default", "Open"}}));
        emit m_server.ActionInvoked(3, "default");
        emit m_server.ActionInvoked(2, "default");
        emit m_server.ActionInvoked(1, "other");
        emit m_server.NotificationClosed(1, 2);
        emit m_server.ActionInvoked(1, "default");
        emit m_server.ActionInvoked(3, "default");
        QTRY_COMPARE(opened, (QStringList{"C", "C"}));
    }

    // A notifier that goes at once still sends what it was given: it waits for its own calls,
    // and none of them runs after it.
    void aNotifierThatGoesFinishesItsCalls() {
        {
            FreedesktopNotifier notifier;
            notifier.notifyWithOpen("Gone", "soon", "Open", [] {});
        }
        QTRY_COMPARE(m_server.received, QStringList{"Gone|soon"});
        QCOMPARE(m_server.questions, 1);
    }

    void detachQuitsTheApplicationAndReattachReopensIt() {
        REQUIRE_LOOP_DRIVES();
        auto drive = LoopDrive::single("tw-endtoend");
        QVERIFY(drive);
        const QString at = drive->mount();
        QVERIFY(!at.isEmpty());

        QTemporaryDir dir;
        const QString data = dir.filePath("share");
        const QString entry = data + "/applications/org.tarnwick.EndToEnd.desktop";
        QDir().mkpath(data + "/applications");
        QFile file(entry);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // An application that can be asked to quit (a GApplication's quit action on the session
        // bus), holding its record file on the drive open for writing.
        const QString standin =
            qEnvironmentVariable("TARNWICK_TEST_BIN") + QStringLiteral("/helpers/quit_standin");
        file.write(QString("[Desktop Entry]\nType=Application\nName=End To End Holder\n"
                           "Exec=%1 %2/held.txt org.tarnwick.EndToEnd /org/tarnwick/EndToEnd "
                           "quit\n")
                       .arg(standin, at)
                       .toUtf8());
        file.close();

        Platform platform;
        platform.clock = std::make_unique<RealClock>();
        platform.settings = std::make_unique<SettingsStore>(dir.filePath("settings.ini"));
        platform.settings->setValue("volumeUUID", drive->uuid());
        platform.loginItem = std::make_unique<NoLoginItem>();
        platform.disk = std::make_unique<UDisks2DiskUtility>();
        platform.volumes = std::make_unique<UDisks2VolumeList>();
        platform.holders =
            std::make_unique<PooledDiskHolders>(std::make_shared<const LinuxDiskHolders>());
        platform.writes = std::make_unique<LinuxDiskWrites>(*platform.clock);
        platform.workspace = std::make_unique<DesktopApplications>("/proc", QStringList{data});
        platform.processes = std::make_unique<LinuxProcessSignals>();
        platform.cpu = std::make_unique<ProcStatCpu>();
        platform.notifier = std::make_unique<FreedesktopNotifier>();
        auto power = std::make_unique<NoSleep>();
        NoSleep* noSleep = power.get();
        platform.power = std::move(power);
        platform.events = std::make_unique<SystemEvents>();

        // Launch the application as the desktop would.
        bool opened = false;
        auto launch = [](Workspace& w, QString path, bool& done) -> QCoro::Task<> {
            co_await w.openApplication(path, {});
            done = true;
        };
        auto launching = launch(*platform.workspace, entry, opened);
        QTRY_VERIFY(opened);
        QTRY_VERIFY(QFile::exists(at + "/held.txt"));
        QTRY_COMPARE(processesLaunchedFrom(entry).size(), 1);
        const int appPid = processesLaunchedFrom(entry).first();

        ControllerServices services;
        services.ollamaOnDrive = [](QString) -> QCoro::Task<bool> { co_return false; };
        TarnwickController c(platform, services);
        QTRY_VERIFY(c.presence().isMounted());
        QCOMPARE(c.container(), drive->disk());

        c.detach(false);
        QTRY_VERIFY_WITH_TIMEOUT(c.phase().is(Phase::Kind::blocked), 20000);
        QCOMPARE(c.blockers().size(), 1);
        QCOMPARE(c.blockers()[0].id, appPid);
        QCOMPARE(c.blockers()[0].name, "End To End Holder");
        QVERIFY(c.blockers()[0].app);
        QCOMPARE(c.blockers()[0].detail, Strings::count("detail.openFiles", 1));

        c.quitAndDetach();
        QTRY_VERIFY_WITH_TIMEOUT(c.activeTasks() == 0 && c.phase().is(Phase::Kind::idle), 30000);
        QCOMPARE(c.pendingReopen(), QStringList{entry});
        QCOMPARE(SettingsStore(dir.filePath("settings.ini")).value("pendingReopen").toString(),
                 entry);
        QCOMPARE(c.presence(), DiskPresence::unmounted());
        QCOMPARE(c.status(), Strings::text("step.done"));
        QVERIFY(ended(appPid)); // it quit
        QTRY_COMPARE(m_server.received,
                     QStringList{Strings::text("notify.safe.title") + "|" +
                                 Strings::format("notify.safe.body", "tw-endtoend")});
        QCOMPARE(m_server.replaces, QList<uint>{0});
        // The server groups and badges it as the installed application's.
        QCOMPARE(m_server.desktopEntries, QStringList{"io.tarnwick.Tarnwick"});
        QCOMPARE(noSleep->sleeps, 0);

        c.reattach();
        QTRY_VERIFY_WITH_TIMEOUT(c.status() == Strings::text("step.reopened"), 30000);
        QVERIFY(c.presence().isMounted());
        QCOMPARE(c.phase(), Phase::idle());
        QVERIFY(c.pendingReopen().isEmpty());
        QTRY_COMPARE(processesLaunchedFrom(entry).size(), 1);
        const int reopened = processesLaunchedFrom(entry).first();
        QVERIFY(reopened != appPid);
        ::kill(reopened, SIGKILL);
        QTRY_VERIFY(ended(reopened));
        QTRY_VERIFY(c.activeTasks() == 0);
    }
};

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
