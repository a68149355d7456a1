// One tray copy per session: a second start of the real program hands over to the first.
#include "fakes/SessionBus.h"
#include "platform/linux/SessionBusInstance.h"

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
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
