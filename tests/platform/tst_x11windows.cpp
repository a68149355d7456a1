// Asking an application's windows to close, on a real X server (Xvfb).
#include "fakes/XvfbDisplay.h"
#include "platform/linux/X11Windows.h"

#include <QtTest>

class TestX11Windows : public QObject {
    Q_OBJECT
    XvfbDisplay m_server;
    QString m_display;

  private slots:
    void initTestCase() {
        if (const QString reason = XvfbDisplay::unavailableReason(); !reason.isEmpty()) {
            if (qEnvironmentVariableIsSet("CI")) QFAIL("Xvfb is missing; ./test installs it");
            QSKIP(qPrintable(reason));
        }
        m_display = m_server.start();
        QVERIFY(!m_display.isEmpty());
    }

    void windowsAreAskedToClose() {
        QProcess app;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("ASAN_OPTIONS", "detect_leaks=0"); // the X libraries keep caches until exit
        app.setProcessEnvironment(env);
        app.start(qEnvironmentVariable("TARNWICK_TEST_BIN") + "/helpers/closable_window",
                  QStringList{});
        QVERIFY(app.waitForStarted());
        QByteArray out;
        QTRY_VERIFY2_WITH_TIMEOUT((out += app.readAllStandardOutput()).contains("shown"),
                                  app.readAllStandardError().constData(), 15000);

        qputenv("DISPLAY", m_display.toUtf8());
        const int ours = int(QCoreApplication::applicationPid());
        QVERIFY(!X11Windows::hasWindowsOf(ours));
        QVERIFY(!X11Windows::closeWindowsOf(ours)); // none of ours
        QVERIFY(X11Windows::hasWindowsOf(int(app.processId())));
        QVERIFY(X11Windows::closeWindowsOf(int(app.processId())));
        QVERIFY(app.waitForFinished(10000));
        // It closed as from its close button, not killed by a signal.
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
    }

    void noDisplayNoWindows() {
        qunsetenv("DISPLAY");
        QVERIFY(!X11Windows::closeWindowsOf(int(QCoreApplication::applicationPid())));
        QVERIFY(!X11Windows::closeWindowsOf(0));
        QVERIFY(!X11Windows::hasWindowsOf(int(QCoreApplication::applicationPid())));
    }
};

QTEST_GUILESS_MAIN(TestX11Windows)
#include "tst_x11windows.moc"
