// Running desktop applications on Linux: fixture /proc trees and a real child process.
#include "blockers/Classification.h"
#include "fakes/LaunchedProcesses.h"
#include "fakes/RecordedStarts.h"
#include "fakes/ScopedVariable.h"
#include "platform/RecentDocuments.h"
#include "platform/Strings.h"
#include "platform/linux/DesktopApplications.h"
#include "platform/linux/DesktopEntry.h"
#include "platform/linux/ExecLine.h"
#include "platform/linux/KdeRecentDocuments.h"
#include "platform/linux/Terminal.h"
#include "platform/linux/X11Windows.h"

#include <QCoroTask>
#include <QtTest>
#include <csignal>
#include <unistd.h>

namespace {

void writeFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// A process in the fixture /proc tree.
void fakeProcess(const QString& proc, int pid, int ppid, const QByteArray& cgroup,
                 const QByteArray& environ = {}) {
    const QString dir = proc + "/" + QString::number(pid);
    writeFile(dir + "/stat", QByteArray::number(pid) + " (some (odd) name) S " +
                                 QByteArray::number(ppid) + " 1 1 0 -1\n");
    writeFile(dir + "/cgroup", "0::" + cgroup + "\n");
    writeFile(dir + "/environ", environ);
}

QCoro::Task<> open(DesktopApplications& apps, QString path, bool& result, bool& done) {
    result = (co_await apps.openApplication(path, {})).started();
    done = true;
}

QCoro::Task<> openInto(DesktopApplications& apps, QString path, QStringList files,
                       std::optional<OpenOutcome>& outcome) {
    outcome = co_await apps.openApplication(path, files);
}

// Opens an entry and waits for the answer.
OpenOutcome openNow(DesktopApplications& apps, const QString& path, const QStringList& files = {}) {
    std::optional<OpenOutcome> outcome;
    auto task = openInto(apps, path, files, outcome);
    if (!QTest::qWaitFor([&outcome] { return outcome.has_value(); }, 20000)) return {"no answer"};
    return *outcome;
}

// A link to the recording helper under another name, as a fake terminal.
QString fakeProgram(const QString& folder, const QString& name) {
    QDir().mkpath(folder);
    const QString path = folder + "/" + name;
    QFile::link(recordArgsHelper(), path);
    return path;
}

// A process of a recorded tree: its stat (with group and session), program, arguments,
// environment and cgroup.
struct RecordedProcess {
    int pid = 0, ppid = 0, group = 0, session = 0;
    QString name;               // the kernel's command name; also the program in bin/
    QStringList arguments;      // argv[0] included
    QByteArrayList environment; // NAME=value
    QByteArray cgroup = "/user.slice/user-1000.slice/session-2.scope";
    quint64 startTicks = 0; // when it started, in clock ticks after boot
};
struct Expected {
    int pid = 0;
    QString application; // its name when pid is an application's main process, else empty
    int owner = 0;       // the main process of the application it is or belongs to, or 0
};
using RecordedProcesses = QList<RecordedProcess>;
using RecordedWindows = QList<X11Windows::Window>;
using Expectations = QList<Expected>;

// The installed entries every recorded tree is looked at with; programs live in bin/.
const char* const recordedEntries[][2] = {
    {"libreoffice-writer", "Name=LibreOffice Writer\nExec=libreoffice --writer %U\n"
                           "StartupWMClass=libreoffice-writer\n"},
    {"libreoffice-calc", "Name=LibreOffice Calc\nExec=libreoffice --calc %U\n"
                         "StartupWMClass=libreoffice-calc\n"},
    {"org.xfce.mousepad", "Name=Mousepad\nExec=mousepad %U\n"},
    {"org.xfce.mousepad-settings", "Name=Mousepad Preferences\nExec=mousepad --preferences\n"},
    {"org.gnome.gedit", "Name=Text Editor\nExec=gedit --new-window %U\nDBusActivatable=true\n"},
    {"org.example.Viewer", "Name=Viewer\nExec=flatpak run org.example.Viewer\n"},
    {"debian-xterm", "Name=XTerm\nExec=xterm\nStartupWMClass=XTerm\n"},
    {"vim", "Name=Vim\nExec=vim %F\nTerminal=true\n"},
    {"shell-thing", "Name=Shell Thing\nExec=sh -c \"bash\"\n"},
};

void recordProcess(const QString& proc, const QString& bin, const RecordedProcess& p) {
    const QString dir = proc + "/" + QString::number(p.pid);
    writeFile(dir + "/stat", QByteArray::number(p.pid) + " (" + p.name.toUtf8() + ") S " +
                                 QByteArray::number(p.ppid) + " " + QByteArray::number(p.group) +
                                 " " + QByteArray::number(p.session) +
                                 " 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 " +
                                 QByteArray::number(p.startTicks) + "\n");
    writeFile(dir + "/cgroup", "0::" + p.cgroup + "\n");
    writeFile(dir + "/environ", p.environment.join('\0') + (p.environment.isEmpty() ? "" : "\0"));
    writeFile(dir + "/cmdline", p.arguments.join(QChar(0)).toUtf8() + '\0');
    QFile::link(bin + "/" + p.name, dir + "/exe");
}
} // namespace

Q_DECLARE_METATYPE(RecordedProcesses)
Q_DECLARE_METATYPE(RecordedWindows)
Q_DECLARE_METATYPE(Expectations)

