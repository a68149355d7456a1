// Real applications as native Wayland clients of real compositors, each started headless by the
// test: an application with a window is asked through the compositor (sway's IPC, KWin's
// scripting) as its close button would, so it asks about unsaved text and keeps it; where the
// compositor tells Tarnwick nothing (as GNOME's), it is sent nothing and said to be the user's
// to close. How each ended is seen without Tarnwick: the compositor's own listing of windows, the
// application's exit status, the file's content.
#include "fakes/SessionBus.h"
#include "fakes/WaylandCompositor.h"
#include "platform/linux/CompositorWindows.h"
#include "platform/linux/DesktopApplications.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <csignal>
#include <unistd.h>

namespace {

// Which compositor a row runs, and whether Tarnwick is told about it: a Wayland session whose
// compositor tells nothing about other clients' windows looks like "silent" to Tarnwick.
enum class Session { sway, kwin, silent };
enum class Ending { question, exited, untouched };

struct App {
    QStringList command;  // "@" is the document
    QString entry;        // the desktop entry it is known by
    QString typed;        // typed into its window (sway's virtual keyboard), if anything
    QByteArray stdinText; // handed to it as a new, unsaved document, if anything
};

void writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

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

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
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

QList<int> treeOf(int pid) {
    QList<int> tree{pid};
    for (int child : childrenOf(pid))
        tree << treeOf(child);
    return tree;
}

int parentOf(int pid) {
    QFile f(QString("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray stat = f.readAll();
    return stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(1).toInt();
}

// Waits until the compositor's own listing shows what is asked. Not QTRY_VERIFY: a KWin listing
// waits for KWin's output itself, which QTRY's timing does not expect.
template <typename Condition> bool shownWithin(int ms, Condition condition) {
    return QTest::qWaitFor(condition, ms);
}

QString programOf(int pid) {
    return QFileInfo(QFile::symLinkTarget(QString("/proc/%1/exe").arg(pid))).fileName();
}

// A small flat OpenDocument text, which Writer opens and keeps open.
QByteArray flatText(const QByteArray& words) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document xmlns:office="
           "\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" xmlns:text=\"urn:oasis:names:"
           "tc:opendocument:xmlns:text:1.0\" office:version=\"1.3\" office:mimetype=\"application/"
           "vnd.oasis.opendocument.text\"><office:body><office:text><text:p>" +
           words + "</text:p></office:text></office:body></office:document>\n";
}

// A window as the compositor itself lists it.
struct Shown {
    int pid = 0;
    QString title;
};

void collectSwayViews(const QJsonObject& node, QList<Shown>& shown) {
    if (node.value("pid").toInt() > 0)
        shown << Shown{node.value("pid").toInt(), node.value("name").toString()};
    for (const char* children : {"nodes", "floating_nodes"})
        for (const QJsonValue child : node.value(children).toArray())
            collectSwayViews(child.toObject(), shown);
}

} // namespace

class TestWaylandQuit : public QObject {
    Q_OBJECT
    PrivateSessionBus m_bus;
    QString m_busAddress;
    QTemporaryDir m_home;
    std::unique_ptr<WaylandCompositor> m_compositor;
    int m_listings = 0;

    QProcessEnvironment appEnvironment() const {
        QProcessEnvironment env;
        env.insert("PATH", "/usr/bin:/bin");
        env.insert("HOME", m_home.path());
        env.insert("XDG_CONFIG_HOME", m_home.filePath(".config"));
        env.insert("XDG_DATA_HOME", m_home.filePath(".local/share"));
        env.insert("XDG_CACHE_HOME", m_home.filePath(".cache"));
        // No session bus for the applications: their own quit over D-Bus (a GApplication's)
        // cannot be what asked them, so how they end shows what the compositor's ask did.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_home.filePath("no-bus"));
        env.insert("LANG", "C.UTF-8");
        env.insert("NO_AT_BRIDGE", "1");
        return m_compositor->clientEnvironment(env);
    }

