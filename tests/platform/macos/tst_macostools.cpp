#include "FakeTool.h"
#include "blockers/OpenFiles.h"
#include "blockers/ProcessTable.h"
#include "platform/macos/LaunchctlEnvironment.h"
#include "platform/macos/PmsetPower.h"

#include <QtTest>

namespace {

const QStringList launchdQuery{"getenv", "OLLAMA_MODELS"};
const QString photos = QStringLiteral("/Volumes/Photos");
const QStringList lsofArguments{"-n", "-w", "+c", "0", "-F", "pcfan", "--", photos};
const QStringList psArguments{"-axww", "-o", "pid=,ppid=,%cpu=,command="};

ScanTools fakeTools() {
    ScanTools tools;
    tools.lsof = tools.ps = FakeTool::program();
    return tools;
}

OpenFile file(const QString& fd, std::optional<QChar> access, const QString& path) {
    return {fd, access, path};
}

} // namespace

class TestMacosTools : public QObject {
    Q_OBJECT

  private slots:
    void launchdValue_data() {
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("value");
        QTest::newRow("value and its line feed") << QByteArray("/Volumes/Models/ollama\n")
                                                 << QByteArray() << 0 << "/Volumes/Models/ollama";
        QTest::newRow("inner spaces kept")
            << QByteArray("  ~/My Models \n") << QByteArray() << 0 << "~/My Models";
        QTest::newRow("not set: an empty answer") << QByteArray() << QByteArray() << 0 << "";
        QTest::newRow("only blanks") << QByteArray(" \t\n") << QByteArray() << 0 << "";
        QTest::newRow("failing, with words on standard output")
            << QByteArray("Usage: launchctl getenv <key>\n") << QByteArray() << 64 << "";
        QTest::newRow("failing, with an error")
            << QByteArray() << QByteArray("Could not get environment: 5: Input/output error\n") << 5
            << "";
    }
    void launchdValue() {
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QFETCH(int, status);
        QFETCH(QString, value);
        FakeTool launchctl;
        launchctl.answer(launchdQuery, out, err, status);
        QCOMPARE(LaunchctlEnvironment(FakeTool::program()).value("OLLAMA_MODELS", "ollama"), value);
        QCOMPARE(launchctl.calls(), QList<QStringList>{launchdQuery});
    }

    void launchdMissing() {
        QCOMPARE(LaunchctlEnvironment("/nonexistent/launchctl").value("OLLAMA_MODELS", "ollama"),
                 "");
    }

    void pmsetSleepsNow_data() {
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<int>("status");
        QTest::newRow("sleeps") << QByteArray() << 0;
        QTest::newRow("refused") << QByteArray("Sleep could not be initiated: 0xe00002c1\n") << 1;
    }
    void pmsetSleepsNow() {
        QFETCH(QByteArray, err);
        QFETCH(int, status);
        FakeTool pmset;
        pmset.answer({"sleepnow"}, status == 0 ? "Sleeping now...\n" : "", err, status);
        PmsetPower power(FakeTool::program());
        const std::optional<QString> refused = QCoro::waitFor(power.sleepNow());
        QCOMPARE(pmset.calls(), QList<QStringList>{{"sleepnow"}});
        QCOMPARE(refused.has_value(), status != 0);
        if (refused) QVERIFY2(refused->contains("could not be initiated"), qPrintable(*refused));
    }

    void lsofRecorded() {
        FakeTool lsof;
        lsof.answer(lsofArguments, FakeTool::recorded("lsof-photos.txt"));
        const auto found = openFileHolders(photos, fakeTools());
        QCOMPARE(found.error, std::nullopt);
        const QString library = photos + "/Photos Library.photoslibrary";
        const QString spotlight = photos + "/.Spotlight-V100/Store-V2/9F1A";
        const QList<Holder> expected{
            {88, "mds", {file("cwd", std::nullopt, photos)}},
            {412,
             "mds_stores",
             {file("5", 'r', spotlight + "/store.db"),
              file("6", 'u', spotlight + "/journalAttr.3")}},
            {1203,
             "Photos",
             {file("txt", std::nullopt, library + "/resources/derivatives/masters/0/01.jpg"),
              file("23", 'u', library + "/database/Photos.sqlite")}},
            {5120,
             "Google Chrome Helper (Renderer)",
             {file("47", 'r', photos + "/Trip/IMG_0412.HEIC")}},
            {7001,
             "java",
             {file("cwd", std::nullopt, photos + "/code/app"),
              file("211", 'w', photos + "/code/app/build/tmp/out.jar")}},
        };
        QCOMPARE(found.value, expected);
        QCOMPARE(lsof.calls(), QList<QStringList>{lsofArguments});
    }

    void lsofOddAnswers_data() {
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("failed");
        QTest::newRow("nothing open") << QByteArray() << 1 << false;
        QTest::newRow("mount point gone")
            << QByteArray("lsof: status error on /Volumes/Photos: No such file or directory\n") << 1
            << true;
        QTest::newRow("another status, silent") << QByteArray() << 2 << true;
    }
    void lsofOddAnswers() {
        QFETCH(QByteArray, err);
        QFETCH(int, status);
        QFETCH(bool, failed);
        FakeTool lsof;
        lsof.answer(lsofArguments, {}, err, status);
        const auto found = openFileHolders(photos, fakeTools());
        QCOMPARE(found.value, QList<Holder>());
        QCOMPARE(found.error.has_value(), failed);
    }

    void psRecorded_data() {
        QTest::addColumn<QString>("recording");
        QTest::addColumn<double>("gradleCpu");
        QTest::newRow("decimal point") << "ps-axww.txt" << 97.4;
        // A locale with a decimal comma: the share does not read, the rest of the row does.
        QTest::newRow("decimal comma") << "ps-axww-comma.txt" << 0.0;
    }
    void psRecorded() {
        QFETCH(QString, recording);
        QFETCH(double, gradleCpu);
        FakeTool ps;
        ps.answer(psArguments, FakeTool::recorded(recording));
        const auto found = processTable(fakeTools());
        QCOMPARE(found.error, std::nullopt);
        const ProcessTable& table = found.value;
        QCOMPARE(table.size(), 9);
        QCOMPARE(table.value(1).ppid, 0);
        QCOMPARE(table.value(880).command, "(mdworker_shared)");
        const ProcInfo helper = table.value(5120);
        QCOMPARE(helper.ppid, 5100);
        QVERIFY(helper.command.startsWith("/Applications/Google Chrome.app/Contents/Frameworks/"));
        QVERIFY(helper.command.endsWith(
            "/MacOS/Google Chrome Helper (Renderer) --type=renderer --lang=en-GB"));
        QCOMPARE(table.value(7001).cpu, gradleCpu);
        QVERIFY(table.value(7001).command.endsWith("GradleDaemon 8.5"));
        QCOMPARE(ps.calls(), QList<QStringList>{psArguments});
    }

    void psOddAnswers_data() {
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<int>("status");
        QTest::newRow("nothing listed") << QByteArray() << 0;
        QTest::newRow("refused an option")
            << QByteArray("ps: illegal option -- w\nusage: ps [-AaCcEefhjlMmrSTvwXx]\n") << 1;
    }
    void psOddAnswers() {
        QFETCH(QByteArray, err);
        QFETCH(int, status);
        FakeTool ps;
        ps.answer(psArguments, {}, err, status);
        const auto found = processTable(fakeTools());
        QVERIFY(found.error);
        QVERIFY(found.value.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestMacosTools)
#include "tst_macostools.moc"
