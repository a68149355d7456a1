// "Start at login" names the program as it is installed: the path through which PATH finds it
// (a link in PATH survives the program's folder changing), else the running program itself.
#include "platform/linux/AutostartLoginItem.h"
#include "platform/linux/DesktopEntry.h"

#include <QtTest>

namespace {

void makeProgram(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nexit 0\n");
    f.close();
    QVERIFY(
        f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
}

// desktop-file-validate's verdict on an entry, empty when it passes.
QString validatorComplaint(const QString& validator, const QString& entry) {
    QProcess p;
    p.start(validator, {entry});
    p.waitForFinished();
    if (p.exitCode() == 0 && p.exitStatus() == QProcess::NormalExit) return {};
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

} // namespace

class TestAutostartEntry : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QByteArray m_path;
    QString m_validator; // found before the tests change PATH

    QString at(const QString& relative) const { return m_dir.filePath(relative); }

  private slots:
    void initTestCase() {
        m_path = qgetenv("PATH");
        m_validator = QStandardPaths::findExecutable("desktop-file-validate");
        if (m_validator.isEmpty() && qEnvironmentVariableIsSet("CI"))
            QFAIL("desktop-file-validate is missing; ./test installs it");
        makeProgram(at("usr/bin/tarnwick"));
        makeProgram(at("opt/tarnwick-0.2/tarnwick"));
        QDir().mkpath(at("links"));
        QVERIFY(QFile::link(at("opt/tarnwick-0.2/tarnwick"), at("links/tarnwick")));
        makeProgram(at("build/tarnwick"));
        QDir().mkpath(at("empty"));
    }
    void cleanup() { qputenv("PATH", m_path); }

    void namesTheInstalledProgram_data() {
        QTest::addColumn<QString>("running");  // the program's own path, links resolved
        QTest::addColumn<QStringList>("path"); // PATH's folders
        QTest::addColumn<QString>("named");    // what the entry starts
        QTest::newRow("installed")
            << "usr/bin/tarnwick" << QStringList{"usr/bin"} << "usr/bin/tarnwick";
        QTest::newRow("linked into PATH")
            << "opt/tarnwick-0.2/tarnwick" << QStringList{"empty", "links"} << "links/tarnwick";
        QTest::newRow("a build beside an installed one")
            << "build/tarnwick" << QStringList{"usr/bin"} << "build/tarnwick";
        QTest::newRow("nothing in PATH")
            << "build/tarnwick" << QStringList{"empty"} << "build/tarnwick";
        QTest::newRow("PATH finds another program first")
            << "usr/bin/tarnwick" << QStringList{"links", "usr/bin"} << "usr/bin/tarnwick";
    }
    void namesTheInstalledProgram() {
        QFETCH(QString, running);
        QFETCH(QStringList, path);
        QFETCH(QString, named);
        QStringList folders;
        for (const QString& folder : path)
            folders << at(folder);
        qputenv("PATH", folders.join(':').toUtf8());

        const QString config = at(QString("config-%1").arg(QTest::currentDataTag()));
        AutostartLoginItem item(config, at(running));
        QCOMPARE(item.enable(), std::nullopt);
        QCOMPARE(item.entryPath(), config + "/autostart/io.tarnwick.Tarnwick.desktop");
        const auto entry = DesktopEntry::load(item.entryPath());
        QVERIFY(entry);
        QCOMPARE(entry->execArguments(), QStringList{at(named)});
        QCOMPARE(entry->value("TryExec"), at(named));
        QCOMPARE(entry->value("Type"), "Application");
        QCOMPARE(entry->value("Icon"), "io.tarnwick.Tarnwick");
        QVERIFY(entry->boolean("X-GNOME-Autostart-enabled"));
        if (m_validator.isEmpty()) QSKIP("desktop-file-validate is not installed");
        const QString complaint = validatorComplaint(m_validator, item.entryPath());
        QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
    }

    void theRealProgramStartedThroughALinkInPath() {
        // As a program installed as a link to where it lives: the entry names the link.
        const QString link = at("real/bin/tarnwick");
        QDir().mkpath(at("real/bin"));
        QVERIFY(QFile::link(qEnvironmentVariable("TARNWICK_BIN"), link));
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", at("real/config"));
        env.insert("PATH", at("real/bin") + ":/usr/bin:/bin");
        p.setProcessEnvironment(env);
        p.start(link, {"--login-item", "on"});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.readAllStandardOutput(), "login item: on\n");
        const auto entry =
            DesktopEntry::load(at("real/config/autostart/io.tarnwick.Tarnwick.desktop"));
        QVERIFY(entry);
        QCOMPARE(entry->execArguments(), QStringList{link});
    }
};

QTEST_GUILESS_MAIN(TestAutostartEntry)
#include "tst_autostartentry.moc"
