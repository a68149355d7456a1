// The --plan report end to end: a real loop volume, real processes holding files on it, the
// real lsof and ps, and the real executable; and the drive it reports on.
#include "app/PlanReport.h"
#include "blockers/Classification.h"
#include "blockers/Ollama.h"
#include "blockers/OpenFiles.h"
#include "controller/TarnwickController.h"
#include "fakes/FakePlatform.h"
#include "fakes/LoopDrive.h"
#include "platform/Shell.h"
#include "platform/Strings.h"

#include <QtTest>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct Run {
    QString out;
    int exitCode = -1;
};

Run plan(const QStringList& arguments, const QString& configHome, const QString& ollamaModels) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", configHome);
    env.insert("OLLAMA_MODELS", ollamaModels);
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("TARNWICK_BIN"), arguments);
    p.waitForFinished(60000);
    return {QString::fromUtf8(p.readAllStandardOutput()), p.exitCode()};
}

// What a piece of code writes on standard error while it runs.
template <typename Work> QByteArray standardError(Work work) {
    QTemporaryFile capture;
    if (!capture.open()) return "(no capture file)";
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture.handle(), STDERR_FILENO);
    work();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    capture.seek(0);
    return capture.readAll();
}

void storeVolumeUuid(const QString& configHome, const QString& uuid) {
    QDir().mkpath(configHome + "/Tarnwick");
    QSettings settings(configHome + "/Tarnwick/Tarnwick.conf", QSettings::IniFormat);
    settings.setValue("volumeUUID", uuid);
}

} // namespace
Q_DECLARE_METATYPE(std::optional<QString>)

class TestPlan : public QObject {
    Q_OBJECT
    QTemporaryDir m_bin;
    QList<QProcess*> m_children;

    // A child whose command name is `name`, started through `program` linked under that name.
    QProcess* start(const QString& name, const QString& program, const QString& script,
                    const QStringList& arguments, const QString& workingDirectory = {}) {
        const QString link = m_bin.filePath(name);
        QDir().mkpath(QFileInfo(link).path());
        QFile::link(program, link);
        auto* p = new QProcess(this);
        if (!workingDirectory.isEmpty()) p->setWorkingDirectory(workingDirectory);
        p->start("/bin/sh", QStringList{"-c", script, link} + arguments);
        p->waitForStarted();
        m_children << p;
        return p;
    }

  private slots:
    void initTestCase() { Strings::install(*QCoreApplication::instance()); }
    void cleanup() {
        for (QProcess* p : m_children) {
            p->kill();
            p->waitForFinished();
        }
        qDeleteAll(m_children);
        m_children.clear();
    }

