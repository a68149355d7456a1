// The volume scan with tools that fail in every way a real one can, and with the real lsof and
// ps: a scan that failed never reads as a volume nothing holds. On a real loop volume, the scan
// Linux makes through /proc gives what lsof and ps give.
#include "blockers/Classification.h"
#include "blockers/ScanTasks.h"
#include "fakes/FakePlatform.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/LoopDrive.h"
#include "platform/PooledDiskHolders.h"
#include "platform/linux/LinuxDiskHolders.h"

#include <QtTest>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString missing = QStringLiteral("/nonexistent/tool");

using Holders = std::shared_ptr<const BlockingDiskHolders>;

// The scans as the program awaits them.
VolumeScan scanVolume(const QString& mountPoint, const ScanTools& tools = {}) {
    return QCoro::waitFor(ScanTasks::volume(mountPoint, tools));
}
VolumeScan scanVolume(const QString& mountPoint, Holders holders, const ScanTools& tools) {
    const PooledDiskHolders pooled(std::move(holders));
    return QCoro::waitFor(ScanTasks::volume(mountPoint, pooled, tools));
}
VolumeScan scanDisk(const QString& disk, Holders holders, const ScanTools& tools = {}) {
    const PooledDiskHolders pooled(std::move(holders));
    return QCoro::waitFor(ScanTasks::disk(disk, pooled, tools));
}

class ScanRig {
  public:
    // A tool that runs body as a shell script; "" for the real one, "missing" for none.
    QString tool(const QString& name, const QString& body, const QString& real) {
        if (body.isEmpty()) return real;
        if (body == QLatin1String("missing")) return missing + u'-' + name;
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return {};
        file.write("#!/bin/sh\n" + body.toUtf8() + "\n");
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        return path;
    }
    QString folder() const { return m_dir.filePath("volume"); }
    bool makeFolder() const { return QDir().mkpath(folder()); }

  private:
    QTemporaryDir m_dir;
};

const QString onePsRow = QStringLiteral("echo '1 0 0.0 /sbin/init'");

QString notStarted(const QString& path) {
    return QStringLiteral("The program “%1” could not be started: No such file or directory "
                          "(errno 2)")
        .arg(path);
}

// "pid command: fd access path, ..." of each holder, and "pid ppid command" of its table row.
QStringList describe(const VolumeScan& scan) {
    QStringList lines;
    for (const Holder& h : scan.holders) {
        QStringList files;
        for (const OpenFile& f : h.files)
            files << f.fd + u' ' + (f.access ? QString(*f.access) : QStringLiteral("-")) + u' ' +
                         f.path;
        const ProcInfo row = scan.table.value(h.pid);
        lines << QStringLiteral("%1 %2: %3").arg(h.pid).arg(h.command, files.join(", "))
              << QStringLiteral("%1 %2 %3").arg(h.pid).arg(row.ppid).arg(row.command);
    }
    return lines;
}

QStringList describe(const BlockerReport& r) {
    QStringList lines;
    for (const auto& p : r.programs())
        lines << QStringLiteral("program %1 %2 %3 %4 %5")
                     .arg(p.pid)
                     .arg(p.name)
                     .arg(p.files)
                     .arg(p.writing)
                     .arg(p.path);
    for (const auto& k : r.kept())
        lines << QStringLiteral("kept %1 %2 %3 %4").arg(k.pid).arg(k.name, k.detail, k.path);
    for (const auto& d : r.daemons() + r.busyDaemons())
        lines << QStringLiteral("daemon %1 %2").arg(d.pid).arg(d.name);
    return lines;
}

} // namespace

