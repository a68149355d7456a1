#include "LivingProcess.h"
#include "platform/Shell.h"

#include <QtConcurrent>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

class TestShell : public QObject {
    Q_OBJECT
  private slots:
    void bothStreamsLargerThanAPipe() {
        // stderr first: a runner that read stdout to the end before stderr would hang here.
        const auto r = Shell::run("/bin/sh", {"-c", "head -c 1000000 /dev/zero | tr '\\0' e >&2; "
                                                    "head -c 1500000 /dev/zero | tr '\\0' o"});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err.size(), 1000000);
        QCOMPARE(r.out.size(), 1500000);
        QCOMPARE(r.err.count(u'e'), 1000000);
        QCOMPARE(r.out.count(u'o'), 1500000);
    }

    void silentChild() {
        const auto r = Shell::run("/bin/false", {});
        QCOMPARE(r.status, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY(r.err.isEmpty());
        QCOMPARE(r.message(), QStringLiteral("exit 1"));
    }

    void invalidUtf8BecomesReplacementCharacter() {
        const auto r = Shell::run("/usr/bin/printf", {"ok\\377\\376é"});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QStringLiteral("ok\uFFFD\uFFFDé"));
    }

    void missingExecutable() {
        const auto r = Shell::run("/nonexistent/tool", {"x"});
        QCOMPARE(r.status, -1);
        QCOMPARE(r.end, ShellEnd::notStarted);
        QVERIFY(!r.ranToEnd());
        QVERIFY(r.out.isEmpty());
        QVERIFY(r.err.isEmpty());
        QVERIFY(r.failure.contains("/nonexistent/tool"));
        QCOMPARE(r.message(), r.failure);
    }

    void notExecutable() {
        QTemporaryFile file;
        QVERIFY(file.open());
        const auto r = Shell::run(file.fileName(), {});
        QCOMPARE(r.status, -1);
        QCOMPARE(r.end, ShellEnd::notStarted);
        QVERIFY(!r.failure.isEmpty());
    }

    void noSearchPathAndNoShell() {
        QCOMPARE(Shell::run("true", {}).status, -1); // a bare name is not looked up in PATH
        const auto r = Shell::run("/bin/echo", {"$HOME", "*", "a b", ""});
        QCOMPARE(r.out, QStringLiteral("$HOME * a b \n"));
    }

    void exitStatusAndSignal() {
        const auto exited = Shell::run("/bin/sh", {"-c", "exit 7"});
        QCOMPARE(exited.status, 7);
        QCOMPARE(exited.end, ShellEnd::exited);
        const auto signalled = Shell::run("/bin/sh", {"-c", "kill -TERM $$"});
        QCOMPARE(signalled.status, 15);
        QCOMPARE(signalled.end, ShellEnd::signalled);
        QVERIFY(signalled.ranToEnd());
        QVERIFY(signalled.failure.isEmpty());
    }

    // The child starts with default signal handling and nothing blocked, whatever this process
    // ignores or blocks: a signal it sends itself ends it.
    void childSignalsStartAtDefault_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("blockHere");
        QTest::newRow("ignored here") << SIGUSR1 << false;
        QTest::newRow("blocked here") << SIGUSR2 << true;
    }
    void childSignalsStartAtDefault() {
        QFETCH(int, signal);
        QFETCH(bool, blockHere);
        struct sigaction ignore {
        }, before{};
        ignore.sa_handler = SIG_IGN;
        sigset_t only, mask;
        sigemptyset(&only);
        sigaddset(&only, signal);
        if (blockHere)
            ::pthread_sigmask(SIG_BLOCK, &only, &mask);
        else
            ::sigaction(signal, &ignore, &before);
        const auto r =
            Shell::run("/bin/sh", {"-c", QStringLiteral("kill -%1 $$; echo survived").arg(signal)});
        if (blockHere)
            ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
        else
            ::sigaction(signal, &before, nullptr);
        QCOMPARE(r.end, ShellEnd::signalled);
        QCOMPARE(r.status, signal);
        QVERIFY(r.out.isEmpty());
    }

    // The child leads a process group of its own, so a kill of the group ends what it started.
    void childLeadsItsOwnGroup() {
        const auto r = Shell::run("/bin/sh", {"-c", "echo $$; ps -o pgid= -p $$"});
        QCOMPARE(r.status, 0);
        const QStringList ids = r.out.simplified().split(u' ');
        QCOMPARE(ids.size(), 2);
        QCOMPARE(ids[1], ids[0]);
        QVERIFY(ids[0] != QString::number(::getpgrp()));
    }

    // A child that outlives its deadline is killed with everything it started, at the deadline.
    void deadline_data() {
        QTest::addColumn<QString>("script");
        QTest::newRow("sleeps forever") << "sleep 1000 & echo $!; wait";
        QTest::newRow("closes its streams and stays")
            << "sleep 1000 & echo $!; exec >&- 2>&-; wait";
        QTest::newRow("grandchild keeps the streams") << "sleep 1000 & echo $!";
        QTest::newRow("trickles") << "sleep 1000 & echo $!; while :; do echo .; sleep 0.01; done";
    }
    void deadline() {
        QFETCH(QString, script);
        QElapsedTimer timer;
        timer.start();
        const auto r = Shell::run("/bin/sh", {"-c", script}, {std::chrono::milliseconds(300)});
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(r.end, ShellEnd::timedOut);
        QCOMPARE(r.status, -1);
        QVERIFY(!r.ranToEnd());
        QCOMPARE(r.message(), QStringLiteral("“/bin/sh” did not answer within 0.3 s"));
        QVERIFY2(elapsed >= 300 && elapsed < 1500, qPrintable(QString::number(elapsed)));
        // What came before the deadline is kept.
        const int sleeper = r.out.section(u'\n', 0, 0).toInt();
        QVERIFY2(sleeper > 0, qPrintable(r.out));
        // The sleep it started went with it (gone, or a zombie until its new parent reaps it).
        QTRY_VERIFY_WITH_TIMEOUT(!isLiving(sleeper), 2000);
    }

    // Past the cap on either stream the child is killed; up to it everything is read.
    void outputCap_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<ShellEnd>("end");
        QTest::addColumn<int>("outSize");
        QTest::addColumn<int>("errSize");
        QTest::newRow("endless output") << "exec yes" << ShellEnd::tooLarge << 65536 << 0;
        QTest::newRow("endless errors") << "exec yes >&2" << ShellEnd::tooLarge << 0 << 65536;
        QTest::newRow("exactly the cap")
            << "head -c 65536 /dev/zero" << ShellEnd::exited << 65536 << 0;
        QTest::newRow("one byte past it")
            << "head -c 65537 /dev/zero; sleep 1000" << ShellEnd::tooLarge << 65536 << 0;
    }
    void outputCap() {
        QFETCH(QString, script);
        QFETCH(ShellEnd, end);
        QFETCH(int, outSize);
        QFETCH(int, errSize);
        QElapsedTimer timer;
        timer.start();
        const auto r =
            Shell::run("/bin/sh", {"-c", script}, {std::chrono::seconds(20), qsizetype(65536)});
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(r.end, end);
        QCOMPARE(r.out.size(), outSize);
        QCOMPARE(r.err.size(), errSize);
        if (end == ShellEnd::tooLarge) {
            QCOMPARE(r.status, -1);
            QCOMPARE(r.message(), QStringLiteral("“/bin/sh” wrote more than 65536 bytes and was "
                                                 "stopped"));
        } else {
            QCOMPARE(r.status, 0);
            QVERIFY(r.failure.isEmpty());
        }
    }

    void defaultCapIsNamedInMebibytes() {
        const auto r = Shell::run("/bin/sh", {"-c", "exec yes"},
                                  {std::chrono::seconds(20), qsizetype(1) << 20});
        QCOMPARE(r.end, ShellEnd::tooLarge);
        QCOMPARE(r.out.size(), 1 << 20);
        QVERIFY2(r.message().endsWith("wrote more than 1 MiB and was stopped"),
                 qPrintable(r.message()));
    }

    void childInheritsNoOtherDescriptor() {
        // A descriptor without close-on-exec, as another thread of ours might leave one.
        const int leaky = ::dup2(::open("/dev/null", O_RDONLY), 100);
        QCOMPARE(leaky, 100);
        // The child lists its own descriptors (every system, without /proc).
        const auto r = Shell::run(qEnvironmentVariable("TARNWICK_TEST_BIN") +
                                      QStringLiteral("/helpers/open_descriptors"),
                                  {});
        ::close(leaky);
        QCOMPARE(r.failure, QString());
        QCOMPARE(r.out.split(u'\n', Qt::SkipEmptyParts), (QStringList{"0", "1", "2"}));
    }

    void environmentAndDirectoryInherited() {
        qputenv("TARNWICK_SHELL_PROBE", "seen");
        const auto r = Shell::run("/bin/sh", {"-c", "echo $TARNWICK_SHELL_PROBE; pwd"});
        QCOMPARE(r.out, QStringLiteral("seen\n") + QDir::currentPath() + "\n");
    }

    void manyThreadsAtOnce() {
        QList<int> numbers;
        for (int i = 0; i < 24; ++i)
            numbers << i;
        const QList<QString> outs = QtConcurrent::blockingMapped(numbers, [](int i) {
            return Shell::run("/bin/sh", {"-c", QStringLiteral("echo %1; echo e%1 >&2").arg(i)})
                .out;
        });
        for (int i = 0; i < 24; ++i)
            QCOMPARE(outs.at(i), QString::number(i) + "\n");
    }

    void message_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("expected");
        QTest::newRow("failure wins") << -1 << "out"
                                      << "err"
                                      << "“/bin/x” did not answer within 2 s"
                                      << "“/bin/x” did not answer within 2 s";
        QTest::newRow("err wins") << 1 << "out"
                                  << "  boom \n"
                                  << QString() << "boom";
        QTest::newRow("err only a line feed hides out") << 3 << "text"
                                                        << "\n"
                                                        << QString() << "exit 3";
        QTest::newRow("out when err empty") << 1 << "   word\n"
                                            << "" << QString() << "word";
        QTest::newRow("nothing") << 0 << ""
                                 << "" << QString() << "exit 0";
        QTest::newRow("negative status") << -1 << ""
                                         << "" << QString() << "exit -1";
        QTest::newRow("unicode spaces trimmed") << 2 << ""
                                                << "\u2003text\u00A0\r\n"
                                                << QString() << "text";
    }
    void message() {
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(QString, failure);
        QFETCH(QString, expected);
        QCOMPARE((ShellResult{status, out, err, ShellEnd::exited, failure}.message()), expected);
    }
};

QTEST_GUILESS_MAIN(TestShell)
#include "tst_shell.moc"
