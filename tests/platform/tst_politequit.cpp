// Quitting an application without a window to close: its own quit action over a private session
// bus, and the termination signal only when it offers none. The application is a real process
// launched from a desktop entry, standing in for a GApplication.
#include "fakes/LaunchedProcesses.h"
#include "fakes/SessionBus.h"
#include "platform/linux/ApplicationQuit.h"
#include "platform/linux/DesktopApplications.h"

#include <QCoroTask>
#include <QtTest>
#include <csignal>

namespace {

// Who owns the application's id on the bus.
enum class Owner { itself, nobody, another };

QStringList recorded(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

QString standin() {
    return qEnvironmentVariable("TARNWICK_TEST_BIN") + QStringLiteral("/helpers/quit_standin");
}

} // namespace

class TestPoliteQuit : public QObject {
    Q_OBJECT
    PrivateSessionBus m_bus;

  private slots:
    void initTestCase() {
        // Before anything in this process connects to a session bus.
        const QString address = m_bus.start();
        QVERIFY(!address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        qunsetenv("DISPLAY"); // no windows to close: the bus is the only polite way
    }

    void namesAndPaths_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("path");
        QTest::newRow("reverse domain")
            << "org.gnome.TextEditor" << true << "/org/gnome/TextEditor";
        QTest::newRow("dashes") << "org.example.my-app" << true << "/org/example/my_app";
        QTest::newRow("one element") << "firefox" << false << "/firefox";
        QTest::newRow("element starting with a digit")
            << "org.7zip.App" << false << "/org/7zip/App";
        QTest::newRow("empty element") << "org..App" << false << "/org//App";
        QTest::newRow("space") << "org.my app" << false << "/org/my app";
    }
    void namesAndPaths() {
        QFETCH(QString, id);
        QFETCH(bool, valid);
        QFETCH(QString, path);
        QCOMPARE(ApplicationQuit::isApplicationId(id), valid);
        QCOMPARE(ApplicationQuit::objectPath(id), path);
    }

    void quitRequest_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("path"); // where a GApplication of that id exports its actions
        QTest::addColumn<bool>("activatable");
        QTest::addColumn<QString>("actions");
        QTest::addColumn<Owner>("owner");
        // What the application records after "ready"; empty when it cannot be asked.
        QTest::addColumn<QString>("asked");
        QTest::newRow("GApplication quit action")
            << "org.tarnwick.quit-standin"
            << "/org/tarnwick/quit_standin" << false << "new-window,quit" << Owner::itself
            << "org.gtk.Actions.Activate quit";
        QTest::newRow("D-Bus activatable")
            << "org.tarnwick.ActivatableStandin"
            << "/org/tarnwick/ActivatableStandin" << true << "quit" << Owner::itself
            << "org.freedesktop.Application.ActivateAction quit";
        QTest::newRow("actions without quit")
            << "org.tarnwick.NoQuit"
            << "/org/tarnwick/NoQuit" << false << "new-window" << Owner::itself << "";
        QTest::newRow("not on the bus")
            << "org.tarnwick.Quiet"
            << "/org/tarnwick/Quiet" << false << "quit" << Owner::nobody << "";
        QTest::newRow("id owned by another process")
            << "org.tarnwick.Taken"
            << "/org/tarnwick/Taken" << false << "quit" << Owner::another << "";
    }
    void quitRequest() {
        QFETCH(QString, id);
        QFETCH(QString, path);
        QFETCH(bool, activatable);
        QFETCH(QString, actions);
        QFETCH(Owner, owner);
        QFETCH(QString, asked);
        QTemporaryDir dir;
        const QString record = dir.filePath("record"), otherRecord = dir.filePath("other");

        // Another process that owns the id and would quit if asked.
        QProcess other;
        auto stopOther = qScopeGuard([&] {
            other.kill();
            other.waitForFinished();
        });
        if (owner == Owner::another) {
            other.start(standin(), {otherRecord, id, path, "quit"});
            QTRY_COMPARE(recorded(otherRecord), QStringList{"ready"});
        }

        const QString data = dir.filePath("share");
        const QString entryPath = data + "/applications/" + id + ".desktop";
        QDir().mkpath(data + "/applications");
        QFile entry(entryPath);
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Stand-in\n"
                                   "Exec=%1 %2 %3 %4 %5\n%6")
                        .arg(standin(), record, owner == Owner::itself ? id : "-", path, actions,
                             activatable ? "DBusActivatable=true\n" : "")
                        .toUtf8());
        entry.close();

        DesktopApplications apps("/proc", {data});
        QVERIFY(QCoro::waitFor(apps.openApplication(entryPath, {})).started());
        QTRY_COMPARE(processesLaunchedFrom(entryPath).size(), 1);
        const int pid = processesLaunchedFrom(entryPath).first();
        auto stopApp = qScopeGuard([&] {
            if (processesLaunchedFrom(entryPath).contains(pid)) ::kill(pid, SIGKILL);
        });
        QTRY_COMPARE(recorded(record), QStringList{"ready"});
        const AppRef app = apps.applicationForProcess(pid);
        QVERIFY(app);

        QCOMPARE(QCoro::waitFor(app->quitsPolitely()), !asked.isEmpty());
        QVERIFY(!app->isTerminated());
        app->terminate();
        if (asked.isEmpty()) {
            // Nothing can ask it, and it is never sent a signal instead: it goes on running.
            QTest::qWait(1000);
            QVERIFY(!app->isTerminated());
            QCOMPARE(recorded(record), QStringList{"ready"});
            return;
        }
        QTRY_VERIFY(app->isTerminated());
        QCOMPARE(recorded(record), (QStringList{"ready", asked}));
        if (owner == Owner::another) QCOMPARE(recorded(otherRecord), QStringList{"ready"});
    }
};

QTEST_GUILESS_MAIN(TestPoliteQuit)
#include "tst_politequit.moc"
