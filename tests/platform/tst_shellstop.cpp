// Shell::terminateAll, alone in its executable: once called, no command of this process runs.
#include "LivingProcess.h"
#include "platform/Shell.h"

#include <QtConcurrent>
#include <QtTest>

class TestShellStop : public QObject {
    Q_OBJECT
  private slots:
    void quittingEndsEveryCommandAtOnce() {
        // Every command at once, however few cores the machine has.
        QThreadPool::globalInstance()->setMaxThreadCount(8);
        // Whatever fails below, nothing started here outlives the test.
        auto stopAll = qScopeGuard([] { Shell::terminateAll(); });
        QTemporaryDir dir;
        QList<QFuture<ShellResult>> runs;
        QStringList marks;
        // Commands with a deadline far beyond the test, each writing the pid of the sleep it
        // started once it runs.
        for (int i = 0; i < 3; ++i) {
            const QString mark = dir.filePath(QString::number(i));
            marks << mark;
            runs << QtConcurrent::run([mark] {
                return Shell::run("/bin/sh",
                                  {"-c",
                                   "sleep 1000 & echo $! > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"; "
                                   "wait",
                                   mark},
                                  {std::chrono::minutes(10)});
            });
        }
        QList<int> sleepers;
        for (const QString& mark : marks) {
            QTRY_VERIFY(QFile::exists(mark));
            QFile file(mark);
            QVERIFY(file.open(QIODevice::ReadOnly));
            sleepers << file.readAll().trimmed().toInt();
            QVERIFY(isLiving(sleepers.last()));
        }

        QElapsedTimer timer;
        timer.start();
        Shell::terminateAll();
        // What the application does when it quits: wait for its background work.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        for (const auto& run : runs) {
            const ShellResult r = run.result();
            QCOMPARE(r.end, ShellEnd::stopped);
            QCOMPARE(r.status, -1);
            QCOMPARE(r.message(), QStringLiteral("“/bin/sh” was stopped: Tarnwick is quitting"));
        }
        for (int sleeper : sleepers)
            QTRY_VERIFY_WITH_TIMEOUT(!isLiving(sleeper), 2000);

        // A command started afterwards is ended as soon as it starts.
        timer.restart();
        const ShellResult late = Shell::run("/bin/sleep", {"1000"}, {std::chrono::minutes(10)});
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(late.end, ShellEnd::stopped);
    }
};

QTEST_GUILESS_MAIN(TestShellStop)
#include "tst_shellstop.moc"
