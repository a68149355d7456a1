// Real applications from Debian holding a real loop drive, started as a person starts them, on an
// X server of the test's own: a detach only ever asks them to quit, keeps their unsaved work, and
// its rows say what holds the drive.
#include "controller/TarnwickController.h"
#include "fakes/HurriedClock.h"
#include "fakes/LaunchedProcesses.h"
#include "fakes/LoopDrive.h"
#include "fakes/SessionBus.h"
#include "fakes/XvfbDisplay.h"
#include "platform/Platform.h"
#include "platform/PooledDiskHolders.h"
#include "platform/Strings.h"
#include "platform/linux/DesktopApplications.h"
#include "platform/linux/LinuxDiskHolders.h"
#include "platform/linux/LinuxDiskWrites.h"
#include "platform/linux/PinnedProcesses.h"
#include "platform/linux/ProcStatCpu.h"
#include "platform/linux/UDisks2DiskUtility.h"
#include "platform/linux/UDisks2VolumeList.h"
#include "platform/linux/X11Windows.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QtTest>
#include <csignal>
#include <unistd.h>

namespace {

class NoSleep final : public Power {
  public:
    QCoro::Task<std::optional<QString>> sleepNow() override { co_return std::nullopt; }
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

// The visible windows of one class (WM_CLASS's second part, in any case).
QList<X11Windows::Window> windowsOfClass(const QString& windowClass) {
    QList<X11Windows::Window> own;
    for (const X11Windows::Window& w : X11Windows::list())
        if (w.className.compare(windowClass, Qt::CaseInsensitive) == 0) own << w;
    return own;
}

QString output(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.start(program, arguments);
    tool.waitForFinished();
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// The mapped windows of a process as xdotool lists them, not as Tarnwick reads them.
QStringList visibleWindowsOf(int pid) {
    QStringList ids =
        output("/usr/bin/xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)})
            .split(u'\n', Qt::SkipEmptyParts);
    ids.sort();
    return ids;
}

// Of those, the questions: dialogs, or windows transient for another, as xprop reads them.
QStringList questionsOf(int pid) {
    QStringList questions;
    for (const QString& id : visibleWindowsOf(pid)) {
        const QString props =
            output("/usr/bin/xprop", {"-id", id, "_NET_WM_WINDOW_TYPE", "WM_TRANSIENT_FOR"});
        if (props.contains("_NET_WM_WINDOW_TYPE_DIALOG") || props.contains("WM_TRANSIENT_FOR("))
            questions << id;
    }
    return questions;
}

// The rows as the window shows them, for a failure's message.
QByteArray shownRows(const QList<BlockerRow>& rows) {
    QStringList lines;
    for (const BlockerRow& row : rows)
        lines << QString("%1 (%2): %3").arg(row.name).arg(row.id).arg(row.detail);
    return lines.join("; ").toUtf8();
}

QList<int> childrenOf(int pid) {
    QList<int> children;
    for (const QString& task : QDir(QString("/proc/%1/task").arg(pid)).entryList(QDir::Dirs))
        if (QFile f(QString("/proc/%1/task/%2/children").arg(pid).arg(task));
            f.open(QIODevice::ReadOnly))
            for (const QByteArray& child : f.readAll().split(' '))
                if (child.toInt() > 0) children << child.toInt();
    return children;
}

// Whether a process is pid or one of its descendants.
bool inTreeOf(int process, int pid) {
    if (process == pid) return true;
    const QList<int> children = childrenOf(pid);
    return std::any_of(children.begin(), children.end(),
                       [process](int child) { return inTreeOf(process, child); });
}

QStringList argumentsOf(int pid) {
    QFile f(QString("/proc/%1/cmdline").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList arguments;
    for (const QByteArray& argument : f.readAll().split('\0'))
        if (!argument.isEmpty()) arguments << QString::fromUtf8(argument);
    return arguments;
}

QString programOf(int pid) {
    return QFileInfo(QFile::symLinkTarget(QString("/proc/%1/exe").arg(pid))).fileName();
}

bool isRunning(int pid) {
    return QFileInfo::exists(QString("/proc/%1").arg(pid));
}

// How a process that is not the test's child ends, seen by strace attached to it: "exited with
// 0", or "killed by SIGTERM" when a signal ended it.
class SignalTrace {
  public:
    // Empty once attached, else what strace said.
    QString attach(int pid) {
        m_trace.setProcessChannelMode(QProcess::MergedChannels);
        m_trace.start("/usr/bin/strace", {"-e", "trace=none", "-e", "signal=all", "-o",
                                          m_log.filePath("trace"), "-p", QString::number(pid)});
        if (!m_trace.waitForStarted()) return m_trace.errorString();
        const bool attached = QTest::qWaitFor(
            [this] {
                m_seen += m_trace.readAll();
                return m_seen.contains("attached") || m_trace.state() == QProcess::NotRunning;
            },
            5000);
        return attached && m_seen.contains("attached") ? QString()
                                                       : QString::fromLocal8Bit(m_seen).trimmed();
    }
    // After the process ended.
    QString outcome() {
        if (m_trace.state() != QProcess::NotRunning && !m_trace.waitForFinished(5000))
            return "still running";
        QFile log(m_log.filePath("trace"));
        if (!log.open(QIODevice::ReadOnly)) return "no trace";
        const QRegularExpression end("\\+\\+\\+ (.*) \\+\\+\\+");
        const QRegularExpressionMatch match = end.match(QString::fromUtf8(log.readAll()));
        return match.hasMatch() ? match.captured(1) : "no end traced";
    }
    ~SignalTrace() {
        if (m_trace.state() == QProcess::NotRunning) return;
        m_trace.terminate(); // detaches; the traced process goes on
        m_trace.waitForFinished();
    }

  private:
    QProcess m_trace;
    QTemporaryDir m_log;
    QByteArray m_seen;
};

// A small flat OpenDocument text, which Writer opens and keeps open.
QByteArray flatText(const QByteArray& words) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document xmlns:office="
           "\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" xmlns:text=\"urn:oasis:names:"
           "tc:opendocument:xmlns:text:1.0\" office:version=\"1.3\" office:mimetype=\"application/"
           "vnd.oasis.opendocument.text\"><office:body><office:text><text:p>" +
           words + "</text:p></office:text></office:body></office:document>\n";
}

// A small flat OpenDocument spreadsheet, which Calc opens and keeps open.
QByteArray flatSpreadsheet(const QByteArray& word) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document xmlns:office="
           "\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" xmlns:table=\"urn:oasis:names:"
           "tc:opendocument:xmlns:table:1.0\" xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:"
           "text:1.0\" office:version=\"1.3\" office:mimetype=\"application/vnd.oasis."
           "opendocument.spreadsheet\"><office:body><office:spreadsheet><table:table table:name="
           "\"Budget\"><table:table-row><table:table-cell office:value-type=\"string\"><text:p>" +
           word +
           "</text:p></table:table-cell></table:table-row></table:table></office:spreadsheet>"
           "</office:body></office:document>\n";
}

// The processes started from a desktop entry with this home: this test's, not those of another
// test that runs the same applications at the same time.
QList<int> launchedFrom(const QString& entry, const QString& home) {
    QList<int> own;
    for (int pid : processesLaunchedFrom(entry)) {
        QFile environment(QString("/proc/%1/environ").arg(pid));
        if (environment.open(QIODevice::ReadOnly) &&
            environment.readAll().split('\0').contains("HOME=" + home.toUtf8()))
            own << pid;
    }
    return own;
}

// The office's processes with this home, however they were started: a start that found the
// office already running may still be handing its documents over.
QList<int> officeProcesses(const QString& home) {
    QList<int> own;
    for (const QString& name : QDir("/proc").entryList(QDir::Dirs)) {
        const int pid = name.toInt();
        if (pid <= 0 || !QFile::symLinkTarget(QString("/proc/%1/exe").arg(pid))
                             .startsWith("/usr/lib/libreoffice/"))
            continue;
        QFile environment(QString("/proc/%1/environ").arg(pid));
        if (environment.open(QIODevice::ReadOnly) &&
            environment.readAll().split('\0').contains("HOME=" + home.toUtf8()))
            own << pid;
    }
    return own;
}

// The command lines of the processes started from each desktop entry while it watches, read
// from /proc as often as the event loop lets it: a second office start hands its documents to
// the first and ends within a moment.
class LaunchWatch {
  public:
    LaunchWatch(QStringList entries, QString home)
        : m_entries(std::move(entries)), m_home(std::move(home)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start(5);
    }
    // Every argument that a process started from the entry was seen with.
    QStringList argumentsFrom(const QString& entry) {
        look();
        return m_seen.value(entry);
    }

  private:
    void look();
    QStringList m_entries;
    QString m_home;
    QHash<QString, QStringList> m_seen;
    QTimer m_timer;
};

// The first child of a process, or 0.
int shellIn(int pid) {
    QFile children(QString("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly)) return 0;
    return children.readAll().split(' ').value(0).toInt();
}

void LaunchWatch::look() {
    for (const QString& entry : std::as_const(m_entries))
        for (int pid : launchedFrom(entry, m_home))
            for (const QString& argument : argumentsOf(pid))
                if (!m_seen[entry].contains(argument)) m_seen[entry] << argument;
}

// The controller on the real machine, with time hurried.
struct RealRig {
    QTemporaryDir settings;
    Platform platform;
    std::unique_ptr<TarnwickController> c;
    QStringList statuses; // every status text, in order

    // recent: the desktop's record of recent documents that the applications write.
    RealRig(const QString& uuid, const QString& recent) {
        platform.clock = std::make_unique<HurriedClock>(hurry);
        platform.settings = std::make_unique<SettingsStore>(settings.filePath("settings.ini"));
        platform.settings->setValue("volumeUUID", uuid);
        platform.loginItem = std::make_unique<NoLoginItem>();
        platform.disk = std::make_unique<UDisks2DiskUtility>();
        platform.volumes = std::make_unique<UDisks2VolumeList>();
        platform.holders =
            std::make_unique<PooledDiskHolders>(std::make_shared<const LinuxDiskHolders>());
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
        services.ollamaOnDrive = [](QString) -> QCoro::Task<bool> { co_return false; };
        c = std::make_unique<TarnwickController>(platform, services);
        QObject::connect(c.get(), &TarnwickController::statusChanged,
                         [this] { statuses << c->status(); });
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

    // Presses keys in a window as the user would.
    static bool press(const QString& window, const QString& keys) {
        return QProcess::execute("/usr/bin/xdotool", {"windowactivate", "--sync", window}) == 0 &&
               QProcess::execute("/usr/bin/xdotool", {"key", keys}) == 0;
    }

    static QString title(quint32 window) {
        QProcess xdotool;
        xdotool.start("/usr/bin/xdotool", {"getwindowname", QString::number(window)});
        xdotool.waitForFinished();
        return QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed();
    }

    // Opens the application's Open dialog as the user would (Ctrl+O), pressing again while the
    // application is too busy to take the keys; the questions it then shows.
    static QStringList openDialog(const QString& window, int pid) {
        QStringList questions;
        for (int i = 0; i < 5 && questions.isEmpty(); ++i) {
            if (!press(window, "ctrl+o")) break;
            if (QTest::qWaitFor([&] { return !(questions = questionsOf(pid)).isEmpty(); }, 4000))
                break;
        }
        return questions;
    }

    // The window of that class that shows the document in its title, once there is one: until
    // then keys typed may go to a window that is still being made (Writer's first one).
    static std::optional<X11Windows::Window> showing(const QString& windowClass,
                                                     const QString& document) {
        std::optional<X11Windows::Window> found;
        const bool shown = QTest::qWaitFor(
            [&] {
                for (const X11Windows::Window& w : windowsOfClass(windowClass))
                    if (title(w.id).contains(document)) found = w;
                return found.has_value();
            },
            20000);
        return shown ? found : std::nullopt;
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

    // After the drive is attached again, the application that quit runs again with its document,
    // which it shows in its window's title; it is then closed as the user would.
    void reopensWith(RealRig& rig, const QString& document, const QString& windowClass) {
        const QString entry = rig.c->pendingReopen().value(0);
        // Compared as text, so a failure shows what was remembered.
        QCOMPARE(rig.c->pendingReopenFiles().value(entry).join(u'\n'), document);
        rig.c->reattach({});
        QTRY_COMPARE_WITH_TIMEOUT(rig.c->status(), Strings::text("step.reopened"), 20000);
        QVERIFY(rig.c->pendingReopen().isEmpty());
        const QString shown = QFileInfo(document).fileName();
        const QString given = QFileInfo(document).dir().dirName() + "/" + shown;
        int reopened = 0;
        const auto withDocument = [&entry, &given, &reopened] {
            for (int pid : processesLaunchedFrom(entry))
                for (const QString& argument : argumentsOf(pid))
                    if (argument.endsWith(given)) return (reopened = pid) > 0;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(withDocument(), 10000);
        const auto showing = [&windowClass, &shown] {
            const QList<X11Windows::Window> windows = windowsOfClass(windowClass);
            return std::any_of(windows.begin(), windows.end(),
                               [&shown](const auto& w) { return title(w.id).contains(shown); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(showing(), 20000);
        X11Windows::close(windowsOfClass(windowClass));
        QTRY_VERIFY_WITH_TIMEOUT(!isRunning(reopened), 10000);
    }

    // Ends what a row left running (an application that kept its unsaved work): the processes
    // with windows of that class; a launcher above one ends with it.
    void closeEverything(const QString& windowClass) {
        QList<int> owners;
        for (const X11Windows::Window& window : windowsOfClass(windowClass))
            if (!owners.contains(window.pid)) owners << window.pid;
        for (int pid : owners)
            ::kill(pid, SIGKILL);
        QTRY_VERIFY(windowsOfClass(windowClass).isEmpty());
        // A killed office leaves its profile locked, and would offer to recover at its next start.
        freshOfficeProfile();
    }

    // An office profile that has seen its first start: no tips, no welcome.
    void freshOfficeProfile() {
        QDir(m_home.filePath(".config/libreoffice")).removeRecursively();
        QDir().mkpath(m_home.filePath(".config/libreoffice/4/user"));
        writeFile(
            m_home.filePath(".config/libreoffice/4/user/registrymodifications.xcu"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<oor:items "
            "xmlns:oor=\"http://openoffice.org/2001/registry\" "
            "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
            "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop "
            "oor:name=\"ShowTipOfTheDay\" oor:op=\"fuse\"><value>false</value></prop></item>\n"
            "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop "
            "oor:name=\"FirstRun\" oor:op=\"fuse\"><value>false</value></prop></item>\n"
            "</oor:items>\n");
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
        // The applications Tarnwick reopens, and those the bus starts, live in the same private
        // home as those the test starts.
        const QProcessEnvironment desktop = desktopEnvironment();
        QMap<QString, QString> activation;
        for (const QString& name : desktop.keys()) {
            if (name != "PATH") qputenv(name.toUtf8(), desktop.value(name).toUtf8());
            activation.insert(name, desktop.value(name));
        }
        qDBusRegisterMetaType<QMap<QString, QString>>();
        QDBusMessage update =
            QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", "UpdateActivationEnvironment");
        update << QVariant::fromValue(activation);
        const QDBusMessage updated =
            QDBusConnection::connectToBus(m_busAddress, "tst_realapps").call(update);
        QVERIFY2(updated.type() == QDBusMessage::ReplyMessage, qPrintable(updated.errorMessage()));
        freshOfficeProfile();
        m_drive = LoopDrive::single("tw-realapps", 32);
        QVERIFY(m_drive);
        QVERIFY(!m_drive->mount().isEmpty());
    }

    void cleanup() { stopManager(); }

    void applicationsAreOnlyAsked_data() {
        QTest::addColumn<QStringList>("command"); // "@" is the folder on the drive
        QTest::addColumn<bool>("starter");        // the command starts the application and ends
        QTest::addColumn<bool>("inFolder");       // started with its working folder there
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<QString>("typed");  // unsaved work typed into its window
        QTest::addColumn<bool>("manager");   // a window manager runs (_NET_CLOSE_WINDOW)
        QTest::addColumn<QString>("name");   // the row's name
        QTest::addColumn<QString>("detail"); // the row's detail before quitting
        QTest::addColumn<bool>("quits");
        QTest::addColumn<QString>("reopened"); // the document it is reopened with, if checked

        const QStringList media{"/usr/bin/mpv", "--no-config", "--force-window=yes", "--pause",
                                "--ao=null",    "--vo=x11",    "@/tone.wav"};
        const QString held = Strings::count("detail.openFiles", 1);
        const QString folder = Strings::text("reason.folder");
        const auto unsaved = [](const char* file) {
            return Strings::format("detail.unsavedChanges", file);
        };
        const QString writer = "/usr/share/applications/libreoffice-writer.desktop";
        const QString gedit = "/usr/share/applications/org.gnome.gedit.desktop";
        QTest::newRow("mpv from a terminal, holding its file, no window manager")
            << media << false << false << "mpv"
            << "" << false << "mpv Media Player" << held << true << "";
        QTest::newRow("mpv from a terminal, holding its file, window manager")
            << media << false << false << "mpv"
            << "" << true << "mpv Media Player" << held << true << "";
        QTest::newRow("Mousepad started in a folder of the drive, work saved")
            << QStringList{"/usr/bin/mousepad", "notes.txt"} << false << true << "Mousepad"
            << "" << true << "Mousepad" << folder << true << "";
        QTest::newRow("Mousepad started in a folder of the drive, no window manager")
            << QStringList{"/usr/bin/mousepad", "notes.txt"} << false << true << "Mousepad"
            << "" << false << "Mousepad" << folder << true << "";
        QTest::newRow("Mousepad from a terminal elsewhere, its document read and closed")
            << QStringList{"/usr/bin/mousepad", "@/notes.txt"} << false << false << "Mousepad"
            << "" << true << "Mousepad" << unsaved("notes.txt") << true << "notes.txt";
        QTest::newRow("Mousepad started in a folder of the drive, unsaved work")
            << QStringList{"/usr/bin/mousepad", "notes.txt"} << false << true << "Mousepad"
            << "more words " << true << "Mousepad" << folder << false << "";
        QTest::newRow("LibreOffice Writer from a terminal (lowriter), work saved")
            << QStringList{"/usr/bin/lowriter", "@/notes.fodt"} << false << false
            << "libreoffice-writer"
            << "" << true << "LibreOffice Writer" << held << true << "notes.fodt";
        QTest::newRow("LibreOffice Writer from a terminal (lowriter), unsaved work")
            << QStringList{"/usr/bin/lowriter", "@/notes.fodt"} << false << false
            << "libreoffice-writer"
            << "more words " << true << "LibreOffice Writer" << held << false << "";
        QTest::newRow("LibreOffice Writer from the desktop's launcher, work saved")
            << QStringList{"/usr/bin/gio", "launch", writer, "@/notes.fodt"} << true << false
            << "libreoffice-writer"
            << "" << true << "LibreOffice Writer" << held << true << "";
        QTest::newRow("LibreOffice Writer from the desktop's launcher, unsaved work")
            << QStringList{"/usr/bin/gio", "launch", writer, "@/notes.fodt"} << true << false
            << "libreoffice-writer"
            << "more words " << true << "LibreOffice Writer" << held << false << "";
        QTest::newRow("gedit from a terminal elsewhere, work saved")
            << QStringList{"/usr/bin/gedit", "@/notes.txt"} << false << false << "Gedit"
            << "" << true << "gedit" << unsaved("notes.txt") << true << "notes.txt";
        QTest::newRow("gedit from the desktop's launcher in a folder of the drive")
            << QStringList{"/usr/bin/gio", "launch", gedit, "notes.txt"} << true << true << "Gedit"
            << "" << true << "gedit" << folder << true << "";
        QTest::newRow("gedit started over D-Bus, unsaved work")
            << QStringList{"/usr/bin/gapplication", "launch", "org.gnome.gedit", "@/notes.txt"}
            << true << false << "Gedit"
            << "more words " << true << "gedit" << unsaved("notes.txt") << false << "";
    }
    void applicationsAreOnlyAsked() {
        QFETCH(QStringList, command);
        QFETCH(bool, starter);
        QFETCH(bool, inFolder);
        QFETCH(QString, windowClass);
        QFETCH(QString, typed);
        QFETCH(bool, manager);
        QFETCH(QString, name);
        QFETCH(QString, detail);
        QFETCH(bool, quits);
        QFETCH(QString, reopened);
        // The program, the entry a launcher is given, and the tools the row needs.
        QStringList needed{command.first()};
        if (command.value(2).endsWith(".desktop")) needed << command.value(2);
        if (command.contains("org.gnome.gedit")) needed << "/usr/bin/gedit";
        if (!typed.isEmpty()) needed << "/usr/bin/xdotool";
        if (starter) needed << "/usr/bin/strace";
        for (const QString& file : needed)
            if (!QFileInfo::exists(file))
                QSKIP(qPrintable(file + " is not installed (scripts/deps.sh test installs it)"));
        QVERIFY2(windowsOfClass(windowClass).isEmpty(), "one is still open from an earlier row");
        if (manager) QVERIFY2(startManager(), "openbox did not start");

        const QString at = mounted();
        QVERIFY(!at.isEmpty());
        const QString folder = at + "/" + QString::number(QDateTime::currentMSecsSinceEpoch());
        QVERIFY(QDir().mkpath(folder));
        writeFile(folder + "/notes.txt", "first words\n");
        writeFile(folder + "/notes.fodt", flatText("first words"));
        writeFile(folder + "/tone.wav", silence());
        command.replaceInStrings(QRegularExpression("^@"), folder);

        const auto started =
            start(command.first(), command.mid(1), inFolder ? folder : m_home.path());
        QVERIFY2(started->waitForStarted(), qPrintable(started->errorString()));
        auto stop = qScopeGuard([this, &started, windowClass] {
            closeEverything(windowClass);
            if (started->state() == QProcess::NotRunning) return;
            started->kill();
            started->waitForFinished();
        });
        if (starter) {
            QVERIFY(started->waitForFinished(15000));
            QCOMPARE(started->exitCode(), 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!windowsOfClass(windowClass).isEmpty(), 20000);
        const X11Windows::Window window = windowsOfClass(windowClass).first();
        if (!starter) QVERIFY(inTreeOf(window.pid, int(started->processId())));
        if (!typed.isEmpty()) {
            const auto shown = showing(windowClass, QFileInfo(command.last()).fileName());
            QVERIFY2(shown, "no window shows the document");
            QVERIFY(type(shown->id, typed, manager));
            // Its title marks the document as changed once the text is in, where it does so.
            if (windowClass != "libreoffice-writer") QTRY_VERIFY(title(shown->id).startsWith(u'*'));
        }

        // A GTK editor records its document among the recent ones a moment after opening it.
        if (windowClass == "Mousepad" || windowClass == "Gedit")
            QTRY_VERIFY(
                readFile(recentDocuments()).contains(QUrl::fromLocalFile(folder).toEncoded()));

        RealRig rig(m_drive->uuid(), recentDocuments());
        QVERIFY(rig.detachAndWait());
        QCOMPARE(rig.c->phase(), Phase::blocked());
        QList<BlockerRow> rows = rig.c->blockers();
        QVERIFY2(rows.size() == 1, shownRows(rows).constData());
        // One application, known by the process with its window or the topmost launcher above
        // it: Writer's window belongs to soffice.bin, started and waited for by oosplash, which
        // from a terminal the lowriter script starts and waits for.
        const int pid = rows[0].id;
        QVERIFY(inTreeOf(window.pid, pid));
        if (windowClass == "libreoffice-writer") {
            QCOMPARE(programOf(window.pid), "soffice.bin");
            if (starter)
                QCOMPARE(programOf(pid), "oosplash");
            else
                QCOMPARE(argumentsOf(pid).value(1), "/usr/bin/lowriter");
        } else {
            QCOMPARE(pid, window.pid);
        }
        if (!starter) QVERIFY(inTreeOf(pid, int(started->processId())));
        QCOMPARE(rows[0].name, name);
        QCOMPARE(rows[0].detail, detail);
        QVERIFY(rows[0].app);
        QCOMPARE(rows[0].kind, BlockerRow::Kind::process);
        // Not the test's child: how it ends is seen by tracing its signals.
        SignalTrace trace;
        if (starter) {
            const QString refused = trace.attach(pid);
            // A machine that forbids tracing (a container without ptrace) cannot show it.
            if (refused.contains("Operation not permitted")) QSKIP(qPrintable(refused));
            QVERIFY2(refused.isEmpty(), qPrintable(refused));
        }

        rig.c->quitAndDetach();
        QTRY_VERIFY_WITH_TIMEOUT(rig.settled(), 30000);
        if (quits) {
            QTRY_VERIFY_WITH_TIMEOUT(!isRunning(pid), 10000);
            // It closed as from its close button: no signal ended it.
            if (starter) {
                QCOMPARE(trace.outcome(), "exited with 0");
            } else {
                QTRY_COMPARE_WITH_TIMEOUT(started->state(), QProcess::NotRunning, 5000);
                QCOMPARE(started->exitStatus(), QProcess::NormalExit);
                QCOMPARE(started->exitCode(), 0);
            }
            QCOMPARE(rig.c->phase(), Phase::idle());
            QCOMPARE(rig.c->status(), Strings::text("step.done"));
            QCOMPARE(rig.c->pendingReopen().size(), 1);
            if (!reopened.isEmpty()) reopensWith(rig, folder + "/" + reopened, windowClass);
            // Nothing of it is left on the drive: no lock file of an office document.
            const QString again = mounted() + "/" + QFileInfo(folder).fileName();
            QCOMPARE(QDir(again).entryList(QDir::Files | QDir::Hidden),
                     (QStringList{"notes.fodt", "notes.txt", "tone.wav"}));
            return;
        }
        // It asked the user about the unsaved work and was left running with it.
        QVERIFY(isRunning(pid));
        if (!starter) QCOMPARE(started->state(), QProcess::Running);
        // Its question is a window of its own, of a class of its own in Writer's case ("Soffice").
        const QStringList questions = questionsOf(window.pid);
        QVERIFY2(!questions.isEmpty(), "no question about saving showed");
        QCOMPARE(readFile(folder + "/notes.txt"), "first words\n");
        QCOMPARE(readFile(folder + "/notes.fodt"), flatText("first words"));
        QCOMPARE(rig.c->phase(), Phase::blocked());
        rows = rig.c->blockers();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].name, name);
        QCOMPARE(rows[0].detail, Strings::text("detail.answerThere"));
        QVERIFY(rows[0].app);
        QVERIFY(rig.c->pendingReopen().isEmpty());

        // Quit these and detach once more in the same detach asks nothing: the question stays
        // as it is, for the user to answer (closed, it would have been answered for them).
        const QStringList shown = visibleWindowsOf(window.pid);
        rig.statuses.clear();
        rig.c->quitAndDetach();
        QTRY_VERIFY_WITH_TIMEOUT(rig.settled(), 30000);
        QCOMPARE(questionsOf(window.pid), questions);
        QCOMPARE(visibleWindowsOf(window.pid), shown);
        QVERIFY(isRunning(pid));
        QCOMPARE(rig.statuses.value(0), Strings::format("step.answerThere", name));
        QVERIFY(!rig.statuses.contains(Strings::format("step.quitApp", name)));
        QCOMPARE(readFile(folder + "/notes.txt"), "first words\n");
        QCOMPARE(readFile(folder + "/notes.fodt"), flatText("first words"));
        QCOMPARE(rig.c->phase(), Phase::blocked());
        QCOMPARE(rig.c->blockers().value(0).detail, Strings::text("detail.answerThere"));
    }

    // An application that shows a question when the user detaches (a dialog left open, modal
    // over its window, as the Open dialog is) says so on its row and is not asked behind it:
    // the dialog stays until the user closes it, and only then is the application asked, once.
    void aQuestionAlreadyOpenIsTheUsersToAnswer_data() {
        QTest::addColumn<QStringList>("command"); // "@" is the folder on the drive
        QTest::addColumn<bool>("inFolder");       // started with its working folder there
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<QString>("name");
        QTest::newRow("Mousepad") << QStringList{"/usr/bin/mousepad", "notes.txt"} << true
                                  << "Mousepad"
                                  << "Mousepad";
        QTest::newRow("LibreOffice Writer")
            << QStringList{"/usr/bin/lowriter", "@/notes.fodt"} << false << "libreoffice-writer"
            << "LibreOffice Writer";
    }
    void aQuestionAlreadyOpenIsTheUsersToAnswer() {
        QFETCH(QStringList, command);
        QFETCH(bool, inFolder);
        QFETCH(QString, windowClass);
        QFETCH(QString, name);
        for (const QString& file : {command.first(), QString("/usr/bin/xdotool"),
                                    QString("/usr/bin/xprop"), QString("/usr/bin/openbox")})
            if (!QFileInfo::exists(file))
                QSKIP(qPrintable(file + " is not installed (scripts/deps.sh test installs it)"));
        QVERIFY2(windowsOfClass(windowClass).isEmpty(), "one is still open from an earlier row");
        QVERIFY2(startManager(), "openbox did not start");
        const QString at = mounted();
        QVERIFY(!at.isEmpty());
        const QString folder = at + "/" + QString::number(QDateTime::currentMSecsSinceEpoch());
        QVERIFY(QDir().mkpath(folder));
        writeFile(folder + "/notes.txt", "first words\n");
        writeFile(folder + "/notes.fodt", flatText("first words"));
        command.replaceInStrings(QRegularExpression("^@"), folder);
        const auto started =
            start(command.first(), command.mid(1), inFolder ? folder : m_home.path());
        QVERIFY2(started->waitForStarted(), qPrintable(started->errorString()));
        auto stop = qScopeGuard([this, &started, windowClass] {
            closeEverything(windowClass);
            if (started->state() == QProcess::NotRunning) return;
            started->kill();
            started->waitForFinished();
        });
        const auto window = showing(windowClass, QFileInfo(command.last()).fileName());
        QVERIFY2(window, "no window shows the document");
        const int owner = window->pid;
        const QStringList first = openDialog(QString::number(window->id), owner);
        QVERIFY2(!first.isEmpty(), "the Open dialog did not show");
        const QStringList shown = visibleWindowsOf(owner);

        RealRig rig(m_drive->uuid(), recentDocuments());
        QVERIFY(rig.detachAndWait());
        QCOMPARE(rig.c->phase(), Phase::blocked());
        QVERIFY2(rig.c->blockers().size() == 1, shownRows(rig.c->blockers()).constData());
        QCOMPARE(rig.c->blockers()[0].name, name);
        QCOMPARE(rig.c->blockers()[0].detail, Strings::text("detail.questionOpen"));

        // Waited for, not asked: its windows stay as the user left them.
        const QString asking = Strings::format("step.quitApp", name);
        rig.c->quitAndDetach();
        QTest::qWait(500); // a few of the controller's looks
        QCOMPARE(questionsOf(owner), first);
        QCOMPARE(visibleWindowsOf(owner), shown);
        QCOMPARE(rig.c->status(), Strings::format("step.questionOpen", name));
        QVERIFY(!rig.statuses.contains(asking));

        // The user closes the dialog: now it is asked, once, and quits; the drive goes.
        QVERIFY(press(first.first(), "Escape"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.settled(), 30000);
        QCOMPARE(rig.statuses.count(asking), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!isRunning(owner), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(started->state(), QProcess::NotRunning, 10000);
        QCOMPARE(started->exitStatus(), QProcess::NormalExit);
        QCOMPARE(started->exitCode(), 0);
        QCOMPARE(rig.c->phase(), Phase::idle());
        QCOMPARE(rig.c->status(), Strings::text("step.done"));
        QCOMPARE(rig.c->pendingReopen().size(), 1);
    }

    // One office process with a text in Writer and a spreadsheet in Calc, both on the drive, as
    // the desktop's launcher starts them: the detach quits it, and mounting again starts Writer
    // with the text and Calc with the spreadsheet, each from its own desktop entry, though the
    // application was remembered by Writer's, whose types are texts only.
    void officeSuiteReopensEveryDocument() {
        const QString writer = "/usr/share/applications/libreoffice-writer.desktop";
        const QString calc = "/usr/share/applications/libreoffice-calc.desktop";
        for (const QString& file : {writer, calc, QString("/usr/bin/gio")})
            if (!QFileInfo::exists(file))
                QSKIP(qPrintable(file + " is not installed (scripts/deps.sh test installs it)"));
        for (const char* windowClass : {"libreoffice-writer", "libreoffice-calc"})
            QVERIFY2(windowsOfClass(windowClass).isEmpty(),
                     "one is still open from an earlier row");
        // Whatever of the office is left, though its windows may not show yet.
        auto stop = qScopeGuard([this] {
            for (int pid : officeProcesses(m_home.path()))
                ::kill(pid, SIGKILL);
            closeEverything("libreoffice-writer");
            closeEverything("libreoffice-calc");
        });
        const QString at = mounted();
        QVERIFY(!at.isEmpty());
        const QString name = QString::number(QDateTime::currentMSecsSinceEpoch());
        const QString folder = at + "/" + name;
        QVERIFY(QDir().mkpath(folder));
        writeFile(folder + "/letter.fodt", flatText("Dear reader"));
        // A real spreadsheet, packed as the office packs it: of a type that Writer's entry does
        // not take, not even as a kind of text.
        const QString flat = m_home.filePath("budget.fods");
        writeFile(flat, flatSpreadsheet("rent"));
        QProcess convert;
        convert.setProcessEnvironment(desktopEnvironment());
        convert.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        convert.setStandardOutputFile(QProcess::nullDevice());
        convert.start("/usr/bin/libreoffice",
                      {"-env:UserInstallation=" +
                           QUrl::fromLocalFile(m_home.filePath("converting")).toString(),
                       "--headless", "--convert-to", "ods", "--outdir", folder, flat});
        QVERIFY(convert.waitForFinished(60000));
        QCOMPARE(convert.exitCode(), 0);
        QVERIFY(QFileInfo(folder + "/budget.ods").isFile());

        // The spreadsheet goes to the office that is running already: one process holds both.
        for (const auto& [entry, document] :
             {std::pair{writer, QString("letter.fodt")}, std::pair{calc, QString("budget.ods")}}) {
            const auto launcher =
                start("/usr/bin/gio", {"launch", entry, folder + "/" + document}, m_home.path());
            QVERIFY(launcher->waitForFinished(15000));
            QCOMPARE(launcher->exitCode(), 0);
            const QString windowClass = QFileInfo(entry).completeBaseName();
            const auto showing = [&windowClass, &document] {
                const QList<X11Windows::Window> windows = windowsOfClass(windowClass);
                return std::any_of(windows.begin(), windows.end(), [&document](const auto& w) {
                    return title(w.id).contains(document);
                });
            };
            QTRY_VERIFY_WITH_TIMEOUT(showing(), 30000);
        }
        const int office = windowsOfClass("libreoffice-writer").first().pid;
        QCOMPARE(programOf(office), "soffice.bin");
        QCOMPARE(windowsOfClass("libreoffice-calc").first().pid, office);

        RealRig rig(m_drive->uuid(), recentDocuments());
        QVERIFY(rig.detachAndWait());
        QCOMPARE(rig.c->phase(), Phase::blocked());
        QCOMPARE(rig.c->blockers().size(), 1);
        rig.c->quitAndDetach();
        QTRY_VERIFY_WITH_TIMEOUT(rig.settled(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!isRunning(office), 10000);
        QCOMPARE(rig.c->phase(), Phase::idle());
        QCOMPARE(rig.c->pendingReopen(), QStringList{writer});
        QStringList remembered = rig.c->pendingReopenFiles().value(writer);
        remembered.sort();
        QCOMPARE(remembered, (QStringList{folder + "/budget.ods", folder + "/letter.fodt"}));

        LaunchWatch watch({writer, calc}, m_home.path());
        rig.c->reattach({});
        QTRY_COMPARE_WITH_TIMEOUT(rig.c->status(), Strings::text("step.reopened"), 20000);
        // Each document on the command line of a start from the entry that takes it, at the
        // drive's mount point now.
        const auto given = [&watch](const QString& entry, const QString& document) {
            const QStringList arguments = watch.argumentsFrom(entry);
            return std::any_of(arguments.begin(), arguments.end(),
                               [&document](const QString& a) { return a.endsWith(document); });
        };
        const QString text = name + "/letter.fodt", sheet = name + "/budget.ods";
        const auto seen = [&watch, &writer, &calc] {
            return QString("Writer's: %1; Calc's: %2")
                .arg(watch.argumentsFrom(writer).join(u' '), watch.argumentsFrom(calc).join(u' '));
        };
        QTRY_VERIFY2_WITH_TIMEOUT(given(writer, text), qPrintable(seen()), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(given(calc, sheet), qPrintable(seen()), 10000);
        QVERIFY(watch.argumentsFrom(writer).contains("--writer"));
        QVERIFY(watch.argumentsFrom(calc).contains("--calc"));
        QVERIFY(!given(writer, sheet));
        QVERIFY(!given(calc, text));
        // And the office shows both.
        for (const auto& [windowClass, document] :
             {std::pair{QString("libreoffice-writer"), QString("letter.fodt")},
              std::pair{QString("libreoffice-calc"), QString("budget.ods")}}) {
            const auto showing = [&windowClass, &document] {
                const QList<X11Windows::Window> windows = windowsOfClass(windowClass);
                return std::any_of(windows.begin(), windows.end(), [&document](const auto& w) {
                    return title(w.id).contains(document);
                });
            };
            QTRY_VERIFY_WITH_TIMEOUT(showing(), 30000);
        }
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

    // An editor in a terminal with unsaved text, started from a folder off the drive: vim keeps
    // its swap file there, nano holds nothing at all and is seen by its command line. The row
    // names the terminal and the document and says to finish there; "Quit these and detach"
    // sends it nothing; once the user has saved and quit, the text is in the file and the detach
    // goes on by itself.
    void terminalEditorsAreNeverSignalled_data() {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("saveAndQuit"); // xdotool key names
        // vim writes its swap file's "modified" mark a moment after the typing stops.
        QTest::newRow("vim") << "/usr/bin/vim"
                             << QStringList{"-u", "NONE", "-N", "-c", "set updatetime=100"}
                             << QStringList{"Escape", "colon", "w", "q", "Return"};
        QTest::newRow("nano") << "/usr/bin/nano" << QStringList{"--ignorercfiles"}
                              << QStringList{"ctrl+o", "Return", "ctrl+x"};
    }
    void terminalEditorsAreNeverSignalled() {
        QFETCH(QString, editor);
        QFETCH(QStringList, options);
        QFETCH(QStringList, saveAndQuit);
        for (const QString& program : {QString("/usr/bin/xterm"), editor,
                                       QString("/usr/bin/xdotool"), QString("/usr/bin/strace")})
            if (!QFileInfo(program).isExecutable())
                QSKIP(qPrintable(program + " is not installed (scripts/deps.sh test)"));
        const QString at = mounted();
        QVERIFY(!at.isEmpty());
        const QString name = "notes-" + QString::number(QDateTime::currentMSecsSinceEpoch());
        const QString notes = at + "/" + name;
        writeFile(notes, "first line\n");
        const auto terminal =
            start("/usr/bin/xterm", QStringList{"-e", editor} + options + QStringList{notes},
                  m_home.path());
        QVERIFY(terminal->waitForStarted());
        const int pid = int(terminal->processId());
        auto stop = qScopeGuard([&terminal] {
            terminal->kill();
            terminal->waitForFinished();
        });
        QTRY_VERIFY_WITH_TIMEOUT(!windowsOf(pid).isEmpty(), 15000);
        const QString program = QFileInfo(editor).fileName();
        int job = 0;
        QTRY_VERIFY_WITH_TIMEOUT((job = shellIn(pid)) && programOf(job).startsWith(program), 10000);
        const quint32 window = windowsOf(pid).first().id;
        QTest::qWait(500); // the editor draws its screen before it takes keys
        QVERIFY(
            type(window, program == "vim" ? "Gosaved by its user" : "saved by its user\n", false));
        if (program == "vim") {
            QCOMPARE(QProcess::execute("/usr/bin/xdotool", {"key", "Escape"}), 0);
            const QString swap = at + "/." + name + ".swp";
            QTRY_VERIFY_WITH_TIMEOUT(readFile(swap).mid(1007, 1) == "U", 10000);
        }
        SignalTrace trace;
        const QString attached = trace.attach(job);
        QVERIFY2(attached.isEmpty(), qPrintable(attached));

        RealRig rig(m_drive->uuid(), recentDocuments());
        QVERIFY(rig.detachAndWait());
        QCOMPARE(rig.c->phase(), Phase::blocked());
        const QList<BlockerRow> rows = rig.c->blockers();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].id, job);
        QCOMPARE(rows[0].kind, BlockerRow::Kind::work);
        QCOMPARE(rows[0].name, "XTerm \u00B7 " + program);
        QCOMPARE(rows[0].detail, Strings::format("detail.unsavedInTerminal", name, "XTerm"));

        // Nothing to quit: the editor goes on, its text unsaved.
        rig.c->quitAndDetach();
        QTRY_VERIFY_WITH_TIMEOUT(rig.settled(), 30000);
        QCOMPARE(rig.c->phase(), Phase::blocked());
        QCOMPARE(rig.c->blockers(), rows);
        QVERIFY(isRunning(job));
        QCOMPARE(readFile(notes), "first line\n");

        // The user saves and quits; the detach goes on without being asked again.
        QCOMPARE(QProcess::execute("/usr/bin/xdotool",
                                   QStringList{"windowfocus", "--sync", QString::number(window)}),
                 0);
        for (const QString& key : saveAndQuit) {
            QCOMPARE(QProcess::execute("/usr/bin/xdotool", {"key", key}), 0);
            QTest::qWait(100);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!isRunning(job), 10000);
        QCOMPARE(trace.outcome(), "exited with 0");
        QVERIFY2(readFile(notes).contains("saved by its user"), readFile(notes).constData());
        QTRY_VERIFY_WITH_TIMEOUT(rig.settled() && rig.c->phase().is(Phase::Kind::idle), 20000);
        QCOMPARE(rig.c->status(), Strings::text("step.done"));
        QVERIFY(m_drive->mountPoint().isEmpty());
    }

    // A copy under way onto the drive: waited for, whole, and the detach goes on once it has
    // finished; or stopped because the user chose to, which leaves its file incomplete. cp from a
    // slow source, and rsync held to a slow rate, which writes a hidden file of its own first.
    void copiesAreWaitedForOrStoppedOnRequest_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("stop");
        QTest::newRow("cp, waited for") << "cp" << false;
        QTest::newRow("cp, stopped on request") << "cp" << true;
        QTest::newRow("rsync, waited for") << "rsync" << false;
        QTest::newRow("rsync, stopped on request") << "rsync" << true;
    }
    void copiesAreWaitedForOrStoppedOnRequest() {
        QFETCH(QString, program);
        QFETCH(bool, stop);
        if (!QFileInfo("/usr/bin/" + program).isExecutable())
            QSKIP(qPrintable(program + " is not installed (scripts/deps.sh test)"));
        const QString at = mounted();
        QVERIFY(!at.isEmpty());
        const QString source = m_home.filePath("slow-source");
        QFile::remove(source);
        QProcess feeder;
        if (program == "cp") {
            // A slow source: 8 MiB arriving over about three seconds.
            QCOMPARE(QProcess::execute("/usr/bin/mkfifo", {source}), 0);
            feeder.start("/bin/sh", {"-c",
                                     "for i in 1 2 3 4 5 6 7 8; do head -c 1048576 /dev/zero; "
                                     "sleep 0.4; done > \"$0\"",
                                     source});
        } else {
            writeFile(source, QByteArray(8 << 20, 'x'));
        }
        const QString target = at + "/copy.bin";
        QFile::remove(target);
        const auto copy =
            program == "cp"
                ? start("/usr/bin/cp", {source, target}, m_home.path())
                : start("/usr/bin/rsync", {"--bwlimit=2500", source, target}, m_home.path());
        QVERIFY(copy->waitForStarted());
        auto cleanup = qScopeGuard([&] {
            copy->kill();
            copy->waitForFinished();
            feeder.kill();
            feeder.waitForFinished();
        });
        // Writing the drive: cp into the file itself, rsync into a hidden one beside it.
        const auto written = [&at] {
            qint64 size = 0;
            for (const QFileInfo& f :
                 QDir(at).entryInfoList({"*copy.bin*"}, QDir::Files | QDir::Hidden))
                size += f.size();
            return size;
        };
        QTRY_VERIFY_WITH_TIMEOUT(written() > 0, 10000);

        RealRig rig(m_drive->uuid(), recentDocuments());
        QVERIFY(rig.detachAndWait());
        QCOMPARE(rig.c->phase(), Phase::blocked());
        const QList<BlockerRow> rows = rig.c->blockers();
        QStringList shown;
        for (const BlockerRow& row : rows)
            shown << QString("%1 (%2): %3 %4").arg(row.name).arg(row.id).arg(row.detail, row.path);
        QVERIFY2(rows.size() == 1, qPrintable(shown.join("; ")));
        QCOMPARE(rows[0].kind, BlockerRow::Kind::copy);
        QVERIFY(inTreeOf(rows[0].id, int(copy->processId())));
        QVERIFY2(rows[0].path.startsWith(at + "/") && rows[0].path.contains("copy.bin"),
                 qPrintable(rows[0].path));
        QVERIFY2(rows[0].detail.contains(QFileInfo(rows[0].path).fileName()),
                 qPrintable(rows[0].detail));
        QCOMPARE(rig.c->stoppableCopies().size(), 1);
        if (stop) rig.c->stopCopies();
        QVERIFY(copy->waitForFinished(20000));
        if (stop) // ended by its signal, or by its own end on it
            QVERIFY(copy->exitStatus() == QProcess::CrashExit || copy->exitCode() != 0);
        else
            QVERIFY(copy->exitStatus() == QProcess::NormalExit && copy->exitCode() == 0);
        QTRY_VERIFY_WITH_TIMEOUT(rig.settled() && rig.c->phase().is(Phase::Kind::idle), 20000);
        QCOMPARE(rig.c->status(), Strings::text("step.done"));
        QVERIFY(m_drive->mountPoint().isEmpty());
        const QString again = m_drive->mount();
        QVERIFY(!again.isEmpty());
        const qint64 size = QFileInfo(again + "/copy.bin").size();
        if (stop)
            QVERIFY2(size < 8 << 20, qPrintable(QString::number(size)));
        else
            QCOMPARE(size, 8 << 20);
    }
};

QTEST_GUILESS_MAIN(TestRealApps)
#include "tst_realapps.moc"