class TestDesktopApps : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        // Failures are compared as the user reads them.
        Strings::install(*QCoreApplication::instance());
    }

    void entryParsing() {
        const auto entry = DesktopEntry::parse(
            "# comment\n[Desktop Entry]\nName=Editor\nName[de]=Bearbeiter\nName[de_AT]=Editor AT\n"
            "Name[sr@latin]=Urednik\nExec=\"/opt/my apps/ed\" --new %U \"a\\\\\\\\b\" 100%%\n"
            "Comment=a\\sb\nNoDisplay=true\n[Desktop Action new]\nName=Other\n");
        QCOMPARE(entry.value("Name"), "Editor");
        QCOMPARE(entry.localized("Name", "de_DE.UTF-8"), "Bearbeiter");
        QCOMPARE(entry.localized("Name", "de_AT.UTF-8"), "Editor AT");
        QCOMPARE(entry.localized("Name", "sr_RS@latin"), "Urednik");
        QCOMPARE(entry.localized("Name", "fr_FR"), "Editor");
        QCOMPARE(entry.value("Comment"), "a b");
        QVERIFY(entry.boolean("NoDisplay"));
        QCOMPARE(entry.execArguments(), (QStringList{"/opt/my apps/ed", "--new", "a\\b", "100%"}));
    }

    void unitNames_data() {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("launcher and id")
            << "app-gnome-org.gnome.TextEditor-4182.scope"
            << QStringList{"gnome-org.gnome.TextEditor", "org.gnome.TextEditor"};
        QTest::newRow("escaped dash")
            << "app-org.kde.kate\\x2dlite-99.scope" << QStringList{"org.kde.kate-lite"};
        QTest::newRow("flatpak") << "app-flatpak-org.mozilla.firefox-12345.scope"
                                 << QStringList{"flatpak-org.mozilla.firefox",
                                                "org.mozilla.firefox"};
        QTest::newRow("service instance")
            << "app-gnome-org.gnome.Evolution@abc.service"
            << QStringList{"gnome-org.gnome.Evolution", "org.gnome.Evolution"};
        QTest::newRow("not an app unit") << "session-2.scope" << QStringList{};
        QTest::newRow("a slice") << "app.slice" << QStringList{};
    }
    void unitNames() {
        QFETCH(QString, unit);
        QFETCH(QStringList, ids);
        QCOMPARE(DesktopApplications::desktopIdsOfUnit(unit), ids);
    }

    void fixtureProcesses() {
        QTemporaryDir dir;
        const QString proc = dir.filePath("proc"), data = dir.filePath("share");
        writeFile(data + "/applications/org.example.Editor.desktop",
                  "[Desktop Entry]\nType=Application\nName=Example Editor\nExec=editor\n");
        writeFile(data + "/applications/org.example.Helper.desktop",
                  "[Desktop Entry]\nType=Application\nName=Helper\nNoDisplay=true\nExec=helper\n");
        writeFile(data + "/applications/gone.desktop",
                  "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\nExec=gone\n");
        const QByteArray scope = "/user.slice/user-1000.slice/user@1000.service/app.slice/"
                                 "app-gnome-org.example.Editor-77.scope";
        fakeProcess(proc, 10, 1, "/user.slice/user-1000.slice/session-2.scope");
        fakeProcess(proc, 100, 10, scope);  // the editor's main process
        fakeProcess(proc, 101, 100, scope); // its child, same scope
        fakeProcess(proc, 200, 10, "/app.slice/app-org.example.Helper-5.scope");
        const QByteArray launched = QByteArrayList{"GIO_LAUNCHED_DESKTOP_FILE=" + data.toUtf8() +
                                                       "/applications/org.example.Editor.desktop",
                                                   "GIO_LAUNCHED_DESKTOP_FILE_PID=300", ""}
                                        .join('\0');
        fakeProcess(proc, 300, 10, "/x", launched);
        fakeProcess(proc, 301, 300, "/x", launched); // inherited by a child
        fakeProcess(proc, 400, 10, "/app.slice/app-gone-1.scope");
        fakeProcess(proc, 500, 10, "/app.slice/app-unknown.thing-1.scope");

        DesktopApplications apps(proc, {data});
        const AppRef editor = apps.applicationForProcess(100);
        QVERIFY(editor);
        QCOMPARE(editor->localizedName(), std::optional<QString>("Example Editor"));
        QCOMPARE(editor->bundleIdentifier(), std::optional<QString>("org.example.Editor"));
        QCOMPARE(editor->bundlePath(),
                 std::optional<QString>(data + "/applications/org.example.Editor.desktop"));
        QCOMPARE(editor->processIdentifier(), 100);
        QCOMPARE(editor->activationPolicy(), RunningApplication::ActivationPolicy::regular);
        QVERIFY(!apps.applicationForProcess(101)); // a child is not the application
        const AppRef helper = apps.applicationForProcess(200);
        QVERIFY(helper);
        QCOMPARE(helper->activationPolicy(), RunningApplication::ActivationPolicy::accessory);
        QVERIFY(apps.applicationForProcess(300));
        QVERIFY(!apps.applicationForProcess(301)); // inherited variables name the parent
        QVERIFY(!apps.applicationForProcess(400)); // hidden entry
        QVERIFY(!apps.applicationForProcess(500)); // no entry
        QVERIFY(!apps.applicationForProcess(10));
        QVERIFY(!apps.applicationForProcess(999)); // no such process
    }

    void recognition_data() {
        QTest::addColumn<RecordedProcesses>("processes");
        QTest::addColumn<RecordedWindows>("windows");
        QTest::addColumn<Expectations>("expected");
        // The panel leads no session: the desktop's session manager does.
        const RecordedProcess panel{10, 5, 10, 5, "xfce4-panel", {"xfce4-panel"}};
        const X11Windows::Window panelWindow{0x100001,      10,    "xfce4-panel",
                                             "Xfce4-panel", false, true};
        const RecordedProcess xterm{30, 1, 30, 30, "xterm", {"xterm"}};
        const RecordedProcess shell{31, 30, 31, 31, "bash", {"bash"}};
        const X11Windows::Window xtermWindow{0x300001, 30, "xterm", "XTerm", true};
        const auto launched = [](const QString& id, int pid) {
            return QByteArrayList{"GIO_LAUNCHED_DESKTOP_FILE=@share@/applications/" + id.toUtf8() +
                                      ".desktop",
                                  "GIO_LAUNCHED_DESKTOP_FILE_PID=" + QByteArray::number(pid)};
        };

        QTest::newRow("menu: launcher parent with the launch variables")
            << RecordedProcesses{panel,
                                 {20,
                                  10,
                                  10,
                                  10,
                                  "oosplash",
                                  {"oosplash", "--writer"},
                                  launched("libreoffice-writer", 20)},
                                 {21,
                                  20,
                                  10,
                                  10,
                                  "soffice.bin",
                                  {"soffice.bin", "--writer"},
                                  launched("libreoffice-writer", 20)},
                                 {22, 21, 10, 10, "helper", {"helper"}}}
            << RecordedWindows{panelWindow,
                               {0x200001, 21, "libreoffice", "libreoffice-writer", true}}
            << Expectations{
                   {20, "LibreOffice Writer", 20}, {21, {}, 20}, {22, {}, 20}, {10, {}, 0}};
        QTest::newRow("terminal: lowriter's oosplash above soffice.bin")
            << RecordedProcesses{xterm,
                                 shell,
                                 {32, 31, 32, 31, "oosplash", {"oosplash", "--writer", "r.odt"}},
                                 {33, 32, 32, 31, "soffice.bin", {"soffice.bin", "--writer"}}}
            << RecordedWindows{xtermWindow,
                               {0x200001, 33, "libreoffice", "libreoffice-writer", true}}
            << Expectations{
                   {32, "LibreOffice Writer", 32}, {33, {}, 32}, {31, {}, 30}, {30, "XTerm", 30}};
        QTest::newRow("terminal: Debian's lowriter script waits above oosplash, as seen")
            << RecordedProcesses{xterm,
                                 shell,
                                 {32,
                                  31,
                                  32,
                                  31,
                                  "lowriter",
                                  {"/bin/sh", "/usr/bin/lowriter", "r.odt"}},
                                 {33, 32, 32, 31, "oosplash", {"oosplash", "--writer", "r.odt"}},
                                 {34, 33, 32, 31, "soffice.bin", {"soffice.bin", "--writer"}}}
            << RecordedWindows{xtermWindow,
                               {0x200001, 34, "libreoffice", "libreoffice-writer", true}}
            << Expectations{
                   {32, "LibreOffice Writer", 32}, {33, {}, 32}, {34, {}, 32}, {31, {}, 30}};
        QTest::newRow("terminal: an editor in a shell's job, named by its window class")
            << RecordedProcesses{xterm, shell, {34, 31, 34, 31, "mousepad", {"mousepad", "a.txt"}}}
            << RecordedWindows{xtermWindow, {0x400001, 34, "mousepad", "Mousepad", true}}
            << Expectations{{34, "Mousepad", 34}, {31, {}, 30}};
        QTest::newRow("Xfce menu: no launch variables, no scope")
            << RecordedProcesses{panel, {40, 10, 10, 10, "mousepad", {"mousepad"}}}
            << RecordedWindows{panelWindow, {0x400001, 40, "mousepad", "Mousepad", true}}
            << Expectations{{40, "Mousepad", 40}, {10, {}, 0}};
        QTest::newRow("D-Bus activated, before its window: program and arguments")
            << RecordedProcesses{{50, 1, 50, 50, "dbus-daemon", {"dbus-daemon", "--session"}},
                                 {51, 50, 50, 50, "gedit", {"gedit", "--gapplication-service"}},
                                 {52, 51, 50, 50, "gedit", {"gedit", "--gapplication-service"}}}
            << RecordedWindows{}
            << Expectations{{51, "Text Editor", 51}, {52, {}, 51}, {50, {}, 0}};
        QTest::newRow("D-Bus activated, with its window: the id's last part")
            << RecordedProcesses{{50, 1, 50, 50, "dbus-daemon", {"dbus-daemon", "--session"}},
                                 {51, 50, 50, 50, "unknown", {"unknown"}}}
            << RecordedWindows{{0x500001, 51, "gedit", "Gedit", true}}
            << Expectations{{51, "Text Editor", 51}, {50, {}, 0}};
        QTest::newRow("Flatpak: the sandbox's application id")
            << RecordedProcesses{{60, 1, 60, 60, "bwrap", {"bwrap", "--args", "40"}},
                                 {61,
                                  60,
                                  61,
                                  61,
                                  "viewer",
                                  {"viewer"},
                                  {"FLATPAK_ID=org.example.Viewer"}},
                                 {62,
                                  61,
                                  61,
                                  61,
                                  "viewer",
                                  {"viewer", "--type=renderer"},
                                  {"FLATPAK_ID=org.example.Viewer"}}}
            << RecordedWindows{} << Expectations{{61, "Viewer", 61}, {62, {}, 61}, {60, {}, 0}};
        QTest::newRow("Snap: the scope names snap and app")
            << RecordedProcesses{{65,
                                  1,
                                  65,
                                  65,
                                  "viewer",
                                  {"viewer"},
                                  {},
                                  "/user.slice/user-1000.slice/user@1000.service/app.slice/"
                                  "snap.viewer.viewer-2d9c.scope"}}
            << RecordedWindows{} << Expectations{{65, "Snap Viewer", 65}};
        QTest::newRow("terminal programs and shells are plain programs")
            << RecordedProcesses{xterm,
                                 shell,
                                 {71, 31, 71, 31, "vim", {"vim", "notes.txt"}},
                                 {72, 31, 72, 31, "sh", {"sh", "-c", "bash"}}}
            << RecordedWindows{xtermWindow}
            << Expectations{{71, {}, 30}, {72, {}, 30}, {31, {}, 30}};
        QTest::newRow("windows without an entry: named by their class")
            << RecordedProcesses{{80, 1, 80, 80, "tool", {"tool"}}}
            << RecordedWindows{{0x800001, 80, "tool", "Tooly", true}}
            << Expectations{{80, "Tooly", 80}};
    }
    void recognition() {
        QFETCH(RecordedProcesses, processes);
        QFETCH(RecordedWindows, windows);
        QFETCH(Expectations, expected);
        QTemporaryDir dir;
        const QString proc = dir.filePath("proc"), data = dir.filePath("share"),
                      bin = dir.filePath("bin");
        for (const auto& [id, text] : recordedEntries)
            writeFile(data + "/applications/" + id + ".desktop",
                      QByteArray("[Desktop Entry]\nType=Application\n") + text);
        writeFile(data + "/applications/viewer_viewer.desktop",
                  "[Desktop Entry]\nType=Application\nName=Snap Viewer\nExec=viewer\n");
        for (const char* program :
             {"libreoffice", "lowriter", "oosplash", "soffice.bin", "mousepad", "gedit", "xterm",
              "vim", "sh", "bash", "viewer", "bwrap", "tool", "unknown", "helper", "xfce4-panel",
              "dbus-daemon"}) {
            writeFile(bin + "/" + program, "");
            QFile::setPermissions(bin + "/" + program, QFile::ReadOwner | QFile::ExeOwner);
        }
        ProcessTable table;
        for (RecordedProcess p : processes) {
            for (QByteArray& variable : p.environment)
                variable.replace("@share@", data.toUtf8());
            recordProcess(proc, bin, p);
            table.insert(p.pid, {p.ppid, 0, p.arguments.join(u' ')});
        }
        const ScopedVariable path("PATH", bin.toUtf8());
        DesktopApplications apps(proc, {data}, [windows] { return windows; });
        for (const Expected& e : expected) {
            const AppRef app = apps.applicationForProcess(e.pid);
            QVERIFY2(bool(app) == !e.application.isEmpty(), qPrintable(QString::number(e.pid)));
            if (app) {
                QCOMPARE(app->localizedName().value_or(QString()), e.application);
                QCOMPARE(app->processIdentifier(), e.pid);
            }
            const AppRef owner = owningApp(e.pid, table, apps);
            QCOMPARE(owner ? owner->processIdentifier() : 0, e.owner);
        }
    }

    // The desktop's record of recent documents, as GLib writes it: which running program used
    // which document of the drive since it started. The processes are only looked for when some
    // document is on the drive.
    void recentDocuments_data() {
        QTest::addColumn<QString>("mountPoint");
        QTest::addColumn<QString>("mousepadStarted");
        QTest::addColumn<QString>("geditStarted");
        QTest::addColumn<QStringList>("mousepad"); // documents of the drive it used since
        QTest::addColumn<QStringList>("gedit");
        QTest::addColumn<int>("scans"); // how often the running programs were asked for
        QTest::newRow("used since they started")
            << "/media/u/drive"
            << "2026-12-17T10:00:00Z"
            << "2026-12-17T10:00:00Z" << QStringList{"/media/u/drive/a.txt"}
            << QStringList{"/media/u/drive/b c.txt"} << 1;
        QTest::newRow("the mount point with a slash")
            << "/media/u/drive/"
            << "2026-12-17T10:00:00Z"
            << "2026-12-17T10:00:00Z" << QStringList{"/media/u/drive/a.txt"}
            << QStringList{"/media/u/drive/b c.txt"} << 1;
        QTest::newRow("later instances: the uses were before them")
            << "/media/u/drive"
            << "2026-12-17T10:30:00Z"
            << "2026-12-17T10:30:00Z" << QStringList{} << QStringList{} << 1;
        QTest::newRow("used the moment it started, and just before")
            << "/media/u/drive"
            << "2026-12-17T10:00:05.100Z"
            << "2026-12-17T10:00:10.001Z" << QStringList{"/media/u/drive/a.txt"} << QStringList{}
            << 1;
        QTest::newRow("a drive whose name begins like another's")
            << "/media/u/drive2"
            << "2026-12-17T10:00:00Z"
            << "2026-12-17T10:00:00Z" << QStringList{"/media/u/drive2/other.txt"} << QStringList{}
            << 1;
        QTest::newRow("nothing on this drive: no process is looked at")
            << "/media/u/elsewhere"
            << "2026-12-17T10:00:00Z"
            << "2026-12-17T10:00:00Z" << QStringList{} << QStringList{} << 0;
        QTest::newRow("no mount point: no process is looked at")
            << ""
            << "2026-12-17T10:00:00Z"
            << "2026-12-17T10:00:00Z" << QStringList{} << QStringList{} << 0;
    }
    void recentDocuments() {
        QFETCH(QString, mountPoint);
        QFETCH(QString, mousepadStarted);
        QFETCH(QString, geditStarted);
        QFETCH(QStringList, mousepad);
        QFETCH(QStringList, gedit);
        QFETCH(int, scans);
        QFile fixture(qEnvironmentVariable("TARNWICK_SOURCE_DIR") +
                      "/tests/fixtures/recent/recently-used.xbel");
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        const QByteArray xbel = fixture.readAll();
        const QList<RecentDocuments::Use> uses = RecentDocuments::parse(xbel);
        QCOMPARE(uses.size(), 5); // the web page is no local document
        QCOMPARE(uses[1].path, "/media/u/drive/b c.txt");
        QCOMPARE(uses[2].program, "gedit");
        const auto at = [](const QString& text) {
            return QDateTime::fromString(text, Qt::ISODateWithMs);
        };
        int asked = 0;
        const auto running = [&] {
            ++asked;
            return QList<RecentDocuments::Running>{{10, "mousepad", at(mousepadStarted)},
                                                   {20, "gedit", at(geditStarted)},
                                                   {30, "mpv", at("2026-12-17T09:00:00Z")}};
        };
        QHash<int, QStringList> expected;
        if (!mousepad.isEmpty()) expected.insert(10, mousepad);
        if (!gedit.isEmpty()) expected.insert(20, gedit);
        QCOMPARE(RecentDocuments::openedSinceStart(uses, running, mountPoint), expected);
        QCOMPARE(asked, scans);
    }

    // KDE's record: a link per document, its time the file's. Each row is one link in the folder.
    void kdeRecentDocuments_data() {
        QTest::addColumn<QByteArray>("link");
        QTest::addColumn<QString>("path"); // the document it records, or empty for none
        QTest::addColumn<QString>("program");
        const QByteArray head = "[Desktop Entry]\nIcon=text-plain\nName=a.txt\nType=Link\n";
        QTest::newRow("a document on a drive")
            << head + "URL[$e]=file:///media/u/drive/a.txt\nX-KDE-LastOpenedWith=org.kde.kate\n"
            << "/media/u/drive/a.txt"
            << "kate";
        QTest::newRow("a name with a space, written as KDE shows it")
            << head + "URL[$e]=file:///media/u/drive/b c.txt\nX-KDE-LastOpenedWith=okular\n"
            << "/media/u/drive/b c.txt"
            << "okular";
        QTest::newRow("in the home folder, written with $HOME")
            << head + "URL[$e]=file:$HOME/notes.txt\nX-KDE-LastOpenedWith=org.kde.kate\n"
            << QDir::homePath() + "/notes.txt"
            << "kate";
        QTest::newRow("a plain URL key")
            << head + "URL=file:///media/u/drive/c.txt\nX-KDE-LastOpenedWith=org.kde.kwrite\n"
            << "/media/u/drive/c.txt"
            << "kwrite";
        QTest::newRow("a web page is no local document")
            << head + "URL[$e]=https://example.org/\nX-KDE-LastOpenedWith=org.kde.kate\n"
            << ""
            << "";
        QTest::newRow("no application named") << head + "URL[$e]=file:///media/u/drive/a.txt\n"
                                              << ""
                                              << "";
        QTest::newRow("not a link")
            << QByteArray("[Desktop Entry]\nType=Application\nURL=file:///media/u/drive/a.txt\n"
                          "X-KDE-LastOpenedWith=org.kde.kate\n")
            << ""
            << "";
    }
    void kdeRecentDocuments() {
        QFETCH(QByteArray, link);
        QFETCH(QString, path);
        QFETCH(QString, program);
        QTemporaryDir dir;
        writeFile(dir.filePath("links/a.txt.desktop"), link);
        writeFile(dir.filePath("links/notes.txt"), "not a link"); // only .desktop files count
        const QDateTime when = QDateTime::fromString("2026-12-17T10:00:05Z", Qt::ISODate);
        QFile file(dir.filePath("links/a.txt.desktop"));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
        file.close();
        const auto programOf = [](const QString& id) {
            return id == "org.kde.kate" ? QString("kate") : id.section('.', -1);
        };
        const QList<RecentDocuments::Use> uses =
            KdeRecentDocuments::read(dir.filePath("links"), programOf);
        if (path.isEmpty()) {
            QCOMPARE(uses, QList<RecentDocuments::Use>{});
            return;
        }
        QCOMPARE(uses, (QList<RecentDocuments::Use>{{path, program, when}}));
    }

    // Both records end to end, against a recorded process tree: each running application with the
    // documents of the drive it opened since it started; a KDE link's application is known by its
    // entry's program.
    void recentWorkOnTheDrive_data() {
        QTest::addColumn<QString>("mountPoint");
        QTest::addColumn<QStringList>("mousepad"); // empty: not listed
        QTest::addColumn<QStringList>("kate");
        QTest::newRow("both records") << "/media/u/drive" << QStringList{"/media/u/drive/a.txt"}
                                      << QStringList{"/media/u/drive/k.txt"};
        QTest::newRow("another drive") << "/media/u/other" << QStringList{} << QStringList{};
    }
    void recentWorkOnTheDrive() {
        QFETCH(QString, mountPoint);
        QFETCH(QStringList, mousepad);
        QFETCH(QStringList, kate);
        QTemporaryDir dir;
        const QString proc = dir.filePath("proc"), data = dir.filePath("share"),
                      bin = dir.filePath("bin");
        writeFile(data + "/applications/org.xfce.mousepad.desktop",
                  "[Desktop Entry]\nType=Application\nName=Mousepad\nExec=mousepad %U\n");
        writeFile(data + "/applications/org.kde.kate.desktop",
                  "[Desktop Entry]\nType=Application\nName=Kate\nExec=kate -b %U\n");
        // Booted at 10:00:00; both started at 10:00:02 (200 ticks of 1/100 s).
        const qint64 boot =
            QDateTime::fromString("2026-12-17T10:00:00Z", Qt::ISODate).toSecsSinceEpoch();
        writeFile(proc + "/stat", "cpu 0 0 0 0\nbtime " + QByteArray::number(boot) + "\n");
        const quint64 started = 2 * quint64(sysconf(_SC_CLK_TCK));
        const auto launched = [&data](const QByteArray& id, int pid) {
            return QByteArrayList{"GIO_LAUNCHED_DESKTOP_FILE=" + data.toUtf8() + "/applications/" +
                                      id + ".desktop",
                                  "GIO_LAUNCHED_DESKTOP_FILE_PID=" + QByteArray::number(pid)};
        };
        for (const char* program : {"mousepad", "kate"})
            writeFile(bin + "/" + program, "");
        recordProcess(proc, bin,
                      {100,
                       1,
                       100,
                       100,
                       "mousepad",
                       {"mousepad"},
                       launched("org.xfce.mousepad", 100),
                       "/user.slice",
                       started});
        recordProcess(proc, bin,
                      {200,
                       1,
                       200,
                       200,
                       "kate",
                       {"kate", "-b"},
                       launched("org.kde.kate", 200),
                       "/user.slice",
                       started});
        writeFile(dir.filePath("recently-used.xbel"),
                  "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\" xmlns:bookmark="
                  "\"http://www.freedesktop.org/standards/desktop-bookmarks\">\n"
                  "<bookmark href=\"file:///media/u/drive/a.txt\"><info><metadata owner="
                  "\"http://freedesktop.org\"><bookmark:applications><bookmark:application "
                  "name=\"Mousepad\" exec=\"&apos;mousepad %u&apos;\" "
                  "modified=\"2026-12-17T10:00:05Z\" count=\"1\"/></bookmark:applications>"
                  "</metadata></info></bookmark>\n</xbel>\n");
        const QString link = dir.filePath("RecentDocuments/k.txt.desktop");
        writeFile(link, "[Desktop Entry]\nType=Link\nURL[$e]=file:///media/u/drive/k.txt\n"
                        "X-KDE-LastOpenedWith=org.kde.kate\n");
        QFile file(link);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::fromSecsSinceEpoch(boot + 5),
                                 QFileDevice::FileModificationTime));
        file.close();

        DesktopApplications apps(proc, {data}, [] { return QList<X11Windows::Window>{}; });
        apps.recentDocumentsFile = dir.filePath("recently-used.xbel");
        apps.recentDocumentLinks = dir.filePath("RecentDocuments");
        QList<RecentWork> work = apps.recentWorkOn(mountPoint);
        QStringList names;
        for (const RecentWork& w : work)
            names << w.app->localizedName().value_or("?") + ": " + w.documents.join(", ");
        QStringList expected;
        if (!mousepad.isEmpty()) expected << "Mousepad: " + mousepad.join(", ");
        if (!kate.isEmpty()) expected << "Kate: " + kate.join(", ");
        QCOMPARE(names, expected);
    }

    void realApplicationQuitsAndReopens() {
        QTemporaryDir dir;
        const QString data = dir.filePath("share");
        const QString entryPath = data + "/applications/org.tarnwick.TestHolder.desktop";
        writeFile(entryPath, "[Desktop Entry]\nType=Application\nName=Test Holder\n"
                             "Exec=/bin/sleep 300 %F\n");
        DesktopApplications apps("/proc", {data});

        bool result = false, done = false;
        auto task = open(apps, entryPath, result, done);
        QTRY_VERIFY(done);
        QVERIFY(result);
        QTRY_COMPARE(processesLaunchedFrom(entryPath).size(), 1);
        const int pid = processesLaunchedFrom(entryPath).first();

        const AppRef app = apps.applicationForProcess(pid);
        QVERIFY(app);
        QCOMPARE(app->localizedName(), std::optional<QString>("Test Holder"));
        QCOMPARE(app->bundlePath(), std::optional<QString>(entryPath));
        QVERIFY(!app->isTerminated());
        // Without windows or a quit action it cannot be asked, and no signal is sent instead.
        QVERIFY(!QCoro::waitFor(app->quitsPolitely()));
        app->terminate();
        QTest::qWait(300);
        QVERIFY(!app->isTerminated());
        ::kill(pid, SIGTERM);
        QTRY_VERIFY(app->isTerminated());
        QVERIFY(app->isTerminated()); // and stays so

        done = false;
        auto again = open(apps, app->bundlePath().value(), result, done);
        QTRY_VERIFY(done);
        QVERIFY(result);
        QTRY_COMPARE(processesLaunchedFrom(entryPath).size(), 1);
        const int reopened = processesLaunchedFrom(entryPath).first();
        QVERIFY(reopened != pid);
        QVERIFY(apps.applicationForProcess(reopened));
        ::kill(reopened, SIGKILL);
    }

    void execLines_data() {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QList<QStringList>>("starts");
        QTest::addColumn<QString>("error");
        const QStringList two{"/m/a b.txt", "/m/c.txt"};
        const auto misplaced = [](const char* code) {
            return Strings::format("reason.execMisplacedCode", code);
        };
        QTest::newRow("plain") << "/bin/ed --new" << two << "i"
                               << QList<QStringList>{{"/bin/ed", "--new"}} << QString();
        QTest::newRow("quoting undone")
            << "\"/opt/my apps/ed\" \"a \\\"b\\\" \\$c \\\\d \\`e\" 'f'" << QStringList{} << "i"
            << QList<QStringList>{{"/opt/my apps/ed", "a \"b\" $c \\d `e", "'f'"}} << QString();
        QTest::newRow("an empty quoted argument stays")
            << "app \"\" x" << QStringList{} << "i" << QList<QStringList>{{"app", "", "x"}}
            << QString();
        QTest::newRow("%F gives every file to one start")
            << "viewer %F" << two << "i" << QList<QStringList>{{"viewer", "/m/a b.txt", "/m/c.txt"}}
            << QString();
        QTest::newRow("%U gives paths")
            << "viewer --x %U" << two << "i"
            << QList<QStringList>{{"viewer", "--x", "/m/a b.txt", "/m/c.txt"}} << QString();
        QTest::newRow("%F without files is left out")
            << "viewer %F --y" << QStringList{} << "i" << QList<QStringList>{{"viewer", "--y"}}
            << QString();
        QTest::newRow("%f starts once per file")
            << "player --play %f" << two << "i"
            << QList<QStringList>{{"player", "--play", "/m/a b.txt"},
                                  {"player", "--play", "/m/c.txt"}}
            << QString();
        QTest::newRow("%f inside an argument")
            << "player --file=%f" << QStringList{"/m/a"} << "i"
            << QList<QStringList>{{"player", "--file=/m/a"}} << QString();
        QTest::newRow("%f without files")
            << "player %f" << QStringList{} << "i" << QList<QStringList>{{"player"}} << QString();
        QTest::newRow("%u starts once per file")
            << "browser %u" << two << "i"
            << QList<QStringList>{{"browser", "/m/a b.txt"}, {"browser", "/m/c.txt"}} << QString();
        QTest::newRow("%i, %c and %k")
            << "app %i --name=%c --from %k" << QStringList{} << "app-icon"
            << QList<QStringList>{{"app", "--icon", "app-icon", "--name=My App", "--from",
                                   "/e/app.desktop"}}
            << QString();
        QTest::newRow("%i without an icon") << "app %i --z" << QStringList{} << ""
                                            << QList<QStringList>{{"app", "--z"}} << QString();
        QTest::newRow("%% is a percent sign")
            << "app 100%% \"50%%\"" << QStringList{} << "i"
            << QList<QStringList>{{"app", "100%", "50%"}} << QString();
        QTest::newRow("deprecated codes are removed")
            << "app %d %D %n %N %v %m x%dy" << two << "i" << QList<QStringList>{{"app", "xy"}}
            << QString();
        QTest::newRow("%F inside an argument")
            << "app --files=%F" << two << "i" << QList<QStringList>{} << misplaced("%F");
        QTest::newRow("%U inside an argument")
            << "app x%U" << two << "i" << QList<QStringList>{} << misplaced("%U");
        QTest::newRow("%i inside an argument")
            << "app --i%i" << two << "i" << QList<QStringList>{} << misplaced("%i");
        QTest::newRow("a file code in quotes")
            << "sh -c \"open %f\"" << two << "i" << QList<QStringList>{} << misplaced("%f");
        QTest::newRow("%c in quotes")
            << "app \"--title=%c\"" << two << "i" << QList<QStringList>{} << misplaced("%c");
        QTest::newRow("two file codes")
            << "app %f %F" << two << "i" << QList<QStringList>{} << misplaced("%F");
        QTest::newRow("an unknown code") << "app %x" << two << "i" << QList<QStringList>{}
                                         << Strings::format("reason.execUnknownCode", "%x");
        QTest::newRow("a percent sign at the end")
            << "app 50%" << two << "i" << QList<QStringList>{}
            << Strings::format("reason.execUnknownCode", "%");
        QTest::newRow("a quote left open") << "\"app --x" << two << "i" << QList<QStringList>{}
                                           << Strings::text("reason.execQuote");
        QTest::newRow("nothing to start")
            << "  " << two << "i" << QList<QStringList>{} << Strings::text("reason.execEmpty");
        QTest::newRow("a program that is only a code")
            << "%f" << QStringList{} << "i" << QList<QStringList>{}
            << Strings::text("reason.execEmpty");
    }
    void execLines() {
        QFETCH(QString, exec);
        QFETCH(QStringList, files);
        QFETCH(QString, icon);
        QFETCH(QList<QStringList>, starts);
        QFETCH(QString, error);
        const ExecLine::Commands commands =
            ExecLine::expand(exec, {files, "My App", icon, "/e/app.desktop"});
        QCOMPARE(commands.starts, starts);
        QCOMPARE(commands.error, error);
    }

    void terminalChoice_data() {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("terminalVariable");
        QTest::addColumn<QStringList>("prefix");
        QTest::newRow("Debian's alternative first")
            << QStringList{"xterm", "kitty", "x-terminal-emulator"} << "kitty"
            << QStringList{"/usr/bin/x-terminal-emulator", "-e"};
        QTest::newRow("then $TERMINAL")
            << QStringList{"xterm", "kitty"} << "kitty" << QStringList{"/usr/bin/kitty", "-e"};
        QTest::newRow("$TERMINAL not installed")
            << QStringList{"xterm"} << "kitty" << QStringList{"/usr/bin/xterm", "-e"};
        QTest::newRow("GNOME's") << QStringList{"xterm", "gnome-terminal"} << ""
                                 << QStringList{"/usr/bin/gnome-terminal", "--"};
        QTest::newRow("KDE's") << QStringList{"xterm", "konsole"} << ""
                               << QStringList{"/usr/bin/konsole", "-e"};
        QTest::newRow("Xfce's") << QStringList{"xterm", "xfce4-terminal"} << ""
                                << QStringList{"/usr/bin/xfce4-terminal", "-x"};
        QTest::newRow("none") << QStringList{} << "" << QStringList{};
    }
    void terminalChoice() {
        QFETCH(QStringList, installed);
        QFETCH(QString, terminalVariable);
        QFETCH(QStringList, prefix);
        const auto find = [&installed](const QString& name) {
            return installed.contains(name) ? "/usr/bin/" + name : QString();
        };
        QCOMPARE(Terminal::prefix(find, terminalVariable), prefix);
    }

    // Real entries and the recording helper: what each program really got, and from which
    // entry. The first entry is the one opened; $HELPER is the helper, $OTHER a copy of it (a
    // program of its own); in the starts, @ is the drive's folder.
    void opensWithDocuments_data() {
        QTest::addColumn<QStringList>("entries"); // "Name|lines", \n between lines
        QTest::addColumn<QStringList>("starts");  // "Entry argument…", in any order
        const auto entry = [](const char* name, const QString& lines) {
            return QString(name) + "|" + lines;
        };
        QTest::newRow("%F: every document in one start, one not of its types too")
            << QStringList{entry("Docs", "MimeType=text/plain;\nExec=$HELPER --open %F")}
            << QStringList{"Docs --open @a.txt @song.png @b.xml"};
        QTest::newRow("%f: one start per document")
            << QStringList{entry("Docs", "MimeType=text/plain;\nExec=$HELPER %f")}
            << QStringList{"Docs @a.txt", "Docs @b.xml", "Docs @song.png"};
        QTest::newRow("%u: one start per document")
            << QStringList{entry("Docs", "MimeType=text/plain;\nExec=$HELPER --url %u")}
            << QStringList{"Docs --url @a.txt", "Docs --url @b.xml", "Docs --url @song.png"};
        QTest::newRow("no types declared: any file")
            << QStringList{entry("Docs", "Exec=$HELPER %U")}
            << QStringList{"Docs @a.txt @song.png @b.xml"};
        QTest::newRow("no file code: no files")
            << QStringList{entry("Docs", "MimeType=text/plain;\nExec=$HELPER --plain")}
            << QStringList{"Docs --plain"};
        QTest::newRow("another entry of its program takes what its own does not")
            << QStringList{entry("Docs", "MimeType=text/plain;\nExec=$HELPER --docs %U"),
                           entry("Pics", "MimeType=image/png;\nExec=$HELPER --pics %U")}
            << QStringList{"Docs --docs @a.txt @b.xml", "Pics --pics @song.png"};
        QTest::newRow("the other entry takes %f: one start per document it takes")
            << QStringList{entry("Docs", "MimeType=text/plain;\nExec=$HELPER --docs %F"),
                           entry("Pics", "MimeType=image/*;text/x-log;\nExec=$HELPER %f")}
            << QStringList{"Docs --docs @a.txt @b.xml", "Pics @song.png"};
        QTest::newRow("a document its own entry takes stays with it")
            << QStringList{entry("Docs", "MimeType=text/plain;image/png;\nExec=$HELPER --docs %F"),
                           entry("Pics", "MimeType=image/png;\nExec=$HELPER --pics %F")}
            << QStringList{"Docs --docs @a.txt @song.png @b.xml"};
        QTest::newRow("none of its own documents: only the other entry starts")
            << QStringList{entry("Docs", "MimeType=application/pdf;\nExec=$HELPER --docs %F"),
                           entry("Text", "MimeType=text/plain;image/png;\nExec=$HELPER --text %F")}
            << QStringList{"Text --text @a.txt @song.png @b.xml"};
        QTest::newRow("an entry that names the type before one that takes it as a kind of text")
            << QStringList{entry("Docs", "MimeType=text/plain;\nExec=$HELPER --docs %U"),
                           entry("Xml", "MimeType=application/xml;\nExec=$HELPER --xml %U")}
            << QStringList{"Docs --docs @a.txt @song.png", "Xml --xml @b.xml"};
        QTest::newRow("an entry that names the type before its own wildcard")
            << QStringList{entry("Docs", "MimeType=text/plain;image/*;\nExec=$HELPER --docs %U"),
                           entry("Pics", "MimeType=image/png;\nExec=$HELPER --pics %U")}
            << QStringList{"Docs --docs @a.txt @b.xml", "Pics --pics @song.png"};
        QTest::newRow("the same window class, another program")
            << QStringList{entry("Docs", "StartupWMClass=suite\nMimeType=text/plain;\n"
                                         "Exec=$HELPER --docs %F"),
                           entry("Pics", "StartupWMClass=Suite\nMimeType=image/png;\n"
                                         "Exec=$OTHER --pics %F")}
            << QStringList{"Docs --docs @a.txt @b.xml", "Pics --pics @song.png"};
        QTest::newRow("another program is another application")
            << QStringList{entry("Docs", "MimeType=text/plain;\nExec=$HELPER --docs %F"),
                           entry("Pics", "MimeType=image/png;\nExec=$OTHER --pics %F")}
            << QStringList{"Docs --docs @a.txt @song.png @b.xml"};
        QTest::newRow("the same interpreter with another script is another application")
            << QStringList{entry("Docs", "MimeType=text/plain;\nExec=$HELPER docs.py %F"),
                           entry("Pics", "MimeType=image/png;\nExec=$HELPER pics.py %F")}
            << QStringList{"Docs docs.py @a.txt @song.png @b.xml"};
        QTest::newRow("an entry that takes no files takes no documents")
            << QStringList{entry("Docs", "MimeType=text/plain;\nExec=$HELPER --docs %F"),
                           entry("Pics", "MimeType=image/png;\nExec=$HELPER --pics")}
            << QStringList{"Docs --docs @a.txt @song.png @b.xml"};
        QTest::newRow("an entry shown in menus before one kept out of them")
            << QStringList{entry("Docs", "MimeType=text/plain;\nExec=$HELPER --docs %F"),
                           entry("Filter", "NoDisplay=true\nMimeType=image/png;\n"
                                           "Exec=$HELPER --filter %F"),
                           entry("Pics", "MimeType=image/png;\nExec=$HELPER --pics %F")}
            << QStringList{"Docs --docs @a.txt @b.xml", "Pics --pics @song.png"};
        QTest::newRow("a hidden entry is none")
            << QStringList{entry("Docs", "MimeType=text/plain;\nExec=$HELPER --docs %F"),
                           entry("Pics", "Hidden=true\nMimeType=image/png;\nExec=$HELPER %F")}
            << QStringList{"Docs --docs @a.txt @song.png @b.xml"};
    }
    void opensWithDocuments() {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, starts);
        QTemporaryDir dir;
        const QString records = dir.filePath("records"), drive = dir.filePath("drive");
        QDir().mkpath(records);
        QDir().mkpath(drive + "/folder.txt");
        writeFile(drive + "/a.txt", "a");
        writeFile(drive + "/b.xml", "<?xml version=\"1.0\"?><b/>\n"); // a kind of text/plain
        writeFile(drive + "/song.png", QByteArray::fromHex("89504e470d0a1a0a"));
        const QString other = dir.filePath("other-program");
        QVERIFY(QFile::copy(recordArgsHelper(), other));
        QStringList paths;
        for (const QString& e : entries) {
            const QString name = e.section(u'|', 0, 0);
            QString lines = e.section(u'|', 1);
            lines.replace("$HELPER", recordArgsHelper()).replace("$OTHER", other);
            paths << dir.filePath("share/applications/org.tarnwick." + name + ".desktop");
            writeFile(
                paths.last(),
                ("[Desktop Entry]\nType=Application\nName=" + name + "\n" + lines + "\n").toUtf8());
        }
        const ScopedVariable record("TARNWICK_RECORD_ARGS", records.toUtf8());
        DesktopApplications apps("/proc", {dir.filePath("share")});
        const QStringList files{drive + "/a.txt", drive + "/missing.txt", drive + "/folder.txt",
                                drive + "/song.png", drive + "/b.xml"};

        const OpenOutcome outcome = openNow(apps, paths.first(), files);
        QCOMPARE(outcome.failure, QString());
        QVERIFY(outcome.missed.isEmpty());
        const auto seen = [&records, &drive] {
            QStringList described;
            for (const RecordedStart& start : recordedStarts(records)) {
                QStringList words{QFileInfo(start.entry).completeBaseName().section(u'.', -1)};
                words += start.argv.mid(1);
                described << words.join(u' ').replace(drive + "/", "@");
            }
            described.sort();
            return described;
        };
        starts.sort();
        QTRY_COMPARE(seen(), starts);
        for (const RecordedStart& start : recordedStarts(records)) {
            QCOMPARE(start.pidVariable, QString::number(start.pid)); // it knows its own pid
            QVERIFY2(paths.contains(start.entry), qPrintable(start.entry));
            QCOMPARE(QFileInfo(start.argv.first()).fileName(),
                     start.entry.contains("Pics") && entries.join(u'\n').contains("$OTHER")
                         ? "other-program"
                         : "record_args");
        }
    }

    // Starts of one application that fail while others run: each names the documents it was
    // to open; when none runs, the first failure is the application's.
    void someStartsFail_data() {
        QTest::addColumn<QString>("docs");    // the opened entry's Exec; $HELPER the helper
        QTest::addColumn<QString>("pics");    // the other entry's, in the same window class
        QTest::addColumn<QStringList>("ran"); // the entries that started
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("missed"); // "opener|document,…|reason"
        const QString gone = Strings::format("reason.programMissing", "/nonexistent/tarnwick-gone");
        const QString folder =
            Strings::format("reason.folderMissing", "/nonexistent/folder", qt_error_string(ENOENT));
        QTest::newRow("the other entry's program is gone")
            << "Exec=$HELPER --docs %F"
            << "Exec=/nonexistent/tarnwick-gone %F" << QStringList{"Docs"} << QString()
            << QStringList{"Pics|song.png,shot.png|" + gone};
        QTest::newRow("one start per document, each failing, named together")
            << "Exec=$HELPER --docs %F"
            << "Path=/nonexistent/folder\nExec=$HELPER %f" << QStringList{"Docs"} << QString()
            << QStringList{"Pics|song.png,shot.png|" + folder};
        QTest::newRow("its own entry fails, the other starts")
            << "Exec=/nonexistent/tarnwick-gone %F"
            << "Exec=$HELPER --pics %F" << QStringList{"Pics"} << QString()
            << QStringList{"Docs|a.txt|" + gone};
        QTest::newRow("nothing starts")
            << "Exec=/nonexistent/tarnwick-gone %F"
            << "Path=/nonexistent/folder\nExec=$HELPER %F" << QStringList{} << gone
            << QStringList{"Pics|song.png,shot.png|" + folder};
        QTest::newRow("nothing starts, for one reason: each entry is still named")
            << "Exec=/nonexistent/tarnwick-gone %F"
            << "Exec=/nonexistent/tarnwick-gone %f" << QStringList{} << gone
            << QStringList{"Pics|song.png,shot.png|" + gone};
    }
    void someStartsFail() {
        QFETCH(QString, docs);
        QFETCH(QString, pics);
        QFETCH(QStringList, ran);
        QFETCH(QString, failure);
        QFETCH(QStringList, missed);
        QTemporaryDir dir;
        const QString records = dir.filePath("records"), drive = dir.filePath("drive");
        QDir().mkpath(records);
        for (const char* name : {"a.txt", "song.png", "shot.png"})
            writeFile(drive + "/" + name, QByteArray(name));
        const QMap<QString, QString> lines{{"Docs", "MimeType=text/plain;\n" + docs},
                                           {"Pics", "MimeType=image/png;\n" + pics}};
        for (auto it = lines.begin(); it != lines.end(); ++it)
            writeFile(dir.filePath("share/applications/org.tarnwick." + it.key() + ".desktop"),
                      ("[Desktop Entry]\nType=Application\nName=" + it.key() +
                       "\nStartupWMClass=suite\n" +
                       QString(it.value()).replace("$HELPER", recordArgsHelper()) + "\n")
                          .toUtf8());
        const ScopedVariable record("TARNWICK_RECORD_ARGS", records.toUtf8());
        DesktopApplications apps("/proc", {dir.filePath("share")});

        const OpenOutcome outcome =
            openNow(apps, dir.filePath("share/applications/org.tarnwick.Docs.desktop"),
                    {drive + "/a.txt", drive + "/song.png", drive + "/shot.png"});
        QCOMPARE(outcome.failure, failure);
        QStringList named;
        for (const MissedDocuments& m : outcome.missed) {
            QStringList documents;
            for (const QString& path : m.documents)
                documents << QFileInfo(path).fileName();
            named << m.opener + "|" + documents.join(u',') + "|" + m.failure;
        }
        QCOMPARE(named, missed);
        const auto started = [&records] {
            QStringList entries;
            for (const RecordedStart& start : recordedStarts(records))
                entries << QFileInfo(start.entry).completeBaseName().section(u'.', -1);
            entries.removeDuplicates();
            return entries;
        };
        QTRY_COMPARE(started(), ran);
        QTest::qWait(100);
        QCOMPARE(started(), ran);
    }

    void terminalEntries_data() {
        QTest::addColumn<QString>("onPath");     // a fake terminal found by name
        QTest::addColumn<QString>("byVariable"); // a fake terminal named by $TERMINAL
        QTest::addColumn<QString>("started");    // which of them ran, or none
        QTest::newRow("x-terminal-emulator") << "x-terminal-emulator"
                                             << ""
                                             << "x-terminal-emulator";
        QTest::newRow("$TERMINAL") << ""
                                   << "my-terminal"
                                   << "my-terminal";
        QTest::newRow("$TERMINAL by name") << "my-terminal"
                                           << "my-terminal"
                                           << "my-terminal";
        QTest::newRow("no terminal") << ""
                                     << ""
                                     << "";
    }
    void terminalEntries() {
        QFETCH(QString, onPath);
        QFETCH(QString, byVariable);
        QFETCH(QString, started);
        QTemporaryDir dir;
        const QString records = dir.filePath("records"), bin = dir.filePath("bin");
        QDir().mkpath(records);
        QDir().mkpath(bin);
        if (!onPath.isEmpty()) fakeProgram(bin, onPath);
        const QString variable = byVariable.isEmpty() ? QString()
                                 : onPath == byVariable
                                     ? byVariable
                                     : fakeProgram(dir.filePath("elsewhere"), byVariable);
        const QString entry = dir.filePath("share/applications/org.tarnwick.Tui.desktop");
        writeFile(entry, ("[Desktop Entry]\nType=Application\nName=Tui\nTerminal=true\nExec=" +
                          recordArgsHelper() + " --inside %F\n")
                             .toUtf8());
        writeFile(dir.filePath("notes.txt"), "n");
        const ScopedVariable record("TARNWICK_RECORD_ARGS", records.toUtf8());
        // Only the fakes can be found: whatever terminal this machine has stays out of it.
        const ScopedVariable path("PATH", bin.toUtf8());
        const ScopedVariable terminal("TERMINAL",
                                      variable.isEmpty() ? QByteArray() : variable.toUtf8());
        DesktopApplications apps("/proc", {dir.filePath("share")});

        const OpenOutcome outcome = openNow(apps, entry, {dir.filePath("notes.txt")});
        if (started.isEmpty()) {
            QCOMPARE(outcome.failure, Strings::text("reason.noTerminal"));
            QTest::qWait(100);
            QVERIFY(recordedStarts(records).isEmpty());
            return;
        }
        QCOMPARE(outcome.failure, QString());
        QTRY_COMPARE(recordedStarts(records).size(), 1);
        const QString terminalPath =
            onPath == started ? bin + "/" + started : dir.filePath("elsewhere/" + started);
        QCOMPARE(recordedStarts(records).first().argv,
                 (QStringList{terminalPath, "-e", recordArgsHelper(), "--inside",
                              dir.filePath("notes.txt")}));
    }

    void startsThatFail_data() {
        QTest::addColumn<QString>("lines"); // of the entry, after its name; @ is the folder
        QTest::addColumn<QString>("failure");
        QTest::newRow("program gone")
            << "Exec=/nonexistent/tarnwick-gone --x"
            << Strings::format("reason.programMissing", "/nonexistent/tarnwick-gone");
        QTest::newRow("program not on PATH")
            << "Exec=tarnwick-no-such-program"
            << Strings::format("reason.programMissing", "tarnwick-no-such-program");
        QTest::newRow("program not executable")
            << "Exec=@/plain.txt" << Strings::format("reason.programDenied", "@/plain.txt");
        QTest::newRow("working folder gone")
            << "Path=/nonexistent/folder\nExec=" + recordArgsHelper()
            << Strings::format("reason.folderMissing", "/nonexistent/folder",
                               qt_error_string(ENOENT));
        QTest::newRow("invalid command line") << "Exec=" + recordArgsHelper() + " --files=%F"
                                              << Strings::format("reason.execMisplacedCode", "%F");
    }
    void startsThatFail() {
        QFETCH(QString, lines);
        QFETCH(QString, failure);
        QTemporaryDir dir;
        const QString records = dir.filePath("records");
        QDir().mkpath(records);
        writeFile(dir.filePath("plain.txt"), "not a program");
        const QString entry = dir.filePath("share/applications/org.tarnwick.Broken.desktop");
        writeFile(entry, ("[Desktop Entry]\nType=Application\nName=Broken\n" +
                          QString(lines).replace("@", dir.path()) + "\n")
                             .toUtf8());
        const ScopedVariable record("TARNWICK_RECORD_ARGS", records.toUtf8());
        DesktopApplications apps("/proc", {dir.filePath("share")});
        QCOMPARE(openNow(apps, entry).failure, failure.replace("@", dir.path()));
        QCOMPARE(openNow(apps, dir.filePath("gone.desktop")).failure,
                 Strings::format("reason.entryMissing", dir.filePath("gone.desktop")));
        QTest::qWait(100);
        QVERIFY(recordedStarts(records).isEmpty());
    }

    void openingSomethingThatIsNotThere() {
        DesktopApplications apps("/proc", {"/nonexistent"});
        bool result = true, done = false;
        auto task = open(apps, "/nonexistent/app.desktop", result, done);
        QTRY_VERIFY(done);
        QVERIFY(!result);
    }
};

QTEST_GUILESS_MAIN(TestDesktopApps)
#include "tst_desktopapps.moc"
