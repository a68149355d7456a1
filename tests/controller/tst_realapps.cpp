// Real applications from Debian holding a real loop drive, started as a person starts them, on an
// X server of the test's own: a detach only ever asks them to quit, keeps their unsaved work, and
// its rows say what holds the drive.
#include "controller/TarnwickController.h"
#include "fakes/HurriedClock.h"
#include "fakes/LoopDrive.h"
#include "fakes/SessionBus.h"
#include "fakes/XvfbDisplay.h"
#include "platform/Platform.h"
#include "platform/Strings.h"
#include "platform/linux/DesktopApplications.h"
#include "platform/linux/LinuxDiskHolders.h"
#include "platform/linux/LinuxDiskWrites.h"
#include "platform/linux/PinnedProcesses.h"
#include "platform/linux/ProcStatCpu.h"
#include "platform/linux/UDisks2DiskUtility.h"
#include "platform/linux/UDisks2VolumeList.h"
#include "platform/linux/X11Windows.h"

#include <QtTest>
#include <csignal>
#include <unistd.h>

namespace {

class NoSleep final : public Power {
  public:
    std::optional<QString> sleepNow() override { return std::nullopt; }
};

class NoLoginItem final : public LoginItem {
  public:
    std::optional<QString> enable() override { return std::nullopt; }
    std::optional<QString> disable() override { return std::nullopt; }
    bool isEnabled() const override { return false; }
};

class NoNotifier final : public Notifier {
  public:
    void notify(const QString&, const QString&) override {}
};

// Fifteen times real time: the 90 s wait for applications that do not quit passes in 6 s, and
// the 0.5 s polls come every 33 ms.
constexpr int hurry = 15;

// A small WAV file of silence, for a player to hold open.
QByteArray silence() {
    const quint32 samples = 8000;
    QByteArray wav;
    QDataStream out(&wav, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + samples * 2);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(8000) << quint32(16000) << quint16(2)
        << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(samples * 2);
    wav.append(QByteArray(int(samples * 2), '\0'));
    return wav;
}

void writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The visible windows of one process.
QList<X11Windows::Window> windowsOf(qint64 pid) {
    QList<X11Windows::Window> own;
    for (const X11Windows::Window& w : X11Windows::list())
        if (w.pid == pid) own << w;
    return own;
}

// The first child of a process, or 0.
int shellIn(int pid) {
    QFile children(QString("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly)) return 0;
    return children.readAll().split(' ').value(0).toInt();
}

// The controller on the real machine, with time hurried.
struct RealRig {
    QTemporaryDir settings;
    Platform platform;
    std::unique_ptr<TarnwickController> c;

    // recent: the desktop's record of recent documents that the applications write.
    RealRig(const QString& uuid, const QString& recent) {
        platform.clock = std::make_unique<HurriedClock>(hurry);
        platform.settings = std::make_unique<SettingsStore>(settings.filePath("settings.ini"));
        platform.settings->setValue("volumeUUID", uuid);
        platform.loginItem = std::make_unique<NoLoginItem>();
        platform.disk = std::make_unique<UDisks2DiskUtility>();
        platform.volumes = std::make_unique<UDisks2VolumeList>();
        platform.holders = std::make_unique<LinuxDiskHolders>();
        platform.writes = std::make_unique<LinuxDiskWrites>(*platform.clock);
        auto workspace = std::make_unique<DesktopApplications>("/proc", QStringList{"/usr/share"});
        workspace->recentDocumentsFile = recent;
        platform.workspace = std::move(workspace);
        platform.processes = std::make_unique<LinuxProcessSignals>();
        platform.cpu = std::make_unique<ProcStatCpu>();
        platform.notifier = std::make_unique<NoNotifier>();
        platform.power = std::make_unique<NoSleep>();
        platform.events = std::make_unique<SystemEvents>();
        ControllerServices services;
        services.ollamaOnDrive = [](const QString&) { return false; };
        c = std::make_unique<TarnwickController>(platform, services);
    }
    ~RealRig() {
        if (c && !QTest::qWaitFor([this] { return c->activeTasks() == 0; }, 20000))
            qWarning("the controller still has work under way");
    }
    bool settled() const { return c->activeTasks() == 0 && !c->phase().is(Phase::Kind::working); }
    // The user's Detach once the drive is seen mounted, until the run has ended.
    bool detachAndWait() {
        if (!QTest::qWaitFor([this] { return c->presence().isMounted(); }, 10000)) return false;
        c->detach(false);
        return QTest::qWaitFor([this] { return settled(); }, 30000);
    }
};

} // namespace

class TestRealApps : public QObject {
    Q_OBJECT
    XvfbDisplay m_server;
    PrivateSessionBus m_bus;
    QString m_display, m_busAddress;
    QTemporaryDir m_home; // the applications' home: their settings and recent files
    std::unique_ptr<LoopDrive> m_drive;
    QProcess m_manager;

    // The environment of a program started from a terminal of this test's desktop.
    QProcessEnvironment desktopEnvironment() const {
        QProcessEnvironment env;
        env.insert("PATH", "/usr/bin:/bin");
        env.insert("DISPLAY", m_display);
        env.insert("DBUS_SESSION_BUS_ADDRESS", m_busAddress);
        env.insert("HOME", m_home.path());
        env.insert("XDG_CONFIG_HOME", m_home.filePath(".config"));
        env.insert("XDG_DATA_HOME", m_home.filePath(".local/share"));
        env.insert("XDG_CACHE_HOME", m_home.filePath(".cache"));
        env.insert("XDG_RUNTIME_DIR", m_home.filePath("runtime"));
        env.insert("LANG", "C.UTF-8");
        // No accessibility bus started on the test's bus, to linger after the application.
        env.insert("NO_AT_BRIDGE", "1");
        return env;
    }

    // Starts a program as a terminal would; it runs until it ends or the test kills it.
    std::unique_ptr<QProcess> start(const QString& program, const QStringList& arguments,
                                    const QString& folder) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(desktopEnvironment());
        process->setWorkingDirectory(folder);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        // A job of its own, as a terminal's shell starts every command line.
        process->setChildProcessModifier([] { ::setpgid(0, 0); });
        process->start(program, arguments);
        return process;
    }

    QString recentDocuments() const { return m_home.filePath(".local/share/recently-used.xbel"); }

    // The drive mounted again for the next row.
    QString mounted() {
        const QString at = m_drive->mountPoint();
        return at.isEmpty() ? m_drive->mount() : at;
    }

    // Types into a window as the user would: it is brought to the front (by the window manager
    // where one runs) and gets the keys.
    static bool type(quint32 window, const QString& text, bool manager) {
        const QString id = QString::number(window);
        return QProcess::execute("/usr/bin/xdotool",
                                 {manager ? "windowactivate" : "windowfocus", "--sync", id}) == 0 &&
               QProcess::execute("/usr/bin/xdotool", {"type", "--delay", "20", text}) == 0;
    }

    static QString title(quint32 window) {
        QProcess xdotool;
        xdotool.start("/usr/bin/xdotool", {"getwindowname", QString::number(window)});
        xdotool.waitForFinished();
        return QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed();
    }

    bool startManager() {
        m_manager.setProcessEnvironment(desktopEnvironment());
        m_manager.setStandardOutputFile(QProcess::nullDevice());
        m_manager.setStandardErrorFile(QProcess::nullDevice());
        // No session manager to register with: without this it waits for one.
        m_manager.start("/usr/bin/openbox", {"--sm-disable"});
        return m_manager.waitForStarted() &&
               QTest::qWaitFor([] { return X11Windows::windowManagerCloses(); }, 10000);
    }
    void stopManager() {
        if (m_manager.state() == QProcess::NotRunning) return;
        m_manager.terminate();
        if (!m_manager.waitForFinished(5000)) m_manager.kill();
        QTRY_VERIFY(!X11Windows::windowManagerCloses());
    }

  private slots:
    void initTestCase() {
        Strings::install(*QCoreApplication::instance());
        if (const QString reason = XvfbDisplay::unavailableReason(); !reason.isEmpty()) {
            if (qEnvironmentVariableIsSet("CI")) QFAIL("Xvfb is missing; ./test installs it");
            QSKIP(qPrintable(reason));
        }
        REQUIRE_LOOP_DRIVES();
        m_display = m_server.start();
        QVERIFY(!m_display.isEmpty());
        // Each application's own bus name (a GApplication's) is free for the next row only on
        // a bus of our own: on a shared one a second start hands its files to the first.
        m_busAddress = m_bus.start();
        QVERIFY(!m_busAddress.isEmpty());
        qputenv("DISPLAY", m_display.toUtf8());
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.toUtf8());
        QDir().mkpath(m_home.filePath("runtime"));
        QFile::setPermissions(m_home.filePath("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_drive = LoopDrive::single("tw-realapps", 32);
        QVERIFY(m_drive);
        QVERIFY(!m_drive->mount().isEmpty());
    }

    void cleanup() { stopManager(); }

    void applicationsAreOnlyAsked_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments"); // "@" is the folder on the drive
        QTest::addColumn<bool>("inFolder");         // started with its working folder there
        QTest::addColumn<QString>("typed");         // unsaved work typed into its window
        QTest::addColumn<bool>("manager");          // a window manager runs (_NET_CLOSE_WINDOW)
        QTest::addColumn<QString>("name");          // the row's name
        QTest::addColumn<QString>("detail");        // the row's detail before quitting
        QTest::addColumn<bool>("quits");

        const QStringList media{"--no-config", "--force-window=yes", "--pause",
                                "--ao=null",   "--vo=x11",           "@/tone.wav"};
        QTest::newRow("mpv from a terminal, holding its file, no window manager")
            << "/usr/bin/mpv" << media << false << "" << false << "mpv Media Player"
            << Strings::count("detail.openFiles", 1) << true;
        QTest::newRow("mpv from a terminal, holding its file, window manager")
            << "/usr/bin/mpv" << media << false << "" << true << "mpv Media Player"
            << Strings::count("detail.openFiles", 1) << true;
        QTest::newRow("Mousepad started in a folder of the drive, work saved")
            << "/usr/bin/mousepad" << QStringList{"notes.txt"} << true << "" << true << "Mousepad"
            << Strings::text("reason.folder") << true;
        QTest::newRow("Mousepad started in a folder of the drive, no window manager")
            << "/usr/bin/mousepad" << QStringList{"notes.txt"} << true << "" << false << "Mousepad"
            << Strings::text("reason.folder") << true;
        QTest::newRow("Mousepad from a terminal elsewhere, its document read and closed")
            << "/usr/bin/mousepad" << QStringList{"@/notes.txt"} << false << "" << true
            << "Mousepad" << Strings::format("detail.unsavedChanges", "notes.txt") << true;
        QTest::newRow("Mousepad started in a folder of the drive, unsaved work")
            << "/usr/bin/mousepad" << QStringList{"notes.txt"} << true << "more words " << true
            << "Mousepad" << Strings::text("reason.folder") << false;
    }
    void applicationsAreOnlyAsked() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(bool, inFolder);
        QFETCH(QString, typed);
        QFETCH(bool, manager);
        QFETCH(QString, name);
        QFETCH(QString, detail);
        QFETCH(bool, quits);
        if (!QFileInfo(program).isExecutable())
            QSKIP(qPrintable(program + " is not installed (scripts/deps.sh test installs it)"));
        if (!typed.isEmpty() && !QFileInfo("/usr/bin/xdotool").isExecutable())
            QSKIP("xdotool is not installed (scripts/deps.sh test installs it)");
        if (manager) QVERIFY2(startManager(), "openbox did not start");

        const QString at = mounted();
        QVERIFY(!at.isEmpty());
        const QString folder = at + "/" + QString::number(QDateTime::currentMSecsSinceEpoch());
        QVERIFY(QDir().mkpath(folder));
        writeFile(folder + "/notes.txt", "first words\n");
        writeFile(folder + "/tone.wav", silence());
        arguments.replaceInStrings(QRegularExpression("^@"), folder);

        const auto app = start(program, arguments, inFolder ? folder : m_home.path());
        QVERIFY2(app->waitForStarted(), qPrintable(app->errorString()));
        const int pid = int(app->processId());
        auto stop = qScopeGuard([&app] {
            if (app->state() == QProcess::NotRunning) return;
            app->kill();
            app->waitForFinished();
        });
        QTRY_VERIFY_WITH_TIMEOUT(!windowsOf(pid).isEmpty(), 15000);
        if (!typed.isEmpty()) {
            const quint32 window = windowsOf(pid).first().id;
            QVERIFY(type(window, typed, manager));
            // Its title marks the document as changed once the text is in.
            QTRY_VERIFY(title(window).startsWith(u'*'));
        }

        // The editor records its document among the recent ones a moment after opening it.
        if (program.endsWith("mousepad"))
            QTRY_VERIFY(
                readFile(recentDocuments()).contains(QUrl::fromLocalFile(folder).toEncoded()));

        RealRig rig(m_drive->uuid(), recentDocuments());
        QVERIFY(rig.detachAndWait());
        QCOMPARE(rig.c->phase(), Phase::blocked());
        QList<BlockerRow> rows = rig.c->blockers();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].id, pid);
        QCOMPARE(rows[0].name, name);
        QCOMPARE(rows[0].detail, detail);
        QVERIFY(rows[0].app);
        QCOMPARE(rows[0].kind, BlockerRow::Kind::process);

        rig.c->quitAndDetach();
        QTRY_VERIFY_WITH_TIMEOUT(rig.settled(), 30000);
        if (quits) {
            QTRY_COMPARE_WITH_TIMEOUT(app->state(), QProcess::NotRunning, 5000);
            // It closed as from its close button: no signal ended it.
            QCOMPARE(app->exitStatus(), QProcess::NormalExit);
            QCOMPARE(app->exitCode(), 0);
            QCOMPARE(rig.c->phase(), Phase::idle());
            QCOMPARE(rig.c->status(), Strings::text("step.done"));
            QCOMPARE(rig.c->pendingReopen().size(), 1);
            return;
        }
        // It asked the user about the unsaved work and was left running with it.
        QCOMPARE(app->state(), QProcess::Running);
        QVERIFY2(windowsOf(pid).size() >= 2, "no question about saving showed");
        QCOMPARE(readFile(folder + "/notes.txt"), "first words\n");
        QCOMPARE(rig.c->phase(), Phase::blocked());
        rows = rig.c->blockers();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].name, name);
        QCOMPARE(rows[0].detail, Strings::text("detail.didNotQuit"));
        QVERIFY(rows[0].app);
        QVERIFY(rig.c->pendingReopen().isEmpty());
    }

    // An interactive shell in a terminal window, in a folder of the drive: the row says to leave
    // the folder, nothing asks the terminal or the shell to quit, and once the user has left it
    // the drive goes.
    void shellInTerminal() {
        for (const char* program : {"/usr/bin/xterm", "/usr/bin/bash", "/usr/bin/xdotool"})
            if (!QFileInfo(program).isExecutable())
                QSKIP(qPrintable(QString(program) + " is not installed (scripts/deps.sh test)"));
        const QString at = mounted();
        QVERIFY(!at.isEmpty());
        const QString folder = at + "/" + QString::number(QDateTime::currentMSecsSinceEpoch());
        QVERIFY(QDir().mkpath(folder));

        // Opened from the desktop, then the user changes to a folder of the drive.
        const auto terminal =
            start("/usr/bin/xterm",
                  {"-e", "sh", "-c", "cd \"$1\" && exec bash --norc --noprofile -i", "sh", folder},
                  m_home.path());
        QVERIFY(terminal->waitForStarted());
        const int pid = int(terminal->processId());
        auto stop = qScopeGuard([&terminal] {
            terminal->kill();
            terminal->waitForFinished();
        });
        QTRY_VERIFY_WITH_TIMEOUT(!windowsOf(pid).isEmpty(), 15000);
        int shell = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            (shell = shellIn(pid)) &&
                QFileInfo(QString("/proc/%1/cwd").arg(shell)).symLinkTarget() == folder,
            10000);

        RealRig rig(m_drive->uuid(), recentDocuments());
        QVERIFY(rig.detachAndWait());
        QCOMPARE(rig.c->phase(), Phase::blocked());
        const QList<BlockerRow> rows = rig.c->blockers();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].kind, BlockerRow::Kind::shell);
        QCOMPARE(rows[0].id, shell);
        QCOMPARE(rows[0].name, "XTerm \u00B7 bash");
        QCOMPARE(rows[0].detail, Strings::text("reason.shellFolder"));
        QVERIFY(!rows[0].app);

        // Quit and detach has nothing to ask: the terminal and its shell go on.
        rig.c->quitAndDetach();
        QTRY_VERIFY_WITH_TIMEOUT(rig.settled(), 30000);
        QCOMPARE(rig.c->phase(), Phase::blocked());
        QCOMPARE(rig.c->blockers(), rows);
        QCOMPARE(terminal->state(), QProcess::Running);
        QCOMPARE(shellIn(pid), shell);

        QVERIFY(type(windowsOf(pid).first().id, "cd /\n", false));
        QTRY_COMPARE(QFileInfo(QString("/proc/%1/cwd").arg(shell)).symLinkTarget(), "/");
        rig.c->retryDetach();
        QTRY_VERIFY_WITH_TIMEOUT(rig.settled(), 30000);
        QCOMPARE(rig.c->phase(), Phase::idle());
        QCOMPARE(rig.c->status(), Strings::text("step.done"));
        QCOMPARE(terminal->state(), QProcess::Running);
        QCOMPARE(shellIn(pid), shell);
    }
};

QTEST_GUILESS_MAIN(TestRealApps)
#include "tst_realapps.moc"
