#include "platform/Shell.h"

#include <QtConcurrent>
#include <QtTest>
#include <fcntl.h>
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
        QVERIFY(r.out.isEmpty());
        QVERIFY(r.err.contains("/nonexistent/tool"));
        QCOMPARE(r.message(), r.err.trimmed());
    }

    void notExecutable() {
        QTemporaryFile file;
        QVERIFY(file.open());
        const auto r = Shell::run(file.fileName(), {});
        QCOMPARE(r.status, -1);
        QVERIFY(!r.err.isEmpty());
    }

    void noSearchPathAndNoShell() {
        QCOMPARE(Shell::run("true", {}).status, -1); // a bare name is not looked up in PATH
        const auto r = Shell::run("/bin/echo", {"$HOME", "*", "a b", ""});
        QCOMPARE(r.out, QStringLiteral("$HOME * a b \n"));
    }

    void exitStatusAndSignal() {
        QCOMPARE(Shell::run("/bin/sh", {"-c", "exit 7"}).status, 7);
        QCOMPARE(Shell::run("/bin/sh", {"-c", "kill -TERM $$"}).status, 15);
    }

    void childInheritsNoOtherDescriptor() {
        // A descriptor without close-on-exec, as another thread of ours might leave one.
        const int leaky = ::dup2(::open("/dev/null", O_RDONLY), 100);
        QCOMPARE(leaky, 100);
        const auto r = Shell::run("/bin/ls", {"/proc/self/fd"});
        ::close(leaky);
        // ls itself holds 3 while it lists the directory.
        QCOMPARE(r.out.split(u'\n', Qt::SkipEmptyParts), (QStringList{"0", "1", "2", "3"}));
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
        QTest::addColumn<QString>("expected");
        QTest::newRow("err wins") << 1 << "out"
                                  << "  boom \n"
                                  << "boom";
        QTest::newRow("err only a line feed hides out") << 3 << "text"
                                                        << "\n"
                                                        << "exit 3";
        QTest::newRow("out when err empty") << 1 << "   word\n"
                                            << ""
                                            << "word";
        QTest::newRow("nothing") << 0 << ""
                                 << ""
                                 << "exit 0";
        QTest::newRow("negative status") << -1 << ""
                                         << ""
                                         << "exit -1";
        QTest::newRow("unicode spaces trimmed") << 2 << ""
                                                << "\u2003text\u00A0\r\n"
                                                << "text";
    }
    void message() {
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(QString, expected);
        QCOMPARE((ShellResult{status, out, err}.message()), expected);
    }
};

QTEST_GUILESS_MAIN(TestShell)
#include "tst_shell.moc"
