// The process table read from /proc: made-up stat lines against the rows ps prints, and the real
// table against the real ps for processes of our own.
#include "blockers/ProcessTable.h"
#include "platform/Shell.h"
#include "platform/linux/ProcTable.h"
#include "platform/linux/ProcessFacts.h"

#include <QtTest>
#include <unistd.h>

Q_DECLARE_METATYPE(std::optional<ProcInfo>)

namespace {

// A stat line with the fields the table reads, the others as a live process has them (a
// negative tpgid and nice among them).
QByteArray statLine(const QByteArray& comm, int ppid, quint64 utime, quint64 stime,
                    quint64 startTicks) {
    return "4242 (" + comm + ") S " + QByteArray::number(ppid) + " 4242 4242 0 -1 4194560 " +
           "120 0 0 0 " + QByteArray::number(utime) + ' ' + QByteArray::number(stime) +
           " 0 0 20 -5 1 0 " + QByteArray::number(startTicks) +
           " 2260992 229 18446744073709551615\n";
}

} // namespace

class TestProcTable : public QObject {
    Q_OBJECT
  private slots:
    void row_data() {
        QTest::addColumn<QByteArray>("stat");
        QTest::addColumn<QByteArray>("cmdline");
        QTest::addColumn<double>("secondsUp");
        QTest::addColumn<std::optional<ProcInfo>>("row");
        // 100 ticks a second throughout.
        QTest::newRow("arguments joined by spaces")
            << statLine("sleep", 1, 0, 0, 1000)
            << QByteArray("/bin/sleep\0"
                          "300\0",
                          15)
            << 50.0 << std::optional(ProcInfo{1, 0.0, "/bin/sleep 300"});
        QTest::newRow("a name with spaces and parentheses")
            << statLine("a) (b c", 7, 0, 0, 0) << QByteArray("x\0", 2) << 10.0
            << std::optional(ProcInfo{7, 0.0, "x"});
        // 3 s of CPU over 40 whole seconds of life: 7.5 %.
        QTest::newRow("CPU share over the whole life")
            << statLine("busy", 1, 200, 100, 1000) << QByteArray("busy\0", 5) << 50.9
            << std::optional(ProcInfo{1, 7.5, "busy"});
        // 1 tick over 3 whole seconds: 0.333 % is printed 0.3.
        QTest::newRow("rounded down to a tenth")
            << statLine("x", 1, 1, 0, 0) << QByteArray("x\0", 2) << 3.5
            << std::optional(ProcInfo{1, 0.3, "x"});
        QTest::newRow("less than a second old")
            << statLine("new", 1, 5, 0, 1000) << QByteArray("new\0", 4) << 10.5
            << std::optional(ProcInfo{1, 0.0, "new"});
        QTest::newRow("no arguments: the name in brackets")
            << statLine("kworker/0:1", 2, 0, 0, 0) << QByteArray() << 10.0
            << std::optional(ProcInfo{2, 0.0, "[kworker/0:1]"});
        // Its terminal (34816 is /dev/pts/0) with the foreground group: a job the user is at.
        const QByteArray line = statLine("vim", 1, 0, 0, 0);
        const auto onTerminal = [&line](const char* state, const char* terminal) {
            QByteArray changed = line;
            return changed.replace("S 1 4242 4242 0 -1",
                                   QByteArray(state) + " 1 4242 4242 " + terminal);
        };
        const auto on = [](const char* command, bool job) {
            return ProcInfo{1, 0.0, command, job, 34816};
        };
        const auto job = [&on](const char* command) { return on(command, true); };
        QTest::newRow("the foreground job of a terminal")
            << onTerminal("S", "34816 4242") << QByteArray("vim\0", 4) << 10.0
            << std::optional(job("vim"));
        QTest::newRow("in the background of a terminal")
            << onTerminal("S", "34816 4300") << QByteArray("cp\0", 3) << 10.0
            << std::optional(on("cp", false));
        QTest::newRow("suspended in a terminal")
            << onTerminal("T", "34816 4300") << QByteArray("vim\0", 4) << 10.0
            << std::optional(job("vim"));
        QTest::newRow("a terminal with no foreground job")
            << onTerminal("S", "34816 -1") << QByteArray("x\0", 2) << 10.0
            << std::optional(on("x", false));
        QTest::newRow("stopped with no terminal") << onTerminal("T", "0 -1") << QByteArray("x\0", 2)
                                                  << 10.0 << std::optional(ProcInfo{1, 0.0, "x"});
        QTest::newRow("not a stat line") << QByteArray("4242 sleep S 1") << QByteArray("x\0", 2)
                                         << 10.0 << std::optional<ProcInfo>();
        QTest::newRow("cut short") << QByteArray("4242 (x) S 1 2 3") << QByteArray("x\0", 2) << 10.0
                                   << std::optional<ProcInfo>();
    }
    void row() {
        QFETCH(QByteArray, stat);
        QFETCH(QByteArray, cmdline);
        QFETCH(double, secondsUp);
        QFETCH(std::optional<ProcInfo>, row);
        QCOMPARE(ProcTable::row(stat, cmdline, {secondsUp, 100}), row);
    }

