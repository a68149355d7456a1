#include "platform/macos/LocalSocketInstance.h"

#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// What was at the name before this start.
enum class Before { nothing, running, ended, staleSocket };

// A socket file that nobody listens on, as a copy that crashed leaves it.
void leaveStaleSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    QVERIFY(size_t(bytes.size()) < sizeof(address.sun_path));
    std::copy(bytes.begin(), bytes.end(), address.sun_path);
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    QVERIFY(QFileInfo::exists(path));
}

} // namespace

Q_DECLARE_METATYPE(Before)

class TestLocalSocketInstance : public QObject {
    Q_OBJECT

  private slots:
    void secondStart_data() {
        QTest::addColumn<Before>("before");
        QTest::addColumn<bool>("claims");
        QTest::newRow("first start") << Before::nothing << true;
        QTest::newRow("a copy runs") << Before::running << false;
        QTest::newRow("the copy quit") << Before::ended << true;
        QTest::newRow("the copy crashed, its socket left") << Before::staleSocket << true;
    }
    void secondStart() {
        QFETCH(Before, before);
        QFETCH(bool, claims);
        QTemporaryDir dir;
        const QString name = dir.filePath("instance");
        std::unique_ptr<LocalSocketInstance> first;
        if (before == Before::running || before == Before::ended) {
            first = std::make_unique<LocalSocketInstance>(name);
            QVERIFY(first->claim());
        }
        if (before == Before::ended) first.reset();
        if (before == Before::staleSocket) leaveStaleSocket(name);

        LocalSocketInstance second(name);
        QSignalSpy secondAsked(&second, &SingleInstance::activated);
        QCOMPARE(second.claim(), claims);
        if (!claims) {
            QSignalSpy firstAsked(first.get(), &SingleInstance::activated);
            QVERIFY(second.activateRunning());
            QTRY_COMPARE(firstAsked.count(), 1);
            return;
        }
        // Whoever claimed now owns the name: a third start is turned away and shows its window.
        LocalSocketInstance third(name);
        QVERIFY(!third.claim());
        QVERIFY(third.activateRunning());
        QTRY_COMPARE(secondAsked.count(), 1);
    }

    void nobodyToActivate() {
        QTemporaryDir dir;
        QVERIFY(!LocalSocketInstance(dir.filePath("instance")).activateRunning());
        leaveStaleSocket(dir.filePath("instance"));
        QVERIFY(!LocalSocketInstance(dir.filePath("instance")).activateRunning());
    }

    // Only the one short message asks for the window.
    void strangerIgnored_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("activations");
        QTest::newRow("the message") << QByteArray("activate\n") << 1;
        QTest::newRow("another line") << QByteArray("quit\n") << 0;
        QTest::newRow("a long one") << QByteArray(4096, 'a') << 0;
    }
    void strangerIgnored() {
        QFETCH(QByteArray, message);
        QFETCH(int, activations);
        QTemporaryDir dir;
        LocalSocketInstance running(dir.filePath("instance"));
        QSignalSpy asked(&running, &SingleInstance::activated);
        QVERIFY(running.claim());
        QLocalSocket stranger;
        stranger.connectToServer(dir.filePath("instance"));
        QVERIFY(stranger.waitForConnected(2000));
        stranger.write(message);
        QVERIFY(stranger.waitForBytesWritten(2000));
        // The server ends every connection once it has read its line; then the count is final.
        QTRY_COMPARE(stranger.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(asked.count(), activations);
    }

    // A real second process asks the running copy and ends.
    void secondProcess() {
        QTemporaryDir dir;
        LocalSocketInstance running(dir.filePath("instance"));
        QSignalSpy asked(&running, &SingleInstance::activated);
        QVERIFY(running.claim());
        QProcess second;
        second.start(QCoreApplication::applicationFilePath(),
                     {"--second-start", dir.filePath("instance")});
        QTRY_COMPARE(second.state(), QProcess::NotRunning);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE(asked.count(), 1);
    }

    void defaultNameIsPerUser() {
        QVERIFY(LocalSocketInstance::defaultName().endsWith(u'.' + QString::number(::getuid())));
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The second start of secondProcess: 0 when the running copy was asked, 1 when it did not
    // answer, 2 when this one claimed the name itself.
    if (argc == 3 && qstrcmp(argv[1], "--second-start") == 0) {
        LocalSocketInstance instance(QString::fromLocal8Bit(argv[2]));
        if (instance.claim()) return 2;
        return instance.activateRunning() ? 0 : 1;
    }
    TestLocalSocketInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_localsocketinstance.moc"
