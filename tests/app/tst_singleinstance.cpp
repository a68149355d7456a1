// One tray copy per session: a second start of the real program hands over to the first.
#include "fakes/SessionBus.h"
#include "fakes/XvfbDisplay.h"
#include "platform/linux/SessionBusInstance.h"
#include "platform/linux/X11Windows.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QtTest>

class TestSingleInstance : public QObject {
    Q_OBJECT
    PrivateSessionBus m_bus;
    QString m_address;
    QTemporaryDir m_config;

    QProcessEnvironment environment() const {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", m_address);
        env.insert("XDG_CONFIG_HOME", m_config.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }

    // The program's environment on a real X display, which this test's X queries use too.
    QProcessEnvironment onDisplay(const QString& display) const {
        auto env = environment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", display);
        env.insert("ASAN_OPTIONS", "detect_leaks=0"); // the X libraries keep caches until exit
        qputenv("DISPLAY", display.toUtf8());
        return env;
    }

  private slots:
    void initTestCase() {
        // A session bus of our own: nothing else's name is touched.
        m_address = m_bus.start();
        QVERIFY(!m_address.isEmpty());
    }

    void aSecondStartHandsOverToTheFirst() {
        auto bus = QDBusConnection::connectToBus(m_address, "observer");
        QVERIFY(bus.isConnected());
        QProcess first;
        first.setProcessEnvironment(environment());
        first.start(qEnvironmentVariable("TARNWICK_BIN"), {});
        QVERIFY(first.waitForStarted());
        auto stopFirst = qScopeGuard([&] {
            first.terminate();
            if (!first.waitForFinished(10000)) first.kill();
        });
        const QString name = SessionBusInstance::serviceName;
        QTRY_VERIFY_WITH_TIMEOUT(bus.interface()->isServiceRegistered(name), 20000);
        QCOMPARE(bus.interface()->servicePid(name).value(), uint(first.processId()));

        QProcess second;
        second.setProcessEnvironment(environment());
        second.start(qEnvironmentVariable("TARNWICK_BIN"), {});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(second.readAllStandardError().contains("already running"), "no word of it");
        // The first goes on and still owns the name.
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(bus.interface()->servicePid(name).value(), uint(first.processId()));
    }

    // A tray host that starts after Tarnwick (a panel that comes up late) gets its icon.
    void aTrayHostThatStartsLaterGetsTheIcon() {
        for (const QString& tool :
             {QString("/usr/bin/Xvfb"), QString("/usr/bin/trayer"), QString("/usr/bin/xwininfo")})
            if (!QFile::exists(tool)) {
                if (qEnvironmentVariableIsSet("CI")) QFAIL(qPrintable(tool + " is missing"));
                QSKIP(qPrintable(tool + " is not installed; ./test installs it"));
            }
        XvfbDisplay server;
        const QString display = server.start();
        QVERIFY(!display.isEmpty());
        const auto env = onDisplay(display);
        // The windows in the tray panel: the lines below the panel's, indented deeper.
        const auto inPanel = [&display] {
            QProcess tree;
            tree.start("/usr/bin/xwininfo", {"-display", display, "-root", "-tree"});
            tree.waitForFinished(10000);
            QStringList inside;
            int panelIndent = -1;
            for (const QString& line :
                 QString::fromUtf8(tree.readAllStandardOutput()).split('\n')) {
                const int indent = int(line.size() - line.trimmed().size());
                if (line.contains("(\"panel\" \"trayer\")")) {
                    panelIndent = indent;
                } else if (panelIndent >= 0) {
                    if (indent <= panelIndent) break;
                    inside << line.trimmed();
                }
            }
            return inside;
        };

        QProcess app;
        app.setProcessEnvironment(env);
        app.start(qEnvironmentVariable("TARNWICK_BIN"), {});
        QVERIFY(app.waitForStarted());
        auto stopApp = qScopeGuard([&] {
            app.terminate();
            if (!app.waitForFinished(10000)) app.kill();
        });
        const int pid = int(app.processId());
        QTRY_VERIFY_WITH_TIMEOUT(X11Windows::hasWindowsOf(pid), 20000); // no tray: a window

        QProcess tray;
        tray.setProcessEnvironment(env);
        tray.start("/usr/bin/trayer",
                   {"--edge", "top", "--widthtype", "pixel", "--width", "200", "--height", "24"});
        QVERIFY(tray.waitForStarted());
        auto stopTray = qScopeGuard([&] {
            tray.terminate();
            if (!tray.waitForFinished(10000)) tray.kill();
        });
        QTRY_VERIFY_WITH_TIMEOUT(inPanel().join('\n').contains("(\"tarnwick\" \"Tarnwick\")"),
                                 20000);
        QCOMPARE(app.state(), QProcess::Running);
    }

    // With no tray to come back through, closing the window leaves Tarnwick watching the drive,
    // and starting it again brings the window back.
    void withoutATrayAClosedWindowComesBackOnTheNextStart() {
        if (const QString reason = XvfbDisplay::unavailableReason(); !reason.isEmpty()) {
            if (qEnvironmentVariableIsSet("CI")) QFAIL("Xvfb is missing; ./test installs it");
            QSKIP(qPrintable(reason));
        }
        XvfbDisplay server; // no tray host runs on it
        const QString display = server.start();
        QVERIFY(!display.isEmpty());
        const auto env = onDisplay(display);

        QProcess first;
        first.setProcessEnvironment(env);
        first.start(qEnvironmentVariable("TARNWICK_BIN"), {});
        QVERIFY(first.waitForStarted());
        auto stopFirst = qScopeGuard([&] {
            first.terminate();
            if (!first.waitForFinished(10000)) first.kill();
        });
        const int pid = int(first.processId());
        QTRY_VERIFY_WITH_TIMEOUT(X11Windows::hasWindowsOf(pid), 20000); // shown as a window
        QVERIFY(X11Windows::closeWindowsOf(pid));                       // its close button
        QTRY_VERIFY2_WITH_TIMEOUT(!X11Windows::hasWindowsOf(pid),
                                  first.readAllStandardError().constData(), 10000);
        QTest::qWait(500);
        QCOMPARE(first.state(), QProcess::Running);

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(qEnvironmentVariable("TARNWICK_BIN"), {});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(X11Windows::hasWindowsOf(pid), 10000);
        QCOMPARE(first.state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
