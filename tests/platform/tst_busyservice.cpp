// A disk service that takes the question and does not answer in time is told from one that is not
// there, on a private bus that stands in for the system bus: a stand-in that never answers, and
// no one owning the service's name.
#include "fakes/ScopedVariable.h"
#include "fakes/SessionBus.h"
#include "platform/Strings.h"
#include "platform/linux/UDisks2Cache.h"
#include "platform/linux/UDisks2DiskUtility.h"
#include "platform/linux/UDisks2Objects.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusVirtualObject>
#include <QtTest>
#include <cstring>

Q_DECLARE_METATYPE(UDisks2::Reach)

namespace {

const QString service = QStringLiteral("org.freedesktop.UDisks2");
const QString someUuid = QStringLiteral("3f2a6c1e-8b4d-4e7a-9c21-5d0e7b1a4f63");

// Takes every call and answers none, as a service busy with a long unmount does.
class SilentService final : public QDBusVirtualObject {
  public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override { return true; }
};

QDBusConnection standIn() {
    return QDBusConnection(QStringLiteral("tw-stand-in"));
}

// The service's name taken by the silent stand-in, or owned by no one.
bool setOwned(bool owned) {
    const bool has = standIn().interface()->isServiceRegistered(service);
    if (owned == has) return true;
    return owned ? standIn().registerService(service) : standIn().unregisterService(service);
}

} // namespace

class TestBusyService : public QObject {
    Q_OBJECT

    PrivateSessionBus m_bus;
    SilentService m_service;

  private slots:
    void initTestCase() {
        Strings::install(*QCoreApplication::instance());
        const QString address = m_bus.start();
        QVERIFY(!address.isEmpty());
        // Before anything opens the system bus: the calls go to this bus instead.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
        QDBusConnection bus = QDBusConnection::connectToBus(address, "tw-stand-in");
        QVERIFY(bus.isConnected());
        QVERIFY(bus.registerVirtualObject("/org/freedesktop/UDisks2", &m_service));
    }

    void reachOfAnError_data() {
        QTest::addColumn<QString>("errorName");
        QTest::addColumn<UDisks2::Reach>("reach");
        QTest::newRow("none: an answer") << "" << UDisks2::Reach::answered;
        QTest::newRow("no reply") << "org.freedesktop.DBus.Error.NoReply" << UDisks2::Reach::busy;
        QTest::newRow("timeout") << "org.freedesktop.DBus.Error.Timeout" << UDisks2::Reach::busy;
        QTest::newRow("unknown service")
            << "org.freedesktop.DBus.Error.ServiceUnknown" << UDisks2::Reach::absent;
        QTest::newRow("name without owner")
            << "org.freedesktop.DBus.Error.NameHasNoOwner" << UDisks2::Reach::absent;
        QTest::newRow("not connected")
            << "org.freedesktop.DBus.Error.Disconnected" << UDisks2::Reach::absent;
        QTest::newRow("no bus server")
            << "org.freedesktop.DBus.Error.NoServer" << UDisks2::Reach::absent;
        QTest::newRow("unknown object")
            << "org.freedesktop.DBus.Error.UnknownObject" << UDisks2::Reach::failed;
        QTest::newRow("access denied")
            << "org.freedesktop.DBus.Error.AccessDenied" << UDisks2::Reach::failed;
        QTest::newRow("the service's own refusal")
            << "org.freedesktop.UDisks2.Error.NotAuthorized" << UDisks2::Reach::failed;
        QTest::newRow("no reply, in other letter case")
            << "org.freedesktop.DBus.Error.noreply" << UDisks2::Reach::failed;
    }
    void reachOfAnError() {
        QFETCH(QString, errorName);
        QFETCH(UDisks2::Reach, reach);
        QCOMPARE(UDisks2::reachOf(errorName), reach);
    }

