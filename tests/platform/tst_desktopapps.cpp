// Running desktop applications on Linux: fixture /proc trees and a real child process.
#include "fakes/LaunchedProcesses.h"
#include "platform/linux/DesktopApplications.h"
#include "platform/linux/DesktopEntry.h"

#include <QCoroTask>
#include <QtTest>
#include <csignal>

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
    result = co_await apps.openApplication(path);
    done = true;
}

} // namespace

class TestDesktopApps : public QObject {
    Q_OBJECT
  private slots:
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
        app->terminate();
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
