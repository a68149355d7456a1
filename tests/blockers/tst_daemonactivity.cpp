// Build daemons told busy from idle by their CPU share now: the share measured over one window,
// which starts when the scan read the process table, the report sorted again by it, /proc's CPU
// times, and real daemons whose lifetime average and share now disagree.
#include "blockers/DaemonActivity.h"
#include "blockers/ScanTasks.h"
#include "fakes/FakePlatform.h"
#include "platform/Strings.h"
#include "platform/linux/ProcStatCpu.h"

#include <QtTest>

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

namespace {

// Answers a test scripted: one list per process, an answer per call, nothing once used up.
class ScriptedCpu final : public ProcessCpu {
  public:
    mutable QHash<int, QList<std::optional<nanoseconds>>> answers;
    std::optional<nanoseconds> cpuTime(int pid) const override {
        auto it = answers.find(pid);
        return it == answers.end() || it->isEmpty() ? std::nullopt : it->takeFirst();
    }
};

const QString gradle = QStringLiteral("java org.gradle.launcher.daemon.bootstrap.GradleDaemon 8.5");

QList<int> pids(const QList<Blocker>& daemons) {
    QList<int> list;
    for (const auto& d : daemons)
        list << d.pid;
    return list;
}

// Build daemons each holding a file, with the %cpu ps printed for them.
VolumeScan daemonScan(const QList<QPair<int, double>>& psFigures) {
    VolumeScan scan;
    for (const auto& [pid, cpu] : psFigures) {
        scan.holders << Holder{pid, "java", {{"5", u'r', "/v/build.lock"}}};
        scan.table.insert(pid, {1, cpu, gradle});
    }
    return scan;
}

bool readLine(QProcess& p, const QByteArray& line) {
    while (!p.canReadLine())
        if (!p.waitForReadyRead(10000)) return false;
    return p.readLine().trimmed() == line;
}

} // namespace