    // The kernel's "busy" as the service passes it on, in English whatever our language.
    void busyInTheServicesWords_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("busy");
        QTest::newRow("opening a claimed device")
            << "Error opening device /dev/loop7: Device or resource busy" << true;
        QTest::newRow("in our own language")
            << "Error opening device /dev/loop7: " + QString::fromLocal8Bit(::strerror(EBUSY))
            << true;
        QTest::newRow("refused otherwise")
            << "Error opening device /dev/loop7: Permission denied" << false;
        QTest::newRow("no message") << "" << false;
    }
    void busyInTheServicesWords() {
        QFETCH(QString, message);
        QFETCH(bool, busy);
        QCOMPARE(UDisks2::saysBusy(message), busy);
    }

    // The read ends after the setting's time with the error that tells the two apart; the
    // callers that want only objects get none either way.
    void readWithoutAnswer_data() {
        QTest::addColumn<bool>("owned");
        QTest::addColumn<UDisks2::Reach>("reach");
        QTest::addColumn<QString>("errorName");
        QTest::newRow("taken, never answered")
            << true << UDisks2::Reach::busy << "org.freedesktop.DBus.Error.NoReply";
        QTest::newRow("owned by no one")
            << false << UDisks2::Reach::absent << "org.freedesktop.DBus.Error.ServiceUnknown";
    }
    void readWithoutAnswer() {
        QFETCH(bool, owned);
        QFETCH(UDisks2::Reach, reach);
        QFETCH(QString, errorName);
        QVERIFY(setOwned(owned));
        ScopedVariable wait("TARNWICK_DISK_SERVICE_TIMEOUT_MS", "300");
        const UDisks2::ObjectsRead read =
            QCoro::waitFor(UDisks2::readObjects(QDBusConnection::systemBus()));
        QCOMPARE(read.answer.reach, reach);
        QCOMPARE(read.answer.errorName, errorName);
        QVERIFY(read.objects.isEmpty());
        const UDisks2::BlocksRead blocks = QCoro::waitFor(UDisks2::Cache::blocks());
        QCOMPARE(blocks.answer.reach, reach);
        QCOMPARE(blocks.answer.errorName, errorName);
        QVERIFY(blocks.blocks.isEmpty());
    }

    void noBusAtAll() {
        QTemporaryDir dir;
        QDBusConnection none =
            QDBusConnection::connectToBus("unix:path=" + dir.filePath("no-bus"), "tw-no-bus");
        QVERIFY(!none.isConnected());
        const UDisks2::ObjectsRead read = QCoro::waitFor(UDisks2::readObjects(none));
        QCOMPARE(read.answer.reach, UDisks2::Reach::absent);
        QCOMPARE(read.answer.errorName, QString("org.freedesktop.DBus.Error.Disconnected"));
        QDBusConnection::disconnectFromBus("tw-no-bus");
    }

    // What the user reads: a busy service is waited for, a missing one is to be started.
    void problemInWords_data() {
        QTest::addColumn<bool>("owned");
        QTest::addColumn<QString>("says");
        QTest::addColumn<QString>("neverSays");
        QTest::addColumn<QString>("unmountSays");
        QTest::addColumn<DiskFailure>("why");
        QTest::newRow("busy") << true << "is busy"
                              << "systemctl start"
                              << "is busy (it may be writing a drive's data)"
                              << DiskFailure::serviceBusy;
        QTest::newRow("absent") << false << "Start it (systemctl start udisks2)"
                                << "busy"
                                << "does not answer on the system bus" << DiskFailure::serviceDown;
    }
    void problemInWords() {
        QFETCH(bool, owned);
        QFETCH(QString, says);
        QFETCH(QString, neverSays);
        QFETCH(QString, unmountSays);
        QFETCH(DiskFailure, why);
        QVERIFY(setOwned(owned));
        ScopedVariable wait("TARNWICK_DISK_SERVICE_TIMEOUT_MS", "300");
        const UDisks2DiskUtility disk;
        // An empty UUID asks about the service alone.
        for (const QString& uuid : {someUuid, QString()}) {
            const QString problem = QCoro::waitFor(disk.lookupProblem(uuid));
            qInfo("%s", qPrintable(problem));
            QVERIFY2(problem.contains(says), qPrintable(problem));
            QVERIFY2(!problem.contains(neverSays), qPrintable(problem));
        }
        for (const DiskOutcome& outcome :
             {QCoro::waitFor(disk.unmountDisk("loop0")), QCoro::waitFor(disk.mountDisk("loop0"))}) {
            QVERIFY(!outcome.succeeded);
            QVERIFY2(outcome.message.contains(unmountSays), qPrintable(outcome.message));
            QCOMPARE(outcome.why, why);
        }
    }

    void cleanupTestCase() { QDBusConnection::disconnectFromBus("tw-stand-in"); }
};

QTEST_GUILESS_MAIN(TestBusyService)
#include "tst_busyservice.moc"
