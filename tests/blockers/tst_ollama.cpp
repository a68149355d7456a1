/*
 * Tests how Ollama's model folder is found, whether that folder lies on a given drive, and how the
 * client lists and unloads models over HTTP. The folder and quoting tests pass values straight to
 * the functions and compare results, mostly from tables of rows. The client tests start a
 * coroutine against a fake server on this machine, then let the event loop run until the coroutine
 * sets its done flag. Results come back through references, so the client, the result lists and
 * the flag have to outlive the coroutine. Timing checks use real time, with bounds chosen so that
 * only the limit under test can explain the outcome.
 */
#include "blockers/Ollama.h"
#include "fakes/FakeOllamaServer.h"
#include "fakes/FakePlatform.h"
#include "fakes/ScopedVariable.h"
#include "platform/SystemdQuoting.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Holds references across the wait for the answer, so the caller keeps all three objects alive
// until done is set. The flag is set last: once it is true, out already has its final value.
QCoro::Task<> fetchModels(OllamaClient& client, QStringList& out, bool& done) {
    out = co_await client.loadedModels();
    done = true;
}

// The names are taken by value, so the coroutine owns its list even when the caller passes a
// temporary such as {"m"}. The next request starts only after the previous one has ended, which
// keeps results in the order of names.
QCoro::Task<> unloadAll(OllamaClient& client, QStringList names, QList<bool>& results, bool& done) {
    for (const QString& name : names)
        results << co_await client.unload(name);
    done = true;
}

// One exchange with the server under the given limits: the models listed, or whether an unload
// went through; and how long it took in real time.
struct Exchange {
    // Ends up false if the exchange was still running when the wait in exchange() gave up.
    bool done = false;
    QStringList models;
    // One entry per name asked for; stays empty when models were listed instead.
    QList<bool> unloads;
    qint64 ms = 0;
};

// The timer starts before the coroutine does, so ms covers the whole request. The coroutine writes
// into e while the event loop runs below.
Exchange exchange(const FakeOllamaServer& server, const OllamaLimits& limits, bool unload) {
    OllamaClient client(server.url(), limits);
    Exchange e;
    QElapsedTimer timer;
    timer.start();
    auto task = unload ? unloadAll(client, {"m"}, e.unloads, e.done)
                       : fetchModels(client, e.models, e.done);
    // Processes events until the flag is set, for 10 s at most, so a hanging request makes the
    // test fail instead of blocking it.
    e.done = QTest::qWaitFor([&e] { return e.done; }, 10000);
    e.ms = timer.elapsed();
    return e;
}

// A valid /api/ps answer naming one model, padded with spaces to the size given.
QByteArray answerOfSize(qsizetype size) {
    // The JSON itself takes 25 bytes, so a size of 100 adds 75 spaces; sizes below 25 cannot be
    // produced. Whitespace after the value is valid JSON, so the length changes but the model list
    // does not.
    QByteArray body = "{\"models\":[{\"name\":\"x\"}]}";
    return body + QByteArray(size - body.size(), ' ');
}