    // The compositor's windows, as its own tools list them: swaymsg's tree, or a script of the
    // test's own that KWin runs and whose lines KWin prints.
    QList<Shown> shownWindows(Session session) {
        QList<Shown> shown;
        if (session != Session::kwin) {
            QProcess swaymsg;
            swaymsg.start("/usr/bin/swaymsg",
                          {"-s", m_compositor->swaySocket(), "-r", "-t", "get_tree"});
            swaymsg.waitForFinished(5000);
            collectSwayViews(QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).object(),
                             shown);
            return shown;
        }
        const QString marker = QString("tarnwick-test-%1").arg(++m_listings);
        const QString script = m_home.filePath(marker + ".js");
        writeFile(script, QString("const all = workspace.windowList ? workspace.windowList() : "
                                  "workspace.clientList();\nfor (const w of all) print('%1 ' + "
                                  "w.pid + ' ' + w.caption);\nprint('%1 end');\n")
                              .arg(marker)
                              .toUtf8());
        const auto send = [this](const QStringList& arguments) {
            QProcess dbusSend;
            QProcessEnvironment env;
            env.insert("DBUS_SESSION_BUS_ADDRESS", m_busAddress);
            dbusSend.setProcessEnvironment(env);
            dbusSend.start("/usr/bin/dbus-send",
                           QStringList{"--session", "--print-reply", "--dest=org.kde.KWin"} +
                               arguments);
            dbusSend.waitForFinished(5000);
            return QString::fromUtf8(dbusSend.readAllStandardOutput());
        };
        const QString loaded = send({"/Scripting", "org.kde.kwin.Scripting.loadScript",
                                     "string:" + script, "string:" + marker});
        // Started by start, which runs every loaded script not yet running: KWin numbers scripts
        // by how many are loaded, so the number it gave may be another's by now.
        if (!loaded.contains("int32 ")) qWarning("KWin did not load the test's listing");
        send({"/Scripting", "org.kde.kwin.Scripting.start"});
        const bool printed = QTest::qWaitFor(
            [this, &marker] { return m_compositor->output().contains(marker + " end"); }, 5000);
        send({"/Scripting", "org.kde.kwin.Scripting.unloadScript", "string:" + marker});
        if (!printed) qWarning("KWin did not run the test's listing");
        for (const QString& line : m_compositor->output().split(u'\n')) {
            const qsizetype at = line.indexOf(marker + ' ');
            if (at < 0 || line.endsWith(marker + " end")) continue;
            const QString rest = line.mid(at + marker.size() + 1);
            shown << Shown{rest.section(u' ', 0, 0).toInt(), rest.section(u' ', 1)};
        }
        return shown;
    }

    QList<Shown> shownFor(Session session, const QList<int>& pids) {
        QList<Shown> own;
        for (const Shown& window : shownWindows(session))
            if (pids.contains(window.pid)) own << window;
        return own;
    }

