// One tray copy per session: a second start of the real program hands over to the first.
#include "app/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QtTest>

class TestSingleInstance : public QObject {
    Q_OBJECT
    QProcess m_bus;
    QString m_address;
    QTemporaryDir m_config;

    QProcessEnvironment environment() const {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", m_address);
        env.insert("XDG_CONFIG_HOME", m_config.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }

  private slots:
    void initTestCase() {
        // A session bus of our own: nothing else's name is touched.
        m_bus.start("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        QVERIFY(m_bus.waitForStarted());
        QTRY_VERIFY(m_bus.canReadLine());
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
    }
    void cleanupTestCase() {
        m_bus.kill();
        m_bus.waitForFinished();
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
        const QString name = SingleInstance::serviceName;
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
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
