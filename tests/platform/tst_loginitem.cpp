/*
 * Switches starting at login on and off, first through AutostartLoginItem in this process, then
 * through the real executable's --login-item mode, and checks the desktop entry this leaves
 * behind. Tests that write an entry use a temporary configuration folder of their own, so they do
 * not depend on each other or touch the user's autostart folder. The class gets that folder in its
 * constructor, the executable as XDG_CONFIG_HOME. TARNWICK_BIN must name the executable for the
 * command line tests.
 */
#include "platform/linux/AutostartLoginItem.h"

#include <QtTest>
#include <sys/stat.h>

class TestLoginItem : public QObject {
    Q_OBJECT
  private:
    // A missing file reads as empty text, so tests that need the entry gone ask QFile::exists
    // instead.
    static QString read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Runs the real executable in a mode and returns its standard output.
    static QString runTarnwick(const QStringList& arguments, const QString& configHome) {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", configHome);
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("TARNWICK_BIN"), arguments);
        // Failures come back as text in place of the output, so a failed comparison shows them.
        // "timeout" also covers a program that could not be started.
        if (!p.waitForFinished(30000)) return "timeout";
        if (p.exitCode() != 0) return "exit " + QString::number(p.exitCode());
        return QString::fromUtf8(p.readAllStandardOutput());
    }

  private slots:
    void registerWritesEntryAndUnregisterRemovesIt() {
        QTemporaryDir home;
        AutostartLoginItem item(home.path(), "/opt/tarnwick/bin/tarnwick");
        QVERIFY(!item.isEnabled());
        QCOMPARE(item.enable(), std::nullopt);
        QVERIFY(item.isEnabled());
        QCOMPARE(item.entryPath(), home.path() + "/autostart/io.tarnwick.Tarnwick.desktop");
        const QString text = read(item.entryPath());
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        // The line breaks on both sides make this a match of the whole line, not of a part.
        QVERIFY(text.contains("\nExec=/opt/tarnwick/bin/tarnwick\n"));
        QVERIFY(text.contains("\nType=Application\n"));
        QCOMPARE(item.disable(), std::nullopt);
        QVERIFY(!QFile::exists(item.entryPath()));
        QVERIFY(!item.isEnabled());
        QCOMPARE(item.disable(), std::nullopt); // already off is no failure
    }

    void hiddenEntryCountsAsOff() {
        QTemporaryDir home;
        AutostartLoginItem item(home.path(), "/bin/tarnwick");
        // enable() returns an error or nothing, so an empty result is success.
        QVERIFY(!item.enable());
        QFile f(item.entryPath());
        QVERIFY(f.open(QIODevice::Append));
        // The blanks around the equals sign are allowed in desktop entries and must not hide the
        // key. The file still exists here, so existence alone does not mean on.
        f.write("Hidden = true\n");
        f.close();
        QVERIFY(!item.isEnabled());
    }

    void unwritableFolderGivesReadableError() {
        QTemporaryDir home;
        // This stops even root, whom a folder without write permission would not.
        QFile blocker(home.path() + "/autostart"); // a file where the folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        AutostartLoginItem item(home.path(), "/bin/tarnwick");
        const auto error = item.enable();
        QVERIFY(error);
        QVERIFY2(error->contains(home.path() + "/autostart"), qPrintable(*error));
        QVERIFY(!item.isEnabled());
    }

    void execQuoting_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/usr/bin/tarnwick"
                               << "/usr/bin/tarnwick";
        QTest::newRow("space") << "/opt/my apps/tarnwick"
                               << "\"/opt/my apps/tarnwick\"";
        // Two layers of escaping: quoting turns $ into \$, then the entry's string rules double
        // that backslash, giving \\$ in the file. By the same steps a single backslash becomes
        // four.
        QTest::newRow("dollar and quote") << "/opt/a$b\"c/t"
                                          << "\"/opt/a\\\\$b\\\\\"c/t\"";
        QTest::newRow("backslash") << "/opt/a\\b"
                                   << "\"/opt/a\\\\\\\\b\"";
        // A percent sign starts a field code in Exec, so it is doubled; it needs no quotes.
        QTest::newRow("percent") << "/opt/100%/t"
                                 << "/opt/100%%/t";
    }
    void execQuoting() {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        QCOMPARE(AutostartLoginItem::execValue(program), exec);
    }

    void commandLineSwitchesTheEntry() {
        QTemporaryDir home;
        const QString entry = home.path() + "/autostart/io.tarnwick.Tarnwick.desktop";
        QCOMPARE(runTarnwick({"--login-item", "on"}, home.path()), "login item: on\n");
        QVERIFY(read(entry).contains(
            "Exec=" + AutostartLoginItem::execValue(qEnvironmentVariable("TARNWICK_BIN")) + "\n"));
        // Only the exact "on" switches on: "ON" removes the entry. It is then made again so that
        // "off" has something to remove.
        QCOMPARE(runTarnwick({"--login-item", "ON"}, home.path()), "login item: off\n");
        QVERIFY(!QFile::exists(entry));
        QCOMPARE(runTarnwick({"--login-item", "on"}, home.path()), "login item: on\n");
        QCOMPARE(runTarnwick({"--login-item", "off"}, home.path()), "login item: off\n");
        QVERIFY(!QFile::exists(entry));
    }

    void commandLineReportsFailure() {
        QTemporaryDir home;
        QFile blocker(home.path() + "/autostart");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString out = runTarnwick({"--login-item", "on"}, home.path());
        const QStringList lines = out.split('\n');
        // Two lines, each ended by a line break, split into three parts, the last one empty. The
        // program must also exit with 0 here, or runTarnwick would return the exit code instead.
        QCOMPARE(lines.size(), 3);
        // "error: " has 7 characters, so more than 10 asks for at least 4 of actual message.
        QVERIFY2(lines[0].startsWith("error: ") && lines[0].size() > 10, qPrintable(out));
        QCOMPARE(lines[1], "login item: off");
    }
};

QTEST_GUILESS_MAIN(TestLoginItem)
#include "tst_loginitem.moc"