// Builds sources with fixed answers. When asked is given, each call to the manager's function adds
// one to it, which lets a test prove that the manager was left alone; the counter has to outlive
// the returned object.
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
    // The system's sources: this process's variable, else what the platform's service manager
    // gives Ollama's own service.
    void systemSourcesAskThePlatform() {
        // The test keeps its own shared pointer, so it can still read what was asked after handing
        // the manager over.
        const auto manager = std::make_shared<FakeServiceEnvironment>();
        manager->values.insert("OLLAMA_MODELS", "/srv/tw-managed");
        const PooledServiceEnvironment services(manager);
        // Gathers the sources anew on each call, so a change of the variable between two calls is
        // seen.
        const auto directory = [&services] {
            return ollamaModelsDirectory(QCoro::waitFor(OllamaSources::system(services)));
        };
        {
            // The inner braces end this override before the next one for the same variable begins.
            const ScopedVariable unset("OLLAMA_MODELS", QByteArray());
            QCOMPARE(directory(), "/srv/tw-managed");
            // Comparing the whole list checks the variable and service asked for, and also that
            // there was just one question.
            QCOMPARE(manager->asked, QStringList{"OLLAMA_MODELS ollama"});
        }
        const ScopedVariable own("OLLAMA_MODELS", "/srv/tw-own");
        QCOMPARE(directory(), "/srv/tw-own");
        QCOMPARE(manager->asked.size(), 1); // the process's own value: not asked
    }

    void directorySources() {
        QTemporaryDir dir;
        const QString home = dir.path();
        int asked = 0;
        QCOMPARE(ollamaModelsDirectory(sources("/srv/models", "/elsewhere", home, &asked)),
                 "/srv/models");
        QCOMPARE(asked, 0); // the service manager is not asked when the process has a value
        // An empty process value counts as none, so the manager is asked; the line break ending
        // its answer is not part of the path.
        QCOMPARE(ollamaModelsDirectory(sources("", "/from/manager\n", home, &asked)),
                 "/from/manager");
        QCOMPARE(asked, 1);
        // An answer of nothing but whitespace counts as no answer, which leaves the default below
        // the home folder.
        QCOMPARE(ollamaModelsDirectory(sources("", " \t\n", home)), home + "/.ollama/models");
        QCOMPARE(ollamaModelsDirectory(sources("", "", home)), home + "/.ollama/models");
        // A lone ~ stands for the home passed in the sources, here the temporary folder, not that
        // of the user running the test.
        QCOMPARE(ollamaModelsDirectory(sources("~/m", "", home)), home + "/m");
        // ~name goes to that user's home, so this line expects a machine where root's is /root.
        QCOMPARE(ollamaModelsDirectory(sources("~root/m", "", home)), "/root/m");
        QCOMPARE(ollamaModelsDirectory(sources("rel/m", "", home)), QDir::currentPath() + "/rel/m");
    }

    // Only the ollama folder exists on the drive, not models inside it. The link therefore has to
    // be resolved in the part of the path that exists, with the missing rest kept behind it.
    void linksAreResolved() {
        QTemporaryDir dir;
        const QString home = dir.filePath("home"), drive = dir.filePath("drive");
        QVERIFY(QDir().mkpath(home) && QDir().mkpath(drive + "/ollama"));
        // The default store's folder is a link onto the drive.
        QVERIFY(QFile::link(drive + "/ollama", home + "/.ollama"));
        // The temporary folder may itself be reached through a link, so the expected path is
        // resolved too.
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
        // /media/u/Data2 starts with the text /media/u/Data, so a plain prefix comparison would
        // wrongly match; the mount point has to end at a folder boundary.
        QTest::newRow("sibling with the same prefix") << "/media/u/Data2/ollama"
                                                      << "/media/u/Data" << false;
        QTest::newRow("elsewhere") << "/home/u/.ollama/models"
                                   << "/media/u/Data" << false;
    }
    void onDrive() {
        QFETCH(QString, store);
        QFETCH(QString, mountPoint);
        QFETCH(bool, onDrive);
        // Every row gives a store, so neither the manager's empty answer nor the home folder plays
        // a part.
        QCOMPARE(ollamaModelsOnDrive(mountPoint, sources(store, "", "/home/u")), onDrive);
    }

    // `systemctl --user show-environment`: one assignment a line, the value quoted where it needs
    // it.
    void environmentListing_data() {
        QTest::addColumn<QString>("listing");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "HOME=/root\nOLLAMA_MODELS=/m/x\nPATH=/bin\n"
                               << "/m/x";
        QTest::newRow("a drive label with a space")
            << "HOME=/home/me\nOLLAMA_MODELS=$'/media/me/My Passport/models'\n"
            << "/media/me/My Passport/models";
        QTest::newRow("shell characters") << "OLLAMA_MODELS=$'/srv/it\\'s (old) \\\\ m'\n"
                                          << "/srv/it's (old) \\ m";
        QTest::newRow("the first of two") << "OLLAMA_MODELS=/first\nOLLAMA_MODELS=/second\n"
                                          << "/first";
        // A quote that is never closed gives no value at all, not the part read so far.
        QTest::newRow("malformed") << "OLLAMA_MODELS=$'/media/me/My Passport\n"
                                   << "";
        // The name sought is contained in this one, so it has to match from the start of the
        // assignment.
        QTest::newRow("another variable") << "XOLLAMA_MODELS=/no\n"
                                          << "";
    }
    void environmentListing() {
        QFETCH(QString, listing);
        QFETCH(QString, value);
        QCOMPARE(SystemdQuoting::environmentValue(listing, "OLLAMA_MODELS"), value);
    }

    // `systemctl show --property=Environment ollama.service`: each assignment one word, quoted as
    // a whole where it needs it.
    void serviceEnvironment_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "Environment=HOME=/root OLLAMA_MODELS=/srv/m\n"
                               << "/srv/m";
        QTest::newRow("quoted with a space")
            << "Environment=\"OLLAMA_MODELS=/media/me/My Passport/models\" OLLAMA_HOST=0.0.0.0\n"
            << "/media/me/My Passport/models";
        // The word read is "OLLAMA_MODELS=/srv/\$x \"q\""; the backslashes before the dollar sign
        // and the inner quotes are dropped.
        QTest::newRow("escapes") << "Environment=\"OLLAMA_MODELS=/srv/\\$x \\\"q\\\"\"\n"
                                 << "/srv/$x \"q\"";
        QTest::newRow("none") << "Environment=\n"
                              << "";
        QTest::newRow("malformed") << "Environment=\"OLLAMA_MODELS=/media/me/My Passport\n"
                                   << "";
        QTest::newRow("no property") << ""
                                     << "";
    }
    void serviceEnvironment() {
        QFETCH(QString, output);
        QFETCH(QString, value);
        QCOMPARE(SystemdQuoting::propertyEnvironmentValue(output, "OLLAMA_MODELS"), value);
    }

    // A store on a drive whose label has a space is on that drive.
    void quotedStoreIsOnTheDrive() {
        // Takes the value through both steps, unquoting and then the drive check. Were it cut at
        // the space, it would become /media/me/My and both checks below would fail.
        const QString value = SystemdQuoting::environmentValue(
            "OLLAMA_MODELS=$'/media/me/My Passport/models'\n", "OLLAMA_MODELS");
        QVERIFY(ollamaModelsOnDrive("/media/me/My Passport", sources("", value, "/home/me")));
        QVERIFY(!ollamaModelsOnDrive("/media/me/My", sources("", value, "/home/me")));
    }

    void statusAnswers_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("two models")
            << QByteArray(
                   "{\"models\":[{\"name\":\"llama3:8b\"},{\"name\":\"qwen:7b\",\"size\":1}]}")
            << QStringList{"llama3:8b", "qwen:7b"};
        // An object without a text name is skipped and the others still count, unlike an element
        // that is no object at all, which empties the whole list.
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
        // Escaped quotes and letters outside ASCII show that a name survives being decoded from
        // the list and encoded again in the unload request.
        server.psBody =
            "{\"models\":[{\"name\":\"llama3:8b\"},{\"name\":\"say \\\"hi\\\" – ünïcode\"}]}";
        server.psStatus = 500; // the status is not looked at, only the body
        OllamaClient client(server.url());
        QStringList models;
        bool done = false;
        auto task = fetchModels(client, models, done);
        QTRY_VERIFY(done);
        QCOMPARE(models, (QStringList{"llama3:8b", "say \"hi\" – ünïcode"}));

        // Left true from the listing, the flag would end the next wait before any unload had
        // finished.
        done = false;
        QList<bool> unloaded;
        auto unloading = unloadAll(client, models, unloaded, done);
        QTRY_VERIFY(done);
        QCOMPARE(unloaded, (QList<bool>{true, true}));
        QCOMPARE(server.requestLines,
                 (QByteArrayList{"GET /api/ps", "POST /api/generate", "POST /api/generate"}));
        QCOMPARE(server.generateBodies.size(), 2);
        // The unloads ran one after another, so body i belongs to model i.
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(server.contentTypes[i], "application/json");
            QJsonParseError error;
            const QJsonObject body =
                QJsonDocument::fromJson(server.generateBodies[i], &error).object();
            QCOMPARE(error.error, QJsonParseError::NoError);
            QCOMPARE(body.size(), 2);
            QCOMPARE(body.value("model").toString(), models[i]);
            QVERIFY(body.value("keep_alive").isDouble());
            // The default of -1 makes a missing or non-numeric value fail; a default of 0 would
            // let it pass.
            QCOMPARE(body.value("keep_alive").toInt(-1), 0);
            // The first name has no space, so its body must have none either; the second name has
            // some, so its body passes whatever its layout.
            QVERIFY(!server.generateBodies[i].contains(' ') || models[i].contains(' ')); // compact
        }
    }

    // Each request ends at its deadline counted from its start, however the server stalls; the
    // answers here would be whole and valid if they were waited for.
    void deadlineFromTheStart_data() {
        QTest::addColumn<bool>("unload");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<bool>("trickles");
        QTest::newRow("list, silent") << false << false << false;
        QTest::newRow("list, one byte at a time") << false << true << true;
        QTest::newRow("unload, silent") << true << false << false;
        QTest::newRow("unload, one byte at a time") << true << true << true;
    }
    void deadlineFromTheStart() {
        QFETCH(bool, unload);
        QFETCH(bool, answers);
        QFETCH(bool, trickles);
        FakeOllamaServer server;
        server.answers = answers;
        server.psBody = answerOfSize(100); // two seconds at 20 ms a byte
        if (trickles) server.delivery = FakeOllamaServer::Delivery::trickle;
        // Each limit applies to its own request only.
        OllamaLimits limits;
        (unload ? limits.unloadDeadline : limits.listDeadline) = std::chrono::milliseconds(250);
        const Exchange e = exchange(server, limits, unload);
        QVERIFY(e.done);
        // The lower bound shows that the request did not give up before its 250 ms; the upper one
        // lies below the two seconds a trickled list would need to arrive whole.
        QVERIFY2(e.ms >= 250 && e.ms < 1500, qPrintable(QString::number(e.ms)));
        QVERIFY(e.models.isEmpty());
        if (unload) QCOMPARE(e.unloads, QList<bool>{false});
        // The server notices the closed connection only when its events are processed, hence the
        // repeated check.
        if (trickles) QTRY_COMPARE(server.hungUpEarly, 1);
    }

    // Past the cap an answer is cut off at once and counts as no answer; up to it, it is read.
    void answerSizeCap_data() {
        QTest::addColumn<bool>("unload");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("endless");
        QTest::addColumn<QStringList>("models");
        QTest::addColumn<bool>("unloaded");
        // This row and the next differ by a single padding space, so size alone decides: 4096
        // bytes are still read, 4097 are not.
        QTest::newRow("list at the cap")
            << false << answerOfSize(4096) << false << QStringList{"x"} << false;
        QTest::newRow("list one byte past it")
            << false << answerOfSize(4097) << false << QStringList{} << false;
        QTest::newRow("list without end")
            << false << answerOfSize(100) << true << QStringList{} << false;
        QTest::newRow("unload answer without end")
            << true << QByteArray() << true << QStringList{} << false;
        QTest::newRow("unload answered") << true << QByteArray() << false << QStringList{} << true;
    }
    void answerSizeCap() {
        QFETCH(bool, unload);
        QFETCH(QByteArray, body);
        QFETCH(bool, endless);
        QFETCH(QStringList, models);
        QFETCH(bool, unloaded);
        FakeOllamaServer server;
        server.psBody = body;
        if (endless) server.delivery = FakeOllamaServer::Delivery::endless;
        // Both deadlines lie far above the 3 s allowed below, so a quick end cannot come from
        // them.
        OllamaLimits limits{std::chrono::seconds(10), std::chrono::seconds(10), 4096};
        const Exchange e = exchange(server, limits, unload);
        QVERIFY(e.done);
        QVERIFY2(e.ms < 3000, qPrintable(QString::number(e.ms))); // the cap, not the deadline
        QCOMPARE(e.models, models);
        if (unload) QCOMPARE(e.unloads, QList<bool>{unloaded});
        if (endless) QTRY_COMPARE(server.hungUpEarly, 1);
    }

    // A connection dropped without an answer is reported as a failed unload, and the coroutine
    // still finishes.
    void droppedUnloadFails() {
        FakeOllamaServer server;
        server.dropsGenerate = true;
        const Exchange e = exchange(server, {}, true);
        QVERIFY(e.done);
        QCOMPARE(e.unloads, QList<bool>{false});
    }

    void noServerGivesEmptyList() {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        // Read before closing, since a server that no longer listens reports port 0. Listening
        // first lets the system pick a free port, which nothing serves once it is closed.
        const quint16 port = closed.serverPort();
        closed.close();
        OllamaClient client(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
        // Starts filled, so the final check proves that the failed request replaced the list with
        // an empty one.
        QStringList models{"stale"};
        bool done = false;
        auto task = fetchModels(client, models, done);
        QTRY_VERIFY(done);
        QVERIFY(models.isEmpty());
    }
};

// Runs with a core application only: the client needs an event loop but no display.
QTEST_GUILESS_MAIN(TestOllama)
#include "tst_ollama.moc"