    // The stored drive is read as the window reads it; settings written by hand, into a file
    // no store of this process has read before.
    void chosenDrive_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("chosen"); // "" for none
        QTest::newRow("named wins") << QByteArray("volumeUUID=A-1") << "N-1"
                                    << "N-1";
        QTest::newRow("stored text") << QByteArray("volumeUUID=A-1") << ""
                                     << "A-1";
        QTest::newRow("stored bytes") << QByteArray("volumeUUID=@ByteArray(A-1)") << ""
                                      << "A-1";
        QTest::newRow("a list is none") << QByteArray("volumeUUID=A-1, A-2") << ""
                                        << "S-1";
        QTest::newRow("nothing stored") << QByteArray() << ""
                                        << "S-1";
    }
    void chosenDrive() {
        QFETCH(QByteArray, stored);
        QFETCH(QString, named);
        QFETCH(QString, chosen);
        FakePlatform fake;
        const QString path = fake.dir.filePath("by-hand.ini");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\n" + stored + "\n");
        file.close();
        fake.platform.settings = std::make_unique<SettingsStore>(path);
        fake.volumes->setVolumes({{"/media/u/other", true, false, false, "O-1", "other"},
                                  {"/media/u/storage", true, false, false, "S-1", "storage"}});
        const auto uuid =
            chosenUuid(named.isEmpty() ? std::nullopt : std::optional(named), fake.platform);
        QCOMPARE(uuid.value_or(""), chosen);
        // Without a volume labelled "storage" an unreadable value chooses nothing.
        fake.volumes->setVolumes({});
        if (chosen == "S-1") QCOMPARE(chosenUuid(std::nullopt, fake.platform), std::nullopt);
    }

    // The real lsof on a volume's folder: a folder nobody holds lists nobody, a scan that fails
    // lists nobody either but says so on standard error.
    void planOfAFailedScan_data() {
        QTest::addColumn<bool>("folderThere");
        QTest::newRow("nobody holds it") << true;
        QTest::newRow("the scan fails") << false;
    }
    void planOfAFailedScan() {
        QFETCH(bool, folderThere);
        FakePlatform fake;
        const QString at = fake.dir.filePath("storage");
        if (folderThere) QVERIFY(QDir().mkpath(at));
        fake.disk->add("U-1", {"storage", "disk5", at, true, true});
        QStringList lines;
        const QByteArray err = standardError([&] {
            lines = planLines({"--plan", "U-1"}, fake.platform, {"/srv/ollama", {}, "/home/u"});
        });
        QCOMPARE(lines,
                 (QStringList{
                     "volume storage uuid U-1 container disk5 mount " + at,
                     "ollama models /srv/ollama \u2192 not on this drive: leave Ollama alone"}));
        if (folderThere)
            QCOMPARE(err, QByteArray());
        else
            QCOMPARE(QString::fromUtf8(err),
                     QStringLiteral("error: “/usr/bin/lsof” failed: lsof: status error on %1: No "
                                    "such file or directory\n")
                         .arg(at));
    }

    // What the window lists before it unmounts, the plan lists too: an application that may
    // have unsaved changes to a document there, though it holds nothing open.
    void planOfUnsavedWork() {
        FakePlatform fake;
        const QString at = fake.dir.filePath("storage");
        QVERIFY(QDir().mkpath(at));
        fake.disk->add("U-1", {"storage", "disk5", at, true, true});
        const AppRef pad = fake.workspace->add(100, "Mousepad", "org.xfce.mousepad");
        fake.workspace->recentWork = {{pad, {at + "/notes.txt"}}};
        const QStringList lines =
            planLines({"--plan", "U-1"}, fake.platform, {"/srv/ollama", {}, "/home/u"});
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.last(), "ASK  unsaved Mousepad (100) " +
                                   Strings::format("detail.unsavedChanges", "notes.txt"));
    }

    // The lines for a whole disk beyond its processes: the kernel's holders, what the scan
    // could not see, and a failed scan, said on standard error with the failure's words.
    void linesOfADisk_data() {
        QTest::addColumn<QList<KernelHolder>>("kernel");
        QTest::addColumn<int>("unreadable");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<bool>("held");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("err");
        using K = KernelHolder::Kind;
        const QString unseen = "HELD unseen  " + Strings::text("row.unseen") + ": ";
        const QString failure = "“/bin/ps” was ended by signal 9";
        QTest::newRow("loop device and swap file")
            << QList<KernelHolder>{{K::loopDevice, "/dev/loop9", "/m/i.img"},
                                   {K::swapFile, {}, "/m/swap"}}
            << 2 << std::optional<QString>() << true
            << QStringList{"HELD kernel  " + Strings::format("row.loopDevice", "/dev/loop9") +
                               ": " +
                               Strings::format("detail.loopDevice", "/dev/loop9", "/m/i.img"),
                           "HELD kernel  " + Strings::format("row.swapFile", "/m/swap") + ": " +
                               Strings::format("detail.swap", "/m/swap")}
            << QString();
        QTest::newRow("others closed")
            << QList<KernelHolder>{} << 2 << std::optional<QString>() << false
            << QStringList{unseen + Strings::text("detail.unseen")} << QString();
        QTest::newRow("nothing, held")
            << QList<KernelHolder>{} << 0 << std::optional<QString>() << true
            << QStringList{unseen + Strings::text("detail.unseenKernel")} << QString();
        QTest::newRow("nothing, free") << QList<KernelHolder>{} << 0 << std::optional<QString>()
                                       << false << QStringList{} << QString();
        QTest::newRow("scan failed") << QList<KernelHolder>{} << 0
                                     << std::optional<QString>(failure) << true << QStringList{}
                                     << "error: " + Strings::text("row.scanFailed") + ": " +
                                            Strings::format("detail.scanFailed", failure) + "\n";
    }
    void linesOfADisk() {
        QFETCH(QList<KernelHolder>, kernel);
        QFETCH(int, unreadable);
        QFETCH(std::optional<QString>, error);
        QFETCH(bool, held);
        QFETCH(QStringList, lines);
        QFETCH(QString, err);
        BlockerReport report;
        report.kernel = kernel;
        report.unreadable = unreadable;
        report.error = error;
        QStringList printed;
        const QByteArray said = standardError([&] { printed = diskReportLines(report, held); });
        QCOMPARE(printed, lines);
        QCOMPARE(QString::fromUtf8(said), err);
    }

    // The window's rows and the plan's lines are made from the same holders: one line per row,
    // in the same order, and the window's blocked list is what the plan asks about or cannot
    // end.
    void windowAndPlanAgree() {
        FakeWorkspace ws;
        ws.add(100, "Editor", "org.example.Editor");
        ws.add(200, "Viewer", "org.example.Viewer");
        ws.add(300, "XTerm", "debian-xterm");
        const ProcessTable table{{100, {1, 0, "editor"}},
                                 {101, {100, 0, "worker"}},
                                 {200, {1, 0, "viewer"}},
                                 {300, {1, 0, "xterm"}},
                                 {301, {300, 0, "/bin/bash"}},
                                 {400, {1, 55.0, "java ... GradleDaemon 8.5"}},
                                 {401, {1, 0.0, "java ... GradleDaemon 8.5"}},
                                 {500, {1, 0, "/usr/libexec/tracker-miner-fs-3"}},
                                 {501, {1, 0, "/usr/libexec/xdg-document-portal"}},
                                 {600, {1, 0, "cp a b"}},
                                 {601, {1, 0, "tail -f log"}}};
        const auto fd = [](const char* name, char access = 'r') {
            return OpenFile{name, QChar(access), QStringLiteral("/m/") + name};
        };
        BlockerReport report = classifyBlockers({{601, "tail", {fd("cwd")}},
                                                 {600, "cp", {fd("4", 'w')}},
                                                 {501, "xdg-document-po", {fd("5")}},
                                                 {500, "tracker-miner-f", {fd("6")}},
                                                 {401, "java", {fd("7")}},
                                                 {400, "java", {fd("8")}},
                                                 {301, "bash", {fd("cwd")}},
                                                 {200, "viewer", {fd("cwd")}},
                                                 {101, "worker", {fd("9")}},
                                                 {100, "editor", {fd("10", 'u')}}},
                                                table, ws);
        report.kernel = {{KernelHolder::Kind::loopDevice, "/dev/loop9", "/m/i.img"}};
        report.signs = {{DiskSign::Kind::mountedElsewhere, 700, "udisksd", "/run/other"}};
        const QList<BlockerRow> rows = TarnwickController::holderRows(report, true);
        const QStringList lines = reportLines(report, true);
        QCOMPARE(lines.size(), 11);
        QCOMPARE(rows.size(), lines.size());
        QStringList asked;
        for (int i = 0; i < rows.size(); ++i) {
            QVERIFY2(lines[i].contains(rows[i].name), qPrintable(lines[i]));
            // A process row names its process in the plan too.
            if (rows[i].isProcess() && !rows[i].app)
                QVERIFY2(lines[i].contains(QStringLiteral("(%1)").arg(rows[i].id)),
                         qPrintable(lines[i]));
            if (lines[i].startsWith("ASK") || lines[i].startsWith("WAIT") ||
                lines[i].startsWith("HELD helper"))
                asked << rows[i].name;
        }
        QStringList blocking;
        for (const BlockerRow& row : TarnwickController::blockerRows(report))
            blocking << row.name;
        QCOMPARE(blocking, asked);
        QCOMPARE(asked.size(), 4); // the editor, the busy daemon, cp (waited for), the portal
    }

    void planOfAHeldVolume() {
        REQUIRE_LOOP_DRIVES();
        auto drive = LoopDrive::single("tw-plan");
        QVERIFY(drive);
        const QString at = drive->mount();
        QVERIFY(!at.isEmpty());
        for (const char* file : {"r.txt", "b.txt", "d.txt"})
            QFile(at + "/" + file).open(QIODevice::WriteOnly);

        const QProcess* keeper = start("keeper", "/bin/sleep", "exec \"$0\" 300", {}, at);
        const QProcess* writer =
            start("writer", "/bin/sleep", "exec 3>\"$1/w.txt\"; exec \"$0\" 300", {at});
        const QProcess* reader =
            start("reader", "/bin/sleep", "exec 3<\"$1/r.txt\"; exec \"$0\" 300", {at});
        // Build daemons as Gradle starts them: java, with the daemon's main class. The shell
        // that stands in for java keeps the file; what it runs does not.
        const QString gradle = "org.gradle.launcher.daemon.bootstrap.GradleDaemon";
        const QProcess* idle =
            start("idle/java", "/bin/sh",
                  "exec 3<\"$1/d.txt\"; exec \"$0\" -c 'sleep 300 3<&-; :' \"$2\"", {at, gradle});
        const QProcess* busy =
            start("busy/java", "/bin/sh",
                  "exec 3<\"$1/b.txt\"; exec \"$0\" -c 'while :; do :; done' \"$2\"", {at, gradle});
        // Our own open file on the volume is never listed by our own scan.
        QFile ours(at + "/ours.txt");
        QVERIFY(ours.open(QIODevice::WriteOnly));
        QStringList names;
        QTRY_VERIFY_WITH_TIMEOUT(
            ([&] {
                names.clear();
                for (const Holder& h : openFileHolders(at).value)
                    names << h.command;
                names.sort();
                return names == QStringList{"java", "java", "keeper", "reader", "writer"};
            }()),
            10000);
        ours.close();
        QTest::qWait(500); // let the busy one's CPU share build up

        QTemporaryDir config;
        const Run run = plan({"--plan", drive->uuid()}, config.path(), at + "/ollama");
        QCOMPARE(run.exitCode, 0);
        const QString pid = "%1";
        // The writer is a copy under way, listed before what only reads.
        const QStringList programs{
            QString("WAIT copy    writer (%1) %2")
                .arg(writer->processId())
                .arg(Strings::format("detail.copying", "w.txt")),
            QString("ASK  reader  reader (%1) files 1").arg(reader->processId())};
        const QStringList expected =
            QStringList{
                QString("volume tw-plan uuid %1 container %2 mount %3")
                    .arg(drive->uuid(), drive->disk(), at),
                QString("ollama models %1/ollama \u2192 on this drive: unload loaded models")
                    .arg(at),
                QString("ASK  busy    %1 (%2)")
                    .arg(Strings::text("daemon.gradle"))
                    .arg(busy->processId())} +
            programs +
            QStringList{QString("STOP daemon  %1 (%2)")
                            .arg(Strings::text("daemon.gradle"))
                            .arg(idle->processId()),
                        QString("KEEP         keeper (%1) %2")
                            .arg(keeper->processId())
                            .arg(Strings::text("reason.folder")),
                        ""};
        QVERIFY2(run.out.split(QChar(10)) == expected, qPrintable(run.out));

        // The UUID may also come from the settings, and Ollama may live elsewhere.
        storeVolumeUuid(config.path(), drive->uuid());
        const Run fromSettings =
            plan({"--plan", "--login-item", "on"}, config.path(), "/srv/ollama");
        QCOMPARE(fromSettings.out.split('\n').value(1),
                 "ollama models /srv/ollama \u2192 not on this drive: leave Ollama alone");
        QVERIFY(!QFile::exists(config.path() + "/autostart")); // --plan outranks --login-item
    }

    void planOfAFreeVolumeAndAnUnmountedOne() {
        REQUIRE_LOOP_DRIVES();
        // Nothing stored falls back to the volume labelled "storage", so this one test needs that
        // label; a real drive already carrying it would be the one found.
        if (QFileInfo::exists("/dev/disk/by-label/storage"))
            QSKIP("a drive attached to this machine is already labelled \"storage\"");
        auto drive = LoopDrive::single("storage");
        QVERIFY(drive);
        const QString at = drive->mount();
        QVERIFY(!at.isEmpty());
        QTemporaryDir config;
        // Nothing stored: the volume named "storage" is found; nothing holds it: two lines.
        Run run = plan({"--plan"}, config.path(), "/srv/ollama");
        QCOMPARE(run.out.split('\n', Qt::SkipEmptyParts).size(), 2);
        QVERIFY(run.out.startsWith("volume storage uuid " + drive->uuid()));

        QVERIFY(Shell::run("/usr/bin/udisksctl",
                           {"unmount", "--no-user-interaction", "-b", drive->device()})
                    .status == 0);
        storeVolumeUuid(config.path(), drive->uuid());
        run = plan({"--plan", "-x"}, config.path(), "/srv/ollama"); // "-x" is no UUID
        QCOMPARE(run.out, QString("volume storage uuid %1 container %2 mount -\n")
                              .arg(drive->uuid(), drive->disk()));

        run =
            plan({"--plan", "00000000-0000-4000-8000-00000000dead"}, config.path(), "/srv/ollama");
        QCOMPARE(run.out, "no volume\n");
    }
};

QTEST_GUILESS_MAIN(TestPlan)
#include "tst_plan.moc"
