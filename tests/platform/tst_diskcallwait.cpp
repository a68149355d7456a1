// How long an unmount or mount waits for the disk service: the setting that tests shorten it
// with, and a call to a stand-in service on a private bus that never answers.
#include "fakes/ScopedVariable.h"
#include "fakes/SessionBus.h"
#include "platform/linux/UDisks2Operations.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QtTest>

namespace {

const char* setting = "TARNWICK_DISK_SERVICE_TIMEOUT_MS";
const QString blockPath = QStringLiteral("/org/freedesktop/UDisks2/block_devices/tw0");

// Takes every call and answers none, as a service busy with a long unmount does.
class SilentService final : public QDBusVirtualObject {
  public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override { return true; }
};

} // namespace

class TestDiskCallWait : public QObject {
    Q_OBJECT

    PrivateSessionBus m_bus;
    SilentService m_service;

  private slots:
    void initTestCase() {
        const QString address = m_bus.start();
        QVERIFY(!address.isEmpty());
        // Before anything opens the system bus: the calls go to this bus instead.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
        QDBusConnection standIn = QDBusConnection::connectToBus(address, "tw-stand-in");
        QVERIFY(standIn.isConnected());
        QVERIFY(standIn.registerService(QStringLiteral("org.freedesktop.UDisks2")));
        QVERIFY(standIn.registerVirtualObject(blockPath, &m_service));
    }

    // An unmount or mount waits the setting's time; a lookup waits it too, but never longer
    // than its own limit.
    void wait_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<qint64>("lookupMs");
        const qint64 normal = UDisks2::diskCallTimeout.count();
        const qint64 lookup = UDisks2::lookupTimeout.count();
        QTest::newRow("not set") << QByteArray() << normal << lookup;
        QTest::newRow("shorter") << QByteArray("300") << qint64(300) << qint64(300);
        QTest::newRow("longer") << QByteArray("600000") << qint64(600000) << lookup;
        QTest::newRow("zero") << QByteArray("0") << normal << lookup;
        QTest::newRow("negative") << QByteArray("-5") << normal << lookup;
        QTest::newRow("with a sign") << QByteArray("+300") << normal << lookup;
        QTest::newRow("with a unit") << QByteArray("300ms") << normal << lookup;
        QTest::newRow("with a blank") << QByteArray(" 300") << normal << lookup;
        QTest::newRow("empty") << QByteArray("") << normal << lookup;
        QTest::newRow("beyond an int") << QByteArray("4294967296") << normal << lookup;
    }
    void wait() {
        QFETCH(QByteArray, value);
        QFETCH(qint64, ms);
        QFETCH(qint64, lookupMs);
        ScopedVariable set(setting, value);
        QCOMPARE(UDisks2::diskCallWait().count(), ms);
        QCOMPARE(UDisks2::lookupWait().count(), lookupMs);
    }

    // The call ends after the setting's time, not the two minutes of the default, with the error
    // that tells "no answer in time" from a refusal.
    void unansweredCallIsNoReply_data() {
        QTest::addColumn<bool>("mount");
        QTest::newRow("unmount") << false;
        QTest::newRow("mount") << true;
    }
    void unansweredCallIsNoReply() {
        QFETCH(bool, mount);
        ScopedVariable set(setting, "300");
        UDisks2::Block block;
        block.objectPath = blockPath;
        QElapsedTimer waited;
        waited.start();
        const DiskOutcome outcome =
            QCoro::waitFor(mount ? UDisks2::mount(block) : UDisks2::unmount(block, false));
        QVERIFY(waited.elapsed() < UDisks2::diskCallTimeout.count() / 2);
        QVERIFY(!outcome.succeeded);
        QCOMPARE(outcome.why, DiskFailure::noReply);
        QVERIFY(!outcome.message.isEmpty());
        qInfo("%s", qPrintable(outcome.message));
    }

    void cleanupTestCase() { QDBusConnection::disconnectFromBus("tw-stand-in"); }
};

QTEST_GUILESS_MAIN(TestDiskCallWait)
#include "tst_diskcallwait.moc"