class TestVolumeScan : public QObject {
    Q_OBJECT
  private slots:
    void failingTools_data() {
        QTest::addColumn<QString>("lsof"); // script; "" the real lsof, "missing" none
        QTest::addColumn<QString>("ps");
        QTest::addColumn<int>("deadlineMs");
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<QString>("error"); // %1 the lsof used, %2 the ps used
        const int long_ = 20000, plenty = 1 << 20;
        QTest::newRow("lsof missing")
            << "missing" << onePsRow << long_ << plenty << notStarted(missing + "-lsof");
        QTest::newRow("ps missing") << ""
                                    << "missing" << long_ << plenty << notStarted(missing + "-ps");
        QTest::newRow("both missing")
            << "missing"
            << "missing" << long_ << plenty
            << notStarted(missing + "-lsof") + "; " + notStarted(missing + "-ps");
        QTest::newRow("lsof hangs")
            << "exec sleep 1000" << onePsRow << 300 << plenty << "“%1” did not answer within 0.3 s";
        QTest::newRow("ps hangs") << ""
                                  << "exec sleep 1000" << 300 << plenty
                                  << "“%2” did not answer within 0.3 s";
        QTest::newRow("lsof answers endlessly")
            << "exec yes p1" << onePsRow << long_ << 65536
            << "“%1” wrote more than 65536 bytes and was stopped";
        QTest::newRow("lsof says why it failed")
            << "echo 'lsof: status error on /x: Permission denied' >&2; exit 1" << onePsRow << long_
            << plenty << "“%1” failed: lsof: status error on /x: Permission denied";
        QTest::newRow("lsof fails with another status")
            << "exit 2" << onePsRow << long_ << plenty << "“%1” failed: exit 2";
        QTest::newRow("lsof killed by a signal")
            << "kill -SEGV $$" << onePsRow << long_ << plenty << "“%1” was ended by signal 11";
        QTest::newRow("ps says why it failed") << "exit 1"
                                               << "echo 'ps: unknown option' >&2; exit 1" << long_
                                               << plenty << "“%2” failed: ps: unknown option";
        QTest::newRow("ps fails without a word")
            << "exit 1"
            << "exit 1" << long_ << plenty << "“%2” failed: exit 1";
        QTest::newRow("ps lists nothing")
            << "exit 1"
            << "exit 0" << long_ << plenty << "“%2” listed no process";
    }
    void failingTools() {
        QFETCH(QString, lsof);
        QFETCH(QString, ps);
        QFETCH(int, deadlineMs);
        QFETCH(int, maxBytes);
        QFETCH(QString, error);
        ScanRig rig;
        QVERIFY(rig.makeFolder());
        ScanTools tools{rig.tool("lsof", lsof, ScanTools().lsof),
                        rig.tool("ps", ps, ScanTools().ps),
                        {std::chrono::milliseconds(deadlineMs), qsizetype(maxBytes)}};
        QElapsedTimer timer;
        timer.start();
        const VolumeScan scan = scanVolume(rig.folder(), tools);
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(scan.error,
                 std::optional(error.replace("%1", tools.lsof).replace("%2", tools.ps)));
        QVERIFY(scan.holders.isEmpty());
        QVERIFY(scan.table.isEmpty());

        FakeWorkspace workspace;
        const BlockerReport report = classifyScan(scan, workspace);
        QCOMPARE(report.error, scan.error);
        QVERIFY(report.apps().isEmpty() && report.programs().isEmpty() && report.kept().isEmpty());
    }

    // Answers that are answers: lsof's silent exit 1 is a volume nothing holds.
    void answers_data() {
        QTest::addColumn<QString>("lsof");
        QTest::addColumn<QList<int>>("holders");
        QTest::newRow("nothing holds it, silently") << "exit 1" << QList<int>{};
        QTest::newRow("one holder") << "printf 'p42\\ncvim\\nf3\\naw\\nn/v/a\\n'" << QList<int>{42};
        QTest::newRow("a warning beside a whole answer")
            << "echo 'lsof: WARNING: something' >&2; printf 'p42\\ncvim\\nf3\\nn/v/a\\n'"
            << QList<int>{42};
    }
    void answers() {
        QFETCH(QString, lsof);
        QFETCH(QList<int>, holders);
        ScanRig rig;
        QVERIFY(rig.makeFolder());
        const VolumeScan scan =
            scanVolume(rig.folder(), {rig.tool("lsof", lsof, {}), rig.tool("ps", onePsRow, {})});
        QCOMPARE(scan.error, std::nullopt);
        QList<int> pids;
        for (const Holder& h : scan.holders)
            pids << h.pid;
        QCOMPARE(pids, holders);
        QCOMPARE(scan.table, (ProcessTable{{1, {0, 0.0, "/sbin/init"}}}));
    }

