// The volume scan with tools that fail in every way a real one can, and with the real lsof and
// ps: a scan that failed never reads as a volume nothing holds.
#include "blockers/Classification.h"
#include "fakes/FakeWorkspace.h"
#include "platform/linux/LinuxDiskHolders.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

const QString missing = QStringLiteral("/nonexistent/tool");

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

    void diskScanFailsWithPs() {
        // Any disk of this machine will do: what holds it is not looked at here.
        const QStringList disks =
            QDir("/sys/block").entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        if (disks.isEmpty()) QSKIP("no block device in /sys/block");
        ScanTools tools;
        tools.ps = missing;
        const VolumeScan scan = scanDisk(disks.first(), LinuxDiskHolders(), tools);
        QCOMPARE(scan.error, std::optional(notStarted(missing)));
        const VolumeScan whole = scanDisk(disks.first(), LinuxDiskHolders());
        QCOMPARE(whole.error, std::nullopt);
        QVERIFY(!whole.table.isEmpty());
        // A disk that is not there is no disk that nothing holds.
        const VolumeScan none = scanDisk("tarnwick-no-such-disk", LinuxDiskHolders());
        QVERIFY(none.error && none.error->contains("tarnwick-no-such-disk"));
        QVERIFY(none.holders.isEmpty());
        QVERIFY(none.table.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestVolumeScan)
#include "tst_volumescan.moc"