    // What recognising an application reads of one process, from a made-up tree: the stat line
    // taken apart after a name with spaces, arguments split on their ends (an empty last one
    // kept), the link to the program, the environment's named variables and the systemd unit.
    void factsOfOneProcess() {
        QTemporaryDir proc;
        QVERIFY(proc.isValid());
        const QString dir = proc.filePath("4242");
        QVERIFY(QDir().mkpath(dir));
        const auto write = [&dir](const char* name, const QByteArray& text) {
            QFile file(dir + '/' + name);
            return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
        };
        QVERIFY(write("stat", statLine("Web Content (x)", 17, 0, 0, 0)));
        QVERIFY(write("cmdline", QByteArray("/usr/bin/app|--open|two words||").replace('|', '\0')));
        QVERIFY(write("environ",
                      QByteArray("HOME=/home/u|FLATPAK_ID=org.x.App|X=a=b|").replace('|', '\0')));
        QVERIFY(write("cgroup", "0::/user.slice/user-1000.slice/app-gnome-app-77.scope\n"));
        QVERIFY(QFile::link("/usr/bin/env", dir + "/exe"));

        const auto facts = ProcessFacts::read(4242, proc.path());
        QVERIFY(facts);
        QCOMPARE(facts->name, QString("Web Content (x)"));
        QCOMPARE(facts->ppid, 17);
        QCOMPARE(facts->group, 4242);
        QCOMPARE(facts->exe, QString("/usr/bin/env"));
        QCOMPARE(facts->arguments, QStringList({"/usr/bin/app", "--open", "two words", QString()}));
        QCOMPARE(ProcessFacts::environment(4242, {"FLATPAK_ID", "X", "ABSENT"}, proc.path()),
                 (QHash<QString, QString>{{"FLATPAK_ID", "org.x.App"}, {"X", "a=b"}}));
        QCOMPARE(ProcessFacts::unit(4242, proc.path()), QString("app-gnome-app-77.scope"));
        QVERIFY(!ProcessFacts::read(4343, proc.path()));
    }

    // Our own children as ps sees them: the same parent and command line, and CPU shares on the
    // same side of the busy threshold.
    void sameRowsAsPs() {
        QProcess idle, busy;
        idle.start("/bin/sh", {"-c", "exec sleep 300", "an argument"});
        busy.start("/bin/sh", {"-c", "while :; do :; done"});
        QVERIFY(idle.waitForStarted() && busy.waitForStarted());
        QTest::qWait(1200); // a second of life, and of CPU for the busy one
        const int idlePid = int(idle.processId()), busyPid = int(busy.processId());
        const auto table = ProcTable::read();
        const ShellResult ps = Shell::run("/bin/ps", {"-axww", "-o", "pid=,ppid=,%cpu=,command="});
        busy.kill();
        idle.kill();
        busy.waitForFinished();
        idle.waitForFinished();
        QVERIFY(table);
        QCOMPARE(ps.status, 0);
        const ProcessTable byPs = parsePsOutput(ps.out);
        const int self = int(::getpid());
        for (const int pid : {self, idlePid, busyPid}) {
            QVERIFY(table->contains(pid) && byPs.contains(pid));
            const ProcInfo mine = table->value(pid), theirs = byPs.value(pid);
            QCOMPARE(mine.ppid, theirs.ppid);
            QCOMPARE(mine.command, theirs.command);
        }
        QCOMPARE(table->value(idlePid).command, "sleep 300");
        // Shares over whole seconds of life, read a moment apart: the same side of the threshold.
        QVERIFY(table->value(idlePid).cpu < 1.0);
        QVERIFY(byPs.value(idlePid).cpu < 1.0);
        QVERIFY(table->value(busyPid).cpu >= 10.0);
        QVERIFY(byPs.value(busyPid).cpu >= 10.0);
        QVERIFY(table->contains(1));
    }

    void noProc() {
        QTemporaryDir empty;
        QCOMPARE(ProcTable::read(empty.filePath("missing")), std::nullopt);
        // A tree without an uptime cannot give CPU shares.
        QCOMPARE(ProcTable::read(empty.path()), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestProcTable)
#include "tst_proctable.moc"