    // What Tarnwick takes for the application: the first process from the window's up whose
    // application it knows, as a detach looks for it.
    static AppRef applicationAbove(DesktopApplications& apps, int pid) {
        for (int step = 0; pid > 1 && step < 32; pid = parentOf(pid), ++step)
            if (AppRef app = apps.applicationForProcess(pid);
                app && app->activationPolicy() == RunningApplication::ActivationPolicy::regular)
                return app;
        return nullptr;
    }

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
        // Before anything in this process connects to a session bus: KWin and Tarnwick meet on it.
        m_busAddress = m_bus.start(false);
        QVERIFY(!m_busAddress.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.toUtf8());
        qunsetenv("DISPLAY"); // no X11 to fall back on
        QDir().mkpath(m_home.filePath(".config"));
    }

    void cleanup() { m_compositor.reset(); }

    // What the compositor announces keeps Tarnwick's list of its windows current: a window that
    // opens or closes is there, or gone, without anyone asking for the list again.
    void windowsFollowTheCompositor_data() {
        QTest::addColumn<WaylandCompositor::Kind>("kind");
        QTest::newRow("sway") << WaylandCompositor::Kind::sway;
        QTest::newRow("KWin") << WaylandCompositor::Kind::kwin;
    }
    void windowsFollowTheCompositor() {
        QFETCH(WaylandCompositor::Kind, kind);
        if (const QString reason = WaylandCompositor::unavailableReason(kind); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        if (!QFileInfo("/usr/bin/kwrite").isExecutable())
            QSKIP("/usr/bin/kwrite is not installed (scripts/deps.sh test installs it)");
        m_compositor = std::make_unique<WaylandCompositor>();
        const QString failed = m_compositor->start(kind, m_busAddress);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        qputenv("XDG_RUNTIME_DIR", m_compositor->runtimeDir().toUtf8());
        const bool sway = kind == WaylandCompositor::Kind::sway;
        const auto windows =
            CompositorWindows::make(sway ? m_compositor->swaySocket() : QString(), !sway);
        QTRY_VERIFY2_WITH_TIMEOUT(windows->followsAnnouncements(),
                                  qPrintable(m_compositor->output().right(2000)), 10000);
        const auto hasWindowOf = [&windows](qint64 pid) {
            const QList<CompositorWindows::Window> all = windows->windows();
            return std::any_of(all.begin(), all.end(),
                               [pid](const auto& w) { return w.pid == pid; });
        };

        QProcess editor;
        editor.setProcessEnvironment(appEnvironment());
        editor.setStandardOutputFile(QProcess::nullDevice());
        editor.setStandardErrorFile(QProcess::nullDevice());
        editor.start("/usr/bin/kwrite", {});
        QVERIFY(editor.waitForStarted());
        const qint64 pid = editor.processId();
        auto stop = qScopeGuard([&editor] {
            editor.kill();
            editor.waitForFinished();
        });
        QTRY_VERIFY_WITH_TIMEOUT(hasWindowOf(pid), 20000);
        QVERIFY(windows->followsAnnouncements());
        const CompositorWindows::Window window = [&] {
            for (const CompositorWindows::Window& w : windows->windows())
                if (w.pid == pid) return w;
            return CompositorWindows::Window{};
        }();
        QCOMPARE(window.className, "org.kde.kwrite");
        QVERIFY(window.closable);
        QVERIFY(!window.desktopSurface);
        editor.kill();
        QVERIFY(editor.waitForFinished());
        QTRY_VERIFY_WITH_TIMEOUT(!hasWindowOf(pid), 10000);
    }

    void askedThroughTheCompositor_data() {
        QTest::addColumn<Session>("session");
        QTest::addColumn<App>("app");
        QTest::addColumn<bool>("politely"); // what quitsPolitely says
        QTest::addColumn<Ending>("ending");

        const App mousepadUnsaved{
            {"/usr/bin/mousepad", "@/notes.txt"}, "org.xfce.mousepad.desktop", "more words ", {}};
        const App mousepad{
            {"/usr/bin/mousepad", "@/notes.txt"}, "org.xfce.mousepad.desktop", {}, {}};
        const App gedit{{"/usr/bin/gedit", "-"}, "org.gnome.gedit.desktop", {}, "unsaved text\n"};
        const App kwrite{
            {"/usr/bin/kwrite", "--stdin"}, "org.kde.kwrite.desktop", {}, "unsaved text\n"};
        const App writerUnsaved{
            {"/usr/bin/lowriter", "@/notes.fodt"}, "libreoffice-writer.desktop", "more words ", {}};
        const App writer{
            {"/usr/bin/lowriter", "@/notes.fodt"}, "libreoffice-writer.desktop", {}, {}};
        const App mpv{{"/usr/bin/mpv", "--no-config", "--force-window=yes", "--pause", "--ao=null",
                       "--vo=wlshm", "--terminal=no", "@/tone.wav"},
                      "mpv.desktop",
                      {},
                      {}};

        QTest::newRow("sway: Mousepad with unsaved text")
            << Session::sway << mousepadUnsaved << true << Ending::question;
        QTest::newRow("sway: Mousepad, saved")
            << Session::sway << mousepad << true << Ending::exited;
        QTest::newRow("sway: gedit with an unsaved document")
            << Session::sway << gedit << true << Ending::question;
        QTest::newRow("sway: KWrite with an unsaved document")
            << Session::sway << kwrite << true << Ending::question;
        QTest::newRow("sway: LibreOffice Writer with unsaved text")
            << Session::sway << writerUnsaved << true << Ending::question;
        QTest::newRow("sway: LibreOffice Writer, saved")
            << Session::sway << writer << true << Ending::exited;
        QTest::newRow("sway: mpv") << Session::sway << mpv << true << Ending::exited;
        QTest::newRow("KWin: KWrite with an unsaved document")
            << Session::kwin << kwrite << true << Ending::question;
        QTest::newRow("KWin: gedit with an unsaved document")
            << Session::kwin << gedit << true << Ending::question;
        QTest::newRow("KWin: Mousepad, saved")
            << Session::kwin << mousepad << true << Ending::exited;
        QTest::newRow("KWin: LibreOffice Writer, saved")
            << Session::kwin << writer << true << Ending::exited;
        QTest::newRow("KWin: mpv") << Session::kwin << mpv << true << Ending::exited;
        QTest::newRow("silent compositor: mpv")
            << Session::silent << mpv << false << Ending::untouched;
        QTest::newRow("silent compositor: KWrite with an unsaved document")
            << Session::silent << kwrite << false << Ending::untouched;
        QTest::newRow("silent compositor: LibreOffice Writer, saved")
            << Session::silent << writer << false << Ending::untouched;
    }
    void askedThroughTheCompositor() {
        QFETCH(Session, session);
        QFETCH(App, app);
        QFETCH(bool, politely);
        QFETCH(Ending, ending);
        const auto kind = session == Session::kwin ? WaylandCompositor::Kind::kwin
                                                   : WaylandCompositor::Kind::sway;
        if (const QString reason = WaylandCompositor::unavailableReason(kind); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        QStringList needed{app.command.first()};
        if (!app.typed.isEmpty()) needed << "/usr/bin/wtype";
        if (session != Session::kwin) needed << "/usr/bin/swaymsg";
        for (const QString& program : needed)
            if (!QFileInfo(program).isExecutable())
                QSKIP(qPrintable(program + " is not installed (scripts/deps.sh test installs it)"));

        m_compositor = std::make_unique<WaylandCompositor>();
        const QString failed = m_compositor->start(kind, m_busAddress);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // Tarnwick's session: told sway's socket, or only that it runs on Wayland.
        if (session == Session::sway)
            qputenv("SWAYSOCK", m_compositor->swaySocket().toUtf8());
        else
            qunsetenv("SWAYSOCK");
        qputenv("WAYLAND_DISPLAY", m_compositor->display().toUtf8());
        qputenv("XDG_RUNTIME_DIR", m_compositor->runtimeDir().toUtf8());
        freshOfficeProfile();
        // Made before the application starts, as the program's is made when the session starts:
        // it follows the compositor's windows from then on.
        DesktopApplications apps("/proc", {"/usr/share"});

        QTemporaryDir folder;
        const QString notes = folder.filePath("notes.txt"), office = folder.filePath("notes.fodt");
        writeFile(notes, "first words\n");
        writeFile(office, flatText("first words"));
        writeFile(folder.filePath("tone.wav"), silence());
        QStringList command = app.command;
        command.replaceInStrings(QRegularExpression("^@"), folder.path());

        QProcess started;
        started.setProcessEnvironment(appEnvironment());
        started.setWorkingDirectory(m_home.path());
        started.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        started.setStandardOutputFile(QProcess::nullDevice());
        started.setChildProcessModifier([] { ::setpgid(0, 0); }); // a job of its own
        started.start(command.first(), command.mid(1));
        QVERIFY2(started.waitForStarted(), qPrintable(started.errorString()));
        if (!app.stdinText.isEmpty()) started.write(app.stdinText);
        started.closeWriteChannel();
        const int pid = int(started.processId());
        auto stop = qScopeGuard([&started, pid] {
            // Only while it runs: its number may be another process's once it has ended.
            if (started.state() == QProcess::NotRunning) return;
            for (int p : treeOf(pid))
                if (p > 1) ::kill(p, SIGKILL);
            started.waitForFinished();
        });

        QList<Shown> before;
        QVERIFY(shownWithin(30000,
                            [&] { return !(before = shownFor(session, treeOf(pid))).isEmpty(); }));
        // Typed only into the document's own window, once it shows (Writer shows its frame first).
        const QString document = QFileInfo(command.last()).fileName();
        const auto showsDocument = [&] {
            const QList<Shown> shown = shownFor(session, treeOf(pid));
            return std::any_of(shown.begin(), shown.end(),
                               [&](const Shown& w) { return w.title.contains(document); });
        };
        if (!app.typed.isEmpty()) {
            QVERIFY(shownWithin(30000, showsDocument));
            // The keys go to the focused window: the document's, as a click on it would make it.
            QProcess::execute(
                "/usr/bin/swaymsg",
                {"-s", m_compositor->swaySocket(),
                 QString("[title=\"%1\"] focus").arg(QRegularExpression::escape(document))});
            QTest::qWait(1000);
            QProcess wtype;
            wtype.setProcessEnvironment(appEnvironment());
            wtype.start("/usr/bin/wtype", {app.typed});
            QVERIFY(wtype.waitForFinished(10000));
            QCOMPARE(wtype.exitCode(), 0);
            // The editor marks its title once the text is in; Writer's shows nothing.
            if (app.entry.contains("mousepad"))
                QVERIFY(shownWithin(5000, [&] {
                    return shownFor(session, treeOf(pid)).value(0).title.startsWith(u'*');
                }));
            else
                QTest::qWait(1500);
        }
        // Some windows open a moment after the first (Writer's document after its frame).
        QTest::qWait(500);
        QVERIFY(shownWithin(10000,
                            [&] { return !(before = shownFor(session, treeOf(pid))).isEmpty(); }));

        AppRef application;
        QTRY_VERIFY_WITH_TIMEOUT((application = applicationAbove(apps, before.first().pid)), 10000);
        QVERIFY(treeOf(pid).contains(application->processIdentifier()));
        // LibreOffice's Wayland windows are all the start center's (its app_id), whatever module.
        const QString entry = QFileInfo(application->bundlePath().value_or("")).fileName();
        if (app.entry.startsWith("libreoffice"))
            QVERIFY2(entry == app.entry || entry == "libreoffice-startcenter.desktop",
                     qPrintable(entry));
        else
            QCOMPARE(entry, app.entry);
        // LibreOffice is known as an application, never as its plain process soffice.bin.
        if (app.entry.startsWith("libreoffice"))
            QVERIFY(programOf(application->processIdentifier()) != "soffice.bin");

        // Only KWin tells which windows are questions; neither sway nor a silent compositor does.
        using Question = RunningApplication::OpenQuestion;
        const bool tells = session == Session::kwin;
        // Once its windows are known (a KWin window comes to Tarnwick a moment after it shows).
        QTRY_COMPARE(application->openQuestion(), tells ? Question::none : Question::cannotTell);
        QCOMPARE(QCoro::waitFor(application->quitsPolitely()), politely);
        application->terminate();

        switch (ending) {
        case Ending::question: {
            // A new window: the application asks what to do with the unsaved text.
            QVERIFY(shownWithin(
                15000, [&] { return shownFor(session, treeOf(pid)).size() > before.size(); }));
            const QList<Shown> asking = shownFor(session, treeOf(pid));
            QCOMPARE(started.state(), QProcess::Running);
            QTRY_COMPARE(application->openQuestion(),
                         tells ? Question::open : Question::cannotTell);
            // Asked again (the user's Retry): nothing more is sent, and the question, the user's
            // to answer, stays.
            application->terminate();
            QTest::qWait(1500);
            QCOMPARE(shownFor(session, treeOf(pid)).size(), asking.size());
            QCOMPARE(started.state(), QProcess::Running);
            QVERIFY(!application->isTerminated());
            break;
        }
        case Ending::exited:
            QTRY_COMPARE_WITH_TIMEOUT(started.state(), QProcess::NotRunning, 20000);
            // Closed as from its close button: no signal ended it.
            QCOMPARE(started.exitStatus(), QProcess::NormalExit);
            QCOMPARE(started.exitCode(), 0);
            QTRY_VERIFY(application->isTerminated());
            break;
        case Ending::untouched:
            // Nothing could ask it, and nothing else was sent: it runs on, as it was.
            QTest::qWait(1500);
            QCOMPARE(started.state(), QProcess::Running);
            QCOMPARE(shownFor(session, treeOf(pid)).size(), before.size());
            QVERIFY(!application->isTerminated());
            QCOMPARE(QCoro::waitFor(application->quitsPolitely()), false);
            break;
        }
        // The documents are as they were: nothing saved them for the user, nothing lost them.
        QCOMPARE(readFile(notes), "first words\n");
        QCOMPARE(readFile(office), flatText("first words"));
        if (ending == Ending::exited)
            QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                     (QStringList{"notes.fodt", "notes.txt", "tone.wav"}));
    }
};

QTEST_GUILESS_MAIN(TestWaylandQuit)
#include "tst_waylandquit.moc"