class TestDaemonActivity : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { Strings::install(*QCoreApplication::instance()); }

    void shares_data() {
        QTest::addColumn<std::optional<nanoseconds>>("before");
        QTest::addColumn<std::optional<nanoseconds>>("after");
        QTest::addColumn<std::optional<double>>("share"); // over a 500 ms window
        using Time = std::optional<nanoseconds>;
        using Share = std::optional<double>;
        QTest::newRow("half a CPU") << Time(10s) << Time(10250ms) << Share(50.0);
        QTest::newRow("idle") << Time(5s) << Time(5s) << Share(0.0);
        QTest::newRow("two CPUs") << Time(0s) << Time(1s) << Share(200.0);
        QTest::newRow("unreadable") << Time() << Time() << Share();
        QTest::newRow("gone meanwhile") << Time(1s) << Time() << Share();
        QTest::newRow("identifier taken by a new process") << Time(5s) << Time(1s) << Share();
    }
    void shares() {
        QFETCH(std::optional<nanoseconds>, before);
        QFETCH(std::optional<nanoseconds>, after);
        QFETCH(std::optional<double>, share);
        ScriptedCpu cpu;
        cpu.answers[7] = {before, after};
        cpu.answers[8] = {0ns, 100ms}; // a neighbour in the same window: 20 %
        TestClock clock;
        const QHash<int, double> shares = QCoro::waitFor(cpuSharesNow({7, 8}, cpu, clock, 500ms));
        QCOMPARE(shares.contains(7), share.has_value());
        if (share) QCOMPARE(shares.value(7), *share);
        QCOMPARE(shares.value(8), 20.0);
        QCOMPARE(clock.elapsed(), 500ms); // one window for both
    }

    void nothingReadableNothingWaited() {
        ScriptedCpu cpu;
        TestClock clock;
        QVERIFY(QCoro::waitFor(cpuSharesNow({7, 8}, cpu, clock, 500ms)).isEmpty());
        QVERIFY(QCoro::waitFor(cpuSharesNow({}, cpu, clock, 500ms)).isEmpty());
        QCOMPARE(clock.elapsed(), 0ms);
    }

    // Readings taken while a scan went on: only what is left of the window after the latest of
    // them is waited for, and each share is over the time since its own reading.
    void sharesSinceEarlierReadings_data() {
        QTest::addColumn<int>("secondReadingMs"); // when process 8 was read, after process 7
        QTest::addColumn<int>("scanMs");          // from the first reading to the judging
        QTest::addColumn<int>("waitedMs");
        QTest::newRow("scan shorter than the window") << 0 << 200 << 300;
        QTest::newRow("scan as long as the window") << 0 << 500 << 0;
        QTest::newRow("scan longer than the window") << 0 << 1200 << 0;
        QTest::newRow("the later reading sets the end") << 300 << 400 << 400;
    }
    void sharesSinceEarlierReadings() {
        QFETCH(int, secondReadingMs);
        QFETCH(int, scanMs);
        QFETCH(int, waitedMs);
        TestClock clock;
        FakeProcessCpu cpu(clock);
        cpu.percent = {{7, 40.0}, {8, 10.0}};
        clock.advance(10s);                                   // running for a while
        CpuReadings before = cpuReadings({7, 9}, cpu, clock); // 9 cannot be read
        QCOMPARE(before.keys(), QList<int>{7});
        clock.advance(std::chrono::milliseconds(secondReadingMs));
        before.insert(cpuReadings({8}, cpu, clock));
        clock.advance(std::chrono::milliseconds(scanMs - secondReadingMs));
        const auto judged = clock.elapsed();
        const QHash<int, double> shares =
            QCoro::waitFor(cpuSharesSince(before, cpu, clock, daemonCpuWindow));
        QCOMPARE(clock.elapsed() - judged, std::chrono::milliseconds(waitedMs));
        QCOMPARE(shares.size(), 2);
        QCOMPARE(shares.value(7), 40.0);
        QCOMPARE(shares.value(8), 10.0);
    }

    // The scan reads its table's build daemons (and nothing else) as soon as it has the table;
    // the window then runs beside the rest of the scan. A daemon the table did not list is read
    // when the report is judged, and the window waits for it.
    void windowStartsWithTheTable_data() {
        QTest::addColumn<bool>("unlisted");
        QTest::addColumn<std::chrono::milliseconds>("elapsed");
        QTest::newRow("every daemon in the table") << false << daemonCpuWindow;
        // Its command line unread, it is not known to be a daemon: a program, not waited for.
        QTest::newRow("one the table did not list") << true << daemonCpuWindow;
    }
    void windowStartsWithTheTable() {
        QFETCH(bool, unlisted);
        QFETCH(std::chrono::milliseconds, elapsed);
        TestClock clock;
        FakeProcessCpu cpu(clock);
        cpu.percent = {{40, 50.0}, {41, 0.0}, {42, 30.0}, {50, 100.0}};
        VolumeScan scan = daemonScan({{40, 0.0}, {41, 90.0}});
        scan.table.insert(50, {1, 100.0, "cc -c x.c"});
        scan.table.insert(51, {1, 0.0, "java -cp kotlin-compiler.jar KotlinCompileDaemon"});
        if (unlisted) scan.holders << Holder{42, gradle, {{"4", u'r', "/v/other.lock"}}};
        scan.tableReadings = buildDaemonCpu(cpu, clock)(scan.table);
        // Read: the listed daemons that can be; not the compiler, not 51 (no CPU time).
        QList<int> read = scan.tableReadings.keys();
        std::sort(read.begin(), read.end());
        QCOMPARE(read, (QList<int>{40, 41}));
        clock.advance(300ms); // the rest of the scan
        FakeWorkspace workspace;
        const BlockerReport report = QCoro::waitFor(classifyScanNow(scan, workspace, cpu, clock));
        QCOMPARE(pids(report.busyDaemons()), QList<int>{40});
        QCOMPARE(pids(report.daemons()), QList<int>{41});
        QCOMPARE(pids(report.programs()), unlisted ? QList<int>{42} : QList<int>{});
        QCOMPARE(clock.elapsed(), elapsed);
    }

    // ps's figure against the share now; -1: the daemon's CPU time cannot be read.
    void judged_data() {
        QTest::addColumn<double>("psFigure");
        QTest::addColumn<double>("shareNow");
        QTest::addColumn<bool>("busy");
        QTest::newRow("idled long, builds now") << 6.9 << 100.0 << true;
        QTest::newRow("built hard, idles now") << 80.0 << 0.0 << false;
        QTest::newRow("at the threshold now") << 0.0 << 10.0 << true;
        QTest::newRow("just below it now") << 50.0 << 9.9 << false;
        QTest::newRow("unreadable: ps says busy") << 10.0 << -1.0 << true;
        QTest::newRow("unreadable: ps says idle") << 9.9 << -1.0 << false;
    }
    void judged() {
        QFETCH(double, psFigure);
        QFETCH(double, shareNow);
        QFETCH(bool, busy);
        TestClock clock;
        FakeProcessCpu cpu(clock);
        if (shareNow >= 0) cpu.percent.insert(40, shareNow);
        FakeWorkspace workspace;
        const BlockerReport report =
            QCoro::waitFor(classifyScanNow(daemonScan({{40, psFigure}}), workspace, cpu, clock));
        QCOMPARE(pids(report.busyDaemons()), busy ? QList<int>{40} : QList<int>{});
        QCOMPARE(pids(report.daemons()), busy ? QList<int>{} : QList<int>{40});
        QCOMPARE(report.busyDaemons().value(0, report.daemons().value(0)).name,
                 Strings::text("daemon.gradle"));
        QCOMPARE(clock.elapsed(), shareNow >= 0 ? daemonCpuWindow : 0ms);
    }

    // Sorted again, each list keeps the holders' order; other holders are not waited for.
    void holdersOrderKept() {
        TestClock clock;
        FakeProcessCpu cpu(clock);
        cpu.percent = {{41, 0.0}, {42, 60.0}, {43, 1.0}, {44, 35.0}, {50, 100.0}};
        VolumeScan scan = daemonScan({{41, 90.0}, {42, 0.0}, {43, 2.0}, {44, 50.0}});
        scan.holders.insert(2, Holder{50, "cc", {{"3", u'w', "/v/out.o"}}});
        scan.table.insert(50, {1, 0.0, "cc -c x.c"});
        FakeWorkspace workspace;
        const BlockerReport report = QCoro::waitFor(classifyScanNow(scan, workspace, cpu, clock));
        QCOMPARE(pids(report.daemons()), (QList<int>{41, 43}));
        QCOMPARE(pids(report.busyDaemons()), (QList<int>{42, 44}));
        QCOMPARE(report.group(Blocker::Group::copies).size(), 1); // the compiler writing
        QCOMPARE(clock.elapsed(), daemonCpuWindow);

        // Without build daemons, no window at all.
        TestClock idleClock;
        const BlockerReport none = QCoro::waitFor(classifyScanNow(
            VolumeScan{{scan.holders[2]}, scan.table, std::nullopt}, workspace, cpu, idleClock));
        QCOMPARE(none.group(Blocker::Group::copies).size(), 1);
        QCOMPARE(idleClock.elapsed(), 0ms);
    }

    void statLines_data() {
        QTest::addColumn<QByteArray>("stat");
        QTest::addColumn<std::optional<quint64>>("ticks");
        // From the state (field 3) to cmajflt (field 13); utime and stime follow.
        const QByteArray fields3to13 = " S 1 812 812 0 -1 4194560 120 0 0 0 ";
        QTest::newRow("plain") << "812 (java)" + fields3to13 + "250 31 0 0 20 0 40 0 5000\n"
                               << std::optional<quint64>(281);
        QTest::newRow("name with spaces and \") \"") << "9 (a) b (c)" + fields3to13 + "7 3 0 0\n"
                                                     << std::optional<quint64>(10);
        QTest::newRow("cut short") << "9 (x)" + fields3to13 + "7\n" << std::optional<quint64>();
        QTest::newRow("not a number") << "9 (x)" + fields3to13 + "7 -3 0 0\n"
                                      << std::optional<quint64>();
        QTest::newRow("no name") << "9 x" + fields3to13 + "7 3 0 0\n" << std::optional<quint64>();
        QTest::newRow("empty") << QByteArray() << std::optional<quint64>();
    }
    void statLines() {
        QFETCH(QByteArray, stat);
        QFETCH(std::optional<quint64>, ticks);
        QCOMPARE(ProcStatCpu::ticksOfStat(stat), ticks);
    }

    void ownCpuTimeGrows() {
        ProcStatCpu cpu;
        const auto before = cpu.cpuTime(int(QCoreApplication::applicationPid()));
        QVERIFY(before);
        // Spins until the kernel has counted a tick more, however loaded the machine is.
        QElapsedTimer spin;
        spin.start();
        std::optional<nanoseconds> after;
        do {
            for (volatile int n = 0; n < 100000; n = n + 1) {
            }
            after = cpu.cpuTime(int(QCoreApplication::applicationPid()));
        } while (after && *after == *before && spin.elapsed() < 10000);
        QVERIFY(after && *after > *before);
        QCOMPARE(cpu.cpuTime(0), std::nullopt);
        QCOMPARE(ProcStatCpu(QDir::tempPath() + "/no-proc-here").cpuTime(1), std::nullopt);
    }

    // Two real daemons holding a file, one that rested and spins now, one that spun and rests
    // now: ps's lifetime averages say the opposite of their shares now, and the shares decide.
    void realDaemonsJudgedByTheirShareNow() {
        QTemporaryDir dir;
        const QString folder = dir.filePath("volume");
        QVERIFY(QDir().mkpath(folder));
        const QString lock = folder + "/build.lock";
        QVERIFY(QFile(lock).open(QIODevice::WriteOnly));
        // Started as Gradle starts its daemons: a program named java, with the main class.
        const QString helper = dir.filePath("bin/java");
        QVERIFY(QDir().mkpath(dir.filePath("bin")));
        QVERIFY(
            QFile::link(qEnvironmentVariable("TARNWICK_TEST_BIN") + "/helpers/cpu_phases", helper));
        const QString mainClass =
            QStringLiteral("org.gradle.launcher.daemon.bootstrap.GradleDaemon");

        QProcess spinner, rester;
        spinner.start(helper, {lock, "rest-then-spin", mainClass});
        QVERIFY(readLine(spinner, "ready"));
        // Long enough a rest that a moment of spinning keeps its lifetime average low.
        QTest::qWait(2000);
        rester.start(helper, {lock, "spin-then-rest", "300", mainClass});
        QVERIFY(readLine(rester, "ready") && readLine(rester, "resting"));
        spinner.write("go\n");
        QVERIFY(readLine(spinner, "spinning"));

        // Without a volume to mount, lsof is asked about the one file they hold; the daemons'
        // CPU times are read with the process table.
        ProcStatCpu cpu;
        RealClock clock;
        ScanTools tools;
        tools.onTable = buildDaemonCpu(cpu, clock);
        const VolumeScan scan = QCoro::waitFor(ScanTasks::volume(lock, tools));
        QCOMPARE(scan.error, std::nullopt);
        QCOMPARE(scan.holders.size(), 2);
        const int spinning = int(spinner.processId()), resting = int(rester.processId());
        const double spinningByPs = scan.table.value(spinning).cpu;
        const double restingByPs = scan.table.value(resting).cpu;
        QVERIFY2(
            spinningByPs < busyDaemonCpu && restingByPs >= busyDaemonCpu,
            qPrintable(
                QStringLiteral("ps: spinning %1, resting %2").arg(spinningByPs).arg(restingByPs)));

        QVERIFY(scan.tableReadings.contains(spinning) && scan.tableReadings.contains(resting));

        FakeWorkspace workspace;
        const BlockerReport report = QCoro::waitFor(classifyScanNow(scan, workspace, cpu, clock));
        QCOMPARE(pids(report.busyDaemons()), QList<int>{spinning});
        QCOMPARE(pids(report.daemons()), QList<int>{resting});
        spinner.kill();
        rester.kill();
        spinner.waitForFinished();
        rester.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(TestDaemonActivity)
#include "tst_daemonactivity.moc"
