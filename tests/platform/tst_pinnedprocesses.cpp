// Signals through pins reach the process that was pinned, and never a later one given its pid:
// real child processes, with SIGTERM blocked so that a signal that arrived stays pending.
#include "platform/linux/PinnedProcesses.h"
#include "platform/linux/ProcStat.h"

#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

namespace {

// A child that keeps whatever SIGTERM it gets pending, for the test to see.
class Child {
  public:
    Child() {
        m_process.setChildProcessModifier([] {
            sigset_t terms;
            sigemptyset(&terms);
            sigaddset(&terms, SIGTERM);
            sigprocmask(SIG_BLOCK, &terms, nullptr);
        });
        m_process.start(QStringLiteral("/bin/sleep"), {QStringLiteral("300")});
        m_process.waitForStarted();
    }
    ~Child() { end(); }
    int pid() const { return int(m_process.processId()); }
    // Killed and reaped: its pid is free for the kernel to give to another process.
    void end() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.kill();
        m_process.waitForFinished();
    }
    bool termPending() const {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
        if (!status.open(QIODevice::ReadOnly)) return false;
        quint64 pending = 0;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("SigPnd:") || line.startsWith("ShdPnd:"))
                pending |= line.mid(7).trimmed().toULongLong(nullptr, 16);
        return pending & (quint64(1) << (SIGTERM - 1));
    }

  private:
    QProcess m_process;
};

enum class Pin { pidfd, startTime, endedPidfd, earlierStartTime, goneBeforePinned };

} // namespace

class TestPinnedProcesses : public QObject {
    Q_OBJECT
  private slots:
    void pinsOfARunningProcess() {
        Child child;
        const PinnedProcess pinned = PinnedProcesses::pin(child.pid());
        QCOMPARE(pinned.pid, child.pid());
        QVERIFY(pinned.started != 0);
        QCOMPARE(pinned.started, ProcStat::startTime(child.pid()));
        QVERIFY(pinned.handle); // every kernel this is built for has pidfds
        QVERIFY(PinnedProcesses::isRunning(pinned));

        child.end();
        QVERIFY(!PinnedProcesses::isRunning(pinned));
        QVERIFY(!PinnedProcesses::signal(pinned, SIGTERM));
        // A pid with no process behind it pins as gone.
        const PinnedProcess gone = PinnedProcesses::pin(pinned.pid);
        QCOMPARE(gone.started, quint64(0));
        QVERIFY(!PinnedProcesses::isRunning(gone));
    }

    void onlyThePinnedProcessIsSignalled_data() {
        QTest::addColumn<Pin>("pin");
        QTest::addColumn<bool>("reaches");
        QTest::newRow("its pidfd") << Pin::pidfd << true;
        QTest::newRow("its pid and start time") << Pin::startTime << true;
        QTest::newRow("pidfd of an ended process that had its pid") << Pin::endedPidfd << false;
        QTest::newRow("start time of an earlier process") << Pin::earlierStartTime << false;
        QTest::newRow("gone before it was pinned") << Pin::goneBeforePinned << false;
    }
    void onlyThePinnedProcessIsSignalled() {
        QFETCH(Pin, pin);
        QFETCH(bool, reaches);
        Child earlier;
        const PinnedProcess earlierPin = PinnedProcesses::pin(earlier.pid());
        earlier.end();
        Child target;
        PinnedProcess pinned;
        switch (pin) {
        case Pin::pidfd:
            pinned = PinnedProcesses::pin(target.pid());
            break;
        case Pin::startTime:
            pinned = {target.pid(), ProcStat::startTime(target.pid()), nullptr};
            break;
        case Pin::endedPidfd:
            // As if the ended process's pid had been given to the target.
            pinned = earlierPin;
            pinned.pid = target.pid();
            break;
        case Pin::earlierStartTime:
            pinned = {target.pid(), ProcStat::startTime(target.pid()) - 1, nullptr};
            break;
        case Pin::goneBeforePinned:
            pinned = PinnedProcesses::pin(earlier.pid());
            pinned.pid = target.pid();
            break;
        }
        LinuxProcessSignals processes;
        QCOMPARE(processes.isRunning(pinned), reaches);
        processes.terminate(pinned);
        QCOMPARE(target.termPending(), reaches);
    }

    // How far a real copy has got: where it writes in the file on the drive, against the size
    // of the file it reads from; nothing for a file it does not write, or once it has ended.
    void copyProgressOfARealWriter() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString source = dir.filePath("source.bin"), target = dir.filePath("target.bin");
        QFile in(source);
        QVERIFY(in.open(QIODevice::WriteOnly) && in.write(QByteArray(1 << 20, 'x')) == 1 << 20);
        in.close();
        QProcess copy;
        // 300000 bytes written, then it holds both files open and waits.
        copy.start("/bin/sh", {"-c",
                               "exec 3<\"$0\" 4>\"$1\"; head -c 300000 <&3 >&4; echo ready; "
                               "exec sleep 300",
                               source, target});
        QVERIFY(copy.waitForStarted() && copy.waitForReadyRead(10000));
        LinuxProcessSignals processes;
        const PinnedProcess pinned = processes.pin(int(copy.processId()));
        const auto progress = processes.copyProgress(pinned, target);
        QVERIFY(progress);
        QCOMPARE(progress->file, target);
        QCOMPARE(progress->done, 300000);
        QCOMPARE(progress->total, 1 << 20);
        QCOMPARE(progress->percent(), 28);
        QCOMPARE(processes.copyProgress(pinned, source), std::nullopt); // only read
        copy.kill();
        copy.waitForFinished();
        QCOMPARE(processes.copyProgress(pinned, target), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestPinnedProcesses)
#include "tst_pinnedprocesses.moc"
