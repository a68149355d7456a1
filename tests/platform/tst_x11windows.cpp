// Asking an application's windows to close, on a real X server (Xvfb).
#include "platform/linux/X11Windows.h"

#include <QtTest>

class TestX11Windows : public QObject {
    Q_OBJECT
    QProcess m_server;
    QString m_display;

  private slots:
    void initTestCase() {
        if (!QFile::exists("/usr/bin/Xvfb")) {
            if (qEnvironmentVariableIsSet("CI")) QFAIL("Xvfb is missing; ./test installs it");
            QSKIP("Xvfb is not installed");
        }
        // A display of our own: the server takes the first free one and writes its number to
        // its standard output once it accepts clients.
        m_server.start("/usr/bin/Xvfb",
                       {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"});
        QVERIFY(m_server.waitForStarted());
        QByteArray number;
        QTRY_VERIFY2_WITH_TIMEOUT((number += m_server.readAllStandardOutput()).endsWith('\n'),
                                  m_server.readAllStandardError().constData(), 15000);
        bool ok = false;
        number.trimmed().toInt(&ok);
        QVERIFY2(ok, number.constData());
        m_display = ":" + QString::fromLatin1(number.trimmed());
    }
    void cleanupTestCase() {
        m_server.terminate();
        m_server.waitForFinished();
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
