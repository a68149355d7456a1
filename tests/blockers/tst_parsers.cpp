#include "blockers/OpenFiles.h"
#include "blockers/ProcessTable.h"
#include "blockers/StrictNumber.h"

#include <QtTest>

using Holders = QList<Holder>;
Q_DECLARE_METATYPE(Holders)
Q_DECLARE_METATYPE(ProcessTable)

class TestParsers : public QObject {
    Q_OBJECT
  private slots:
    void strictNumbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value"); // -999 for none
        QTest::newRow("plain") << "123" << 123;
        QTest::newRow("plus") << "+7" << 7;
        QTest::newRow("minus") << "-7" << -7;
        QTest::newRow("max") << "2147483647" << 2147483647;
        QTest::newRow("min") << "-2147483648" << int(-2147483648LL);
        QTest::newRow("too big") << "2147483648" << -999;
        QTest::newRow("huge") << "99999999999999999999" << -999;
        QTest::newRow("sign only") << "-" << -999;
        QTest::newRow("empty") << "" << -999;
        QTest::newRow("blank") << " 1" << -999;
        QTest::newRow("letters") << "12a" << -999;
        QTest::newRow("arabic digits") << "\u0661" << -999;
    }
    void strictNumbers() {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(readStrictInt32(text).value_or(-999), value);
    }

    void lsof_data() {
        QTest::addColumn<QString>("out");
        QTest::addColumn<Holders>("holders");
        QTest::newRow("one holder, access rules")
            << "p123\ncmds\nf3\nar\nfcwd\na \n"
            << Holders{{123, "mds", {{"3", u'r'}, {"cwd", std::nullopt}}}};
        QTest::newRow("access before any entry") << "p5\ncx\nar\nf4\n"
                                                 << Holders{{5, "x", {{"4", std::nullopt}}}};
        QTest::newRow("no c line") << "p9\nf1\naw\n" << Holders{{9, "", {{"1", u'w'}}}};
        QTest::newRow("later a and c replace") << "p9\ncone\nctwo\nf1\nar\nau\n"
                                               << Holders{{9, "two", {{"1", u'u'}}}};
        QTest::newRow("unreadable pid drops the whole process")
            << "pabc\ncbad\nf1\np-\ncsign\nf2\np8\ncgood\nf3\n"
            << Holders{{8, "good", {{"3", std::nullopt}}}};
        QTest::newRow("lines before the first p and unknown letters")
            << "cstray\nf9\nz\np4\nxjunk\nL?\nf5\n"
            << Holders{{4, "", {{"5", std::nullopt}}}};
        QTest::newRow("own process and pid 0 dropped; duplicates kept; empty lines")
            << "p4242\ncme\nf3\n\np0\nf1\np7\np7\ncb\n"
            << Holders{{7, "", {}}, {7, "b", {}}};
        QTest::newRow("nothing") << "" << Holders{};
        QTest::newRow("command with spaces") << "p3\ncmy tool\nf10\n"
                                             << Holders{{3, "my tool", {{"10", std::nullopt}}}};
        QTest::newRow("names belong to the entry before them")
            << "p3\ncless\nn/stray\nfcwd\na \nn/media/me/My Drive\nf4\nar\nn/media/me/My "
               "Drive/a b.txt\n"
            << Holders{{3,
                        "less",
                        {{"cwd", std::nullopt, "/media/me/My Drive"},
                         {"4", u'r', "/media/me/My Drive/a b.txt"}}}};
    }
    void lsof() {
        QFETCH(QString, out);
        QFETCH(Holders, holders);
        QCOMPARE(parseLsofFields(out, 4242), holders);
    }

    void ps_data() {
        QTest::addColumn<QString>("out");
        QTest::addColumn<ProcessTable>("table");
        QTest::newRow("leading spaces, command with argument")
            << "  412     1  0.0 /usr/libexec/foo -x\n"
            << ProcessTable{{412, {1, 0.0, "/usr/libexec/foo -x"}}};
        QTest::newRow("two spaces keep one") << "5 1 2.5  /bin/a b\n"
                                             << ProcessTable{{5, {1, 2.5, " /bin/a b"}}};
        QTest::newRow("three fields") << "5 1 2.5\n" << ProcessTable{{5, {1, 2.5, ""}}};
        QTest::newRow("three fields and a space") << "5 1 2.5 \n"
                                                  << ProcessTable{{5, {1, 2.5, ""}}};
        QTest::newRow("header line skipped") << "PID PPID %CPU COMMAND\n7 1 0.0 x\n"
                                             << ProcessTable{{7, {1, 0.0, "x"}}};
        QTest::newRow("cpu not a number") << "7 1 1,5 x\n8 1 nan y\n"
                                          << ProcessTable{{7, {1, 0.0, "x"}}, {8, {1, 0.0, "y"}}};
        QTest::newRow("later line wins") << "7 1 0.0 old\n7 2 3.0 new\n"
                                         << ProcessTable{{7, {2, 3.0, "new"}}};
        QTest::newRow("tabs are ordinary") << "7\t1 0.0 x\n9 1 0.0 a\tb\n"
                                           << ProcessTable{{9, {1, 0.0, "a\tb"}}};
        QTest::newRow("too few fields") << "7 1\n\n" << ProcessTable{};
    }
    void ps() {
        QFETCH(QString, out);
        QFETCH(ProcessTable, table);
        QCOMPARE(parsePsOutput(out), table);
    }

    void realProcessTableKnowsUs() {
        const auto found = processTable();
        QCOMPARE(found.error, std::nullopt);
        const ProcessTable& table = found.value;
        QVERIFY(table.contains(int(QCoreApplication::applicationPid())));
        QCOMPARE(table.value(int(QCoreApplication::applicationPid())).ppid, int(::getppid()));
        QVERIFY(
            table.value(int(QCoreApplication::applicationPid())).command.contains("tst_parsers"));
    }

    void realLsofSeesAChildsFolder() {
        // Given a folder that is not a mount point, lsof lists who has that folder open; the
        // files on a mounted volume are covered by the loop-volume tests.
        QTemporaryDir dir;
        // lsof names a file by its real path: on macOS the temporary folder is under /var, a
        // link to /private/var. Mount points are real paths too.
        const QString folder = QFileInfo(dir.path()).canonicalFilePath();
        QProcess child;
        child.setWorkingDirectory(folder);
        child.start("/bin/sleep", {"30"});
        QVERIFY(child.waitForStarted());
        const int childPid = int(child.processId());
        QList<Holder> holders;
        QTRY_VERIFY((holders = openFileHolders(folder).value, !holders.isEmpty()));
        child.kill();
        child.waitForFinished();
        QCOMPARE(holders.size(), 1);
        QCOMPARE(holders[0].pid, childPid);
        QCOMPARE(holders[0].command, "sleep");
        QCOMPARE(holders[0].files, (QList<OpenFile>{{"cwd", std::nullopt, folder}}));
    }
};

QTEST_GUILESS_MAIN(TestParsers)
#include "tst_parsers.moc"