    // The real tools: a folder nobody holds is an answer, a path that is not there a failure.
    void realTools() {
        ScanRig rig;
        QVERIFY(rig.makeFolder());
        const VolumeScan free = scanVolume(rig.folder());
        QCOMPARE(free.error, std::nullopt);
        QVERIFY(free.holders.isEmpty());
        QVERIFY(free.table.contains(int(QCoreApplication::applicationPid())));

        const VolumeScan gone = scanVolume(rig.folder() + "/not-there");
        QVERIFY(gone.error);
        QVERIFY2(gone.error->startsWith(QStringLiteral("“%1” failed: lsof: status error on %2")
                                            .arg(ScanTools().lsof, rig.folder() + "/not-there")),
                 qPrintable(*gone.error));
        QVERIFY(gone.holders.isEmpty());
        QVERIFY(gone.table.isEmpty());
    }

    // Processes that hold files on a real volume in every way a shell can: the scan by device
    // number and the table from /proc, with neither tool there to run, give the rows lsof and ps
    // give, and so the same report.
    void procScanGivesWhatTheToolsGive() {
        REQUIRE_LOOP_DRIVES();
        auto drive = LoopDrive::single("tw-vscan");
        QVERIFY(drive);
        const QString at = drive->mount();
        QVERIFY(!at.isEmpty());
        for (const char* file : {"r", "w", "u", "gone"})
            QVERIFY(QFile(at + "/" + file).open(QIODevice::WriteOnly));
        const QStringList scripts{
            R"(exec 3<"$0/r"; exec sleep 300)",
            R"(exec 3>>"$0/w" 4<"$0/r"; exec sleep 300)",
            R"(exec 3<>"$0/u"; exec sleep 300)",
            R"(exec 3<"$0/gone"; rm "$0/gone"; exec sleep 300)",
            R"(cd "$0"; exec sleep 300)",
            R"(exec 3<"$0/r"; exec -a GradleDaemon sleep 300)",
        };
        std::vector<std::unique_ptr<QProcess>> children;
        for (const QString& script : scripts) {
            children.push_back(std::make_unique<QProcess>());
            children.back()->start("/bin/bash", {"-c", script, at});
            QVERIFY(children.back()->waitForStarted());
        }
        const ScanTools none{missing + "-lsof", missing + "-ps", {}};
        QStringList byProc;
        QTRY_VERIFY_WITH_TIMEOUT(
            (byProc = describe(scanVolume(at, std::make_shared<LinuxDiskHolders>(), none)))
                    .size() == 2 * qsizetype(scripts.size()),
            10000);
        const VolumeScan tools = scanVolume(at);
        const VolumeScan proc = scanVolume(at, std::make_shared<LinuxDiskHolders>(), none);
        QCOMPARE(tools.error, std::nullopt);
        QCOMPARE(proc.error, std::nullopt);
        QCOMPARE(describe(proc), describe(tools));
        FakeWorkspace workspace;
        QCOMPARE(describe(classifyScan(proc, workspace)), describe(classifyScan(tools, workspace)));
        for (auto& child : children) {
            child->kill();
            child->waitForFinished();
        }
    }

    void diskScanFailsWithPs() {
        // Any disk of this machine will do: what holds it is not looked at here.
        const QStringList disks =
            QDir("/sys/block").entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        if (disks.isEmpty()) QSKIP("no block device in /sys/block");
        ScanTools tools;
        tools.ps = missing;
        // A system that cannot be read directly runs ps, whose failure fails the scan.
        const VolumeScan scan = scanDisk(disks.first(), std::make_shared<FakeDiskHolders>(), tools);
        QCOMPARE(scan.error, std::optional(notStarted(missing)));
        // Linux's /proc gives the table without ps.
        const VolumeScan whole =
            scanDisk(disks.first(), std::make_shared<LinuxDiskHolders>(), tools);
        QCOMPARE(whole.error, std::nullopt);
        QCOMPARE(whole.table.value(int(::getpid())).ppid, int(::getppid()));
        // A disk that is not there is no disk that nothing holds.
        const VolumeScan none =
            scanDisk("tarnwick-no-such-disk", std::make_shared<LinuxDiskHolders>());
        QVERIFY(none.error && none.error->contains("tarnwick-no-such-disk"));
        QVERIFY(none.holders.isEmpty());
        QVERIFY(none.table.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestVolumeScan)
#include "tst_volumescan.moc"
