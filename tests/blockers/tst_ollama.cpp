#include "blockers/Ollama.h"
#include "fakes/FakeOllamaServer.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

QCoro::Task<> fetchModels(OllamaClient& client, QStringList& out, bool& done) {
    out = co_await client.loadedModels();
    done = true;
}

QCoro::Task<> unloadAll(OllamaClient& client, QStringList names, bool& done) {
    for (const QString& name : names)
        co_await client.unload(name);
    done = true;
}

OllamaSources sources(QString processValue, QString managerValue, QString home,
                      int* asked = nullptr) {
    return {processValue,
            [managerValue, asked] {
                if (asked) ++*asked;
                return managerValue;
            },
            home};
}

} // namespace

class TestOllama : public QObject {
    Q_OBJECT
  private slots:
    void directorySources() {
        QTemporaryDir dir;
        const QString home = dir.path();
        int asked = 0;
        QCOMPARE(ollamaModelsDirectory(sources("/srv/models", "/elsewhere", home, &asked)),
                 "/srv/models");
        QCOMPARE(asked, 0); // the service manager is not asked when the process has a value
        QCOMPARE(ollamaModelsDirectory(sources("", "/from/manager\n", home, &asked)),
                 "/from/manager");
        QCOMPARE(asked, 1);
        QCOMPARE(ollamaModelsDirectory(sources("", " \t\n", home)), home + "/.ollama/models");
        QCOMPARE(ollamaModelsDirectory(sources("", "", home)), home + "/.ollama/models");
        QCOMPARE(ollamaModelsDirectory(sources("~/m", "", home)), home + "/m");
        QCOMPARE(ollamaModelsDirectory(sources("~root/m", "", home)), "/root/m");
        QCOMPARE(ollamaModelsDirectory(sources("rel/m", "", home)), QDir::currentPath() + "/rel/m");
    }

    void linksAreResolved() {
        QTemporaryDir dir;
        const QString home = dir.filePath("home"), drive = dir.filePath("drive");
        QVERIFY(QDir().mkpath(home) && QDir().mkpath(drive + "/ollama"));
        // The default store's folder is a link onto the drive.
        QVERIFY(QFile::link(drive + "/ollama", home + "/.ollama"));
        const QString realDrive = QFileInfo(drive).canonicalFilePath();
        QCOMPARE(ollamaModelsDirectory(sources("", "", home)), realDrive + "/ollama/models");
        QVERIFY(ollamaModelsOnDrive(realDrive, sources("", "", home)));
        QVERIFY(ollamaModelsOnDrive(realDrive + "/", sources("", "", home)));
    }

    void onDrive_data() {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("mountPoint");
        QTest::addColumn<bool>("onDrive");
        QTest::newRow("below") << "/media/u/Data/ollama"
                               << "/media/u/Data" << true;
        QTest::newRow("at the mount point") << "/media/u/Data"
                                            << "/media/u/Data" << true;
        QTest::newRow("trailing slash") << "/media/u/Data/ollama"
                                        << "/media/u/Data/" << true;
        QTest::newRow("sibling with the same prefix") << "/media/u/Data2/ollama"
                                                      << "/media/u/Data" << false;
        QTest::newRow("elsewhere") << "/home/u/.ollama/models"
                                   << "/media/u/Data" << false;
    }
    void onDrive() {
        QFETCH(QString, store);
        QFETCH(QString, mountPoint);
        QFETCH(bool, onDrive);
        QCOMPARE(ollamaModelsOnDrive(mountPoint, sources(store, "", "/home/u")), onDrive);
    }

    void environmentListing() {
        QCOMPARE(ollamaModelsFromEnvironmentListing("HOME=/root\nOLLAMA_MODELS=/m/x\nPATH=/bin\n"),
                 "/m/x");
        QCOMPARE(ollamaModelsFromEnvironmentListing("XOLLAMA_MODELS=/no\n"), "");
    }

    void statusAnswers_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("two models")
            << QByteArray(
                   "{\"models\":[{\"name\":\"llama3:8b\"},{\"name\":\"qwen:7b\",\"size\":1}]}")
            << QStringList{"llama3:8b", "qwen:7b"};
        QTest::newRow("element without or with a numeric name")
            << QByteArray("{\"models\":[{\"model\":\"x\"},{\"name\":5},{\"name\":\"ok\"}]}")
            << QStringList{"ok"};
        QTest::newRow("not JSON") << QByteArray("<html>") << QStringList{};
        QTest::newRow("no models") << QByteArray("{\"other\":[]}") << QStringList{};
        QTest::newRow("models not an array")
            << QByteArray("{\"models\":{\"name\":\"x\"}}") << QStringList{};
        QTest::newRow("an element not an object")
            << QByteArray("{\"models\":[{\"name\":\"x\"},\"y\"]}") << QStringList{};
        QTest::newRow("top level array") << QByteArray("[{\"name\":\"x\"}]") << QStringList{};
    }
    void statusAnswers() {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, names);
        QCOMPARE(parseLoadedModels(body), names);
    }

    void clientAgainstALocalServer() {
        FakeOllamaServer server;
        server.psBody =
            "{\"models\":[{\"name\":\"llama3:8b\"},{\"name\":\"say \\\"hi\\\" – ünïcode\"}]}";
        server.psStatus = 500; // the status is not looked at, only the body
        OllamaClient client(server.url());
        QStringList models;
        bool done = false;
        auto task = fetchModels(client, models, done);
        QTRY_VERIFY(done);
        QCOMPARE(models, (QStringList{"llama3:8b", "say \"hi\" – ünïcode"}));

        done = false;
        auto unloading = unloadAll(client, models, done);
        QTRY_VERIFY(done);
        QCOMPARE(server.requestLines,
                 (QByteArrayList{"GET /api/ps", "POST /api/generate", "POST /api/generate"}));
        QCOMPARE(server.generateBodies.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(server.contentTypes[i], "application/json");
            QJsonParseError error;
            const QJsonObject body =
                QJsonDocument::fromJson(server.generateBodies[i], &error).object();
            QCOMPARE(error.error, QJsonParseError::NoError);
            QCOMPARE(body.size(), 2);
            QCOMPARE(body.value("model").toString(), models[i]);
            QVERIFY(body.value("keep_alive").isDouble());
            QCOMPARE(body.value("keep_alive").toInt(-1), 0);
            QVERIFY(!server.generateBodies[i].contains(' ') || models[i].contains(' ')); // compact
        }
    }

    void silentServerCostsAtMostTwoSeconds() {
        FakeOllamaServer server;
        server.answers = false;
        OllamaClient client(server.url());
        QStringList models{"stale"};
        bool done = false;
        QElapsedTimer timer;
        timer.start();
        auto task = fetchModels(client, models, done);
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        QVERIFY(models.isEmpty());
        QVERIFY2(timer.elapsed() < 3500, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(timer.elapsed() >= 1500);
    }

    void noServerGivesEmptyList() {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        OllamaClient client(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
        QStringList models{"stale"};
        bool done = false;
        auto task = fetchModels(client, models, done);
        QTRY_VERIFY(done);
        QVERIFY(models.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestOllama)
#include "tst_ollama.moc"
