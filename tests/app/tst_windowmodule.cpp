// The program and its window module: the command-line modes load no window-system library and
// the modes that draw do; the module is looked for beside the executable only, and a missing or
// broken one is named.
#include <QtTest>
#include <unistd.h>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run start(const QString& program, const QStringList& arguments, const QString& workingDir,
          const QProcessEnvironment& extra = {}) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("OLLAMA_MODELS", "/nonexistent");
    env.insert(extra);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workingDir);
    p.start(program, arguments);
    if (!p.waitForFinished(60000)) p.kill();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The shared objects the dynamic loader opened for a run, by file name, as LD_DEBUG reports them.
QStringList loadedObjects(const QString& loaderLog) {
    QStringList names;
    static const QRegularExpression opened(
        QStringLiteral(R"(file=(\S+) \[0\];  generating link map)"));
    for (auto it = opened.globalMatch(loaderLog); it.hasNext();)
        names << QFileInfo(it.next().captured(1)).fileName();
    return names;
}

// Where the module is, relative to the executable, as the build laid it out.
QString moduleBeside(const QString& executable) {
    const QDir bin = QFileInfo(executable).absoluteDir();
    QDirIterator found(bin.filePath(".."), {"tarnwick-window.so"}, QDir::Files,
                       QDirIterator::Subdirectories);
    return found.hasNext() ? bin.relativeFilePath(found.next()) : QString();
}

// A copy of the program (a hard link where it can be) in a folder of its own: without its
// module until one is put in place.
QString programAlone(const QTemporaryDir& dir) {
    const QString executable = QFileInfo(qEnvironmentVariable("TARNWICK_BIN")).canonicalFilePath();
    QDir().mkpath(dir.filePath("bin"));
    const QString copy = dir.filePath("bin/tarnwick");
    if (::link(QFile::encodeName(executable).constData(), QFile::encodeName(copy).constData()) != 0)
        QFile::copy(executable, copy);
    return copy;
}

} // namespace

class TestWindowModule : public QObject {
    Q_OBJECT
  private slots:
    void librariesLoaded_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("window");
        const QString snapshot = QDir::tempPath() + "/tarnwick-windowmodule-snapshot.png";
        QTest::newRow("--version") << QStringList{"--version"} << false;
        QTest::newRow("--help") << QStringList{"--help"} << false;
        QTest::newRow("--plan") << QStringList{"--plan", "tw-no-such-volume"} << false;
        QTest::newRow("--detach") << QStringList{"--detach", "tw-no-such-volume"} << false;
        QTest::newRow("--reattach") << QStringList{"--reattach", "tw-no-such-volume"} << false;
        QTest::newRow("--snapshot") << QStringList{"--snapshot", snapshot} << true;
    }
    void librariesLoaded() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, window);
        QTemporaryDir home;
        QProcessEnvironment env;
        env.insert("LD_DEBUG", "files");
        env.insert("XDG_CONFIG_HOME", home.path());
        const Run run = start(qEnvironmentVariable("TARNWICK_BIN"), arguments, home.path(), env);
        QVERIFY2(run.exitCode != -1, qPrintable(run.err.right(2000)));
        const QStringList loaded = loadedObjects(run.err);
        QVERIFY2(loaded.contains("libQt6Core.so.6"), qPrintable(run.err.right(2000)));
        for (const char* library : {"tarnwick-window.so", "libQt6Gui.so.6", "libQt6Widgets.so.6"})
            QVERIFY2(loaded.contains(library) == window,
                     qPrintable(QStringLiteral("%1 %2loaded for %3")
                                    .arg(library, window ? "not " : "", arguments.join(' '))));
    }

    // A module in the working folder or on the library path is never taken for it.
    void missingModuleNamed() {
        QTemporaryDir dir(qEnvironmentVariable("TARNWICK_TEST_BIN") + "/windowmodule-XXXXXX");
        const QString program = programAlone(dir);
        const QString relative = moduleBeside(qEnvironmentVariable("TARNWICK_BIN"));
        QVERIFY(!relative.isEmpty());
        const QString expected = QDir::cleanPath(dir.filePath("bin/" + relative));
        const QString realBin =
            QFileInfo(QFileInfo(qEnvironmentVariable("TARNWICK_BIN")).canonicalFilePath())
                .absolutePath();
        QProcessEnvironment env;
        env.insert("LD_LIBRARY_PATH", QFileInfo(realBin + "/" + relative).absolutePath());
        const Run drawn = start(program, {"--snapshot", dir.filePath("s.png")}, realBin, env);
        QCOMPARE(drawn.exitCode, 1);
        QCOMPARE(drawn.err,
                 "error: the window module (" + expected + ") is missing; reinstall tarnwick\n");
        QVERIFY(!QFile::exists(dir.filePath("s.png")));

        // The command-line modes do not need it.
        const Run plan = start(program, {"--plan", "tw-no-such-volume"}, dir.path());
        QCOMPARE(plan.exitCode, 0);
        QCOMPARE(plan.out, "no volume\n");
    }

    void brokenModuleNamed() {
        QTemporaryDir dir(qEnvironmentVariable("TARNWICK_TEST_BIN") + "/windowmodule-XXXXXX");
        const QString program = programAlone(dir);
        const QString module = QDir::cleanPath(
            dir.filePath("bin/" + moduleBeside(qEnvironmentVariable("TARNWICK_BIN"))));
        QDir().mkpath(QFileInfo(module).absolutePath());
        QFile garbage(module);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write("not a shared object");
        garbage.close();
        const Run drawn = start(program, {"--snapshot", dir.filePath("s.png")}, dir.path());
        QCOMPARE(drawn.exitCode, 1);
        QVERIFY2(
            drawn.err.startsWith("error: the window module (" + module + ") cannot be loaded: ") &&
                drawn.err.endsWith("; reinstall tarnwick\n"),
            qPrintable(drawn.err));

        // The real module in its place draws.
        QVERIFY(QFile::remove(module));
        QVERIFY(QFile::copy(QFileInfo(qEnvironmentVariable("TARNWICK_BIN")).canonicalPath() + "/" +
                                moduleBeside(qEnvironmentVariable("TARNWICK_BIN")),
                            module));
        const Run redrawn = start(program, {"--snapshot", dir.filePath("s.png")}, dir.path());
        QCOMPARE(redrawn.exitCode, 0);
        QVERIFY(QImage(dir.filePath("s.png")).width() > 0);
    }
};

QTEST_GUILESS_MAIN(TestWindowModule)
#include "tst_windowmodule.moc"
