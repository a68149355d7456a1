// The service manager's environment, asked over a session bus of the test's own where a stand-in
// answers as systemd's user manager does, on this test's own thread.
#include "fakes/SessionBus.h"
#include "platform/linux/SystemdEnvironment.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QtTest>

namespace {

const QString managerPath = "/org/freedesktop/systemd1";
const QString standInConnection = "tw-systemd-stand-in";
// No system unit of this name exists, so the system's answer is always empty.
const QString noSuchService = "tarnwick-test-no-such-unit";

// Answers Properties.Get of the manager's Environment with its list.
class ManagerStandIn final : public QDBusVirtualObject {
  public:
    QStringList environment;
    int asked = 0;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != "org.freedesktop.DBus.Properties" || message.member() != "Get")
            return false;
        ++asked;
        const QVariantList args = message.arguments();
        if (args.value(0) != "org.freedesktop.systemd1.Manager" || args.value(1) != "Environment")
            connection.send(message.createErrorReply("org.freedesktop.DBus.Error.UnknownProperty",
                                                     "no such property"));
        else
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(environment))));
        return true;
    }
};

} // namespace

class TestSystemdEnvironment : public QObject {
    Q_OBJECT
    PrivateSessionBus m_bus;
    ManagerStandIn m_manager;

  private slots:
    void initTestCase() {
        // Before anything in this process connects to a session bus.
        const QString address = m_bus.start(false);
        QVERIFY(!address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        QDBusConnection standIn = QDBusConnection::connectToBus(address, standInConnection);
        QVERIFY(standIn.isConnected());
        QVERIFY(standIn.registerVirtualObject(managerPath, &m_manager));
        QVERIFY(standIn.registerService("org.freedesktop.systemd1"));
    }

    // The stand-in answers on this thread: a question that blocked it would get no answer.
    void theUsersServicesEnvironment_data() {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("value");
        QTest::newRow("set") << QStringList{"HOME=/home/tw", "OLLAMA_MODELS=/media/tw/models"}
                             << "/media/tw/models";
        QTest::newRow("with = in its value") << QStringList{"OLLAMA_MODELS=/srv/a=b"} << "/srv/a=b";
        QTest::newRow("a longer name") << QStringList{"OLLAMA_MODELS_OLD=/srv/old"} << "";
        QTest::newRow("set blank") << QStringList{"OLLAMA_MODELS= "} << "";
        QTest::newRow("not set") << QStringList{"HOME=/home/tw"} << "";
        QTest::newRow("none at all") << QStringList{} << "";
    }
    void theUsersServicesEnvironment() {
        QFETCH(QStringList, environment);
        QFETCH(QString, value);
        m_manager.environment = environment;
        const int asked = m_manager.asked;
        const SystemdEnvironment manager;
        QCOMPARE(QCoro::waitFor(manager.value("OLLAMA_MODELS", noSuchService)), value);
        QCOMPARE(m_manager.asked, asked + 1);
    }

    // A session without a manager on its bus: nothing is set.
    void noManagerNoValue() {
        QDBusConnection standIn(standInConnection);
        QVERIFY(standIn.unregisterService("org.freedesktop.systemd1"));
        m_manager.environment = QStringList{"OLLAMA_MODELS=/media/tw/models"};
        QCOMPARE(QCoro::waitFor(SystemdEnvironment().value("OLLAMA_MODELS", noSuchService)),
                 QString());
    }

    void cleanupTestCase() { QDBusConnection::disconnectFromBus(standInConnection); }
};

QTEST_GUILESS_MAIN(TestSystemdEnvironment)
#include "tst_systemdenvironment.moc"
