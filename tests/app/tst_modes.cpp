#include "app/Modes.h"

#include <QtTest>

Q_DECLARE_METATYPE(std::optional<QString>)

Q_DECLARE_METATYPE(Mode)

class TestModes : public QObject {
    Q_OBJECT
  private slots:
    void choose_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("value");
        const QString exe = "/usr/bin/tarnwick";
        QTest::newRow("nothing") << QStringList{exe} << Mode::normal << "";
        QTest::newRow("plan") << QStringList{exe, "--plan"} << Mode::plan << "";
        QTest::newRow("plan outranks login item")
            << QStringList{exe, "--login-item", "on", "--plan"} << Mode::plan << "";
        QTest::newRow("plan first, login after")
            << QStringList{exe, "--plan", "--login-item", "on"} << Mode::plan << "";
        QTest::newRow("login on") << QStringList{exe, "--login-item", "on"} << Mode::loginItem
                                  << "on";
        QTest::newRow("login without value starts normally")
            << QStringList{exe, "--login-item"} << Mode::normal << "";
        QTest::newRow("login value looks like an option")
            << QStringList{exe, "--login-item", "--snapshot", "/tmp/x.png"} << Mode::loginItem
            << "--snapshot";
        QTest::newRow("login empty value")
            << QStringList{exe, "--login-item", ""} << Mode::loginItem << "";
        QTest::newRow("only the first login item counts")
            << QStringList{exe, "--snapshot", "/tmp/a.png", "--login-item"} << Mode::snapshot
            << "/tmp/a.png";
        QTest::newRow("login outranks snapshot")
            << QStringList{exe, "--snapshot", "/tmp/a.png", "--login-item", "on"} << Mode::loginItem
            << "on";
        QTest::newRow("snapshot") << QStringList{exe, "--snapshot", "x.png"} << Mode::snapshot
                                  << "x.png";
        QTest::newRow("snapshot as last argument starts normally")
            << QStringList{exe, "--snapshot"} << Mode::normal << "";
        QTest::newRow("no prefix match")
            << QStringList{exe, "--plans", "--plan=x", "--PLAN"} << Mode::normal << "";
        QTest::newRow("no keyword=value form")
            << QStringList{exe, "--login-item=on", "--snapshot=x"} << Mode::normal << "";
        QTest::newRow("unknown arguments ignored")
            << QStringList{exe, "-x", "--snapshot", "p.png", "junk"} << Mode::snapshot << "p.png";
    }
    void choose() {
        QFETCH(QStringList, arguments);
        QFETCH(Mode, mode);
        QFETCH(QString, value);
        QCOMPARE(chooseMode(arguments), (ModeChoice{mode, value}));
    }

    // --force and --power-off go with --detach anywhere, and are never taken for the drive.
    void detachOptions_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("powerOff");
        QTest::addColumn<std::optional<QString>>("uuid");
        const QString exe = "/usr/bin/tarnwick";
        QTest::newRow("plain") << QStringList{exe, "--detach", "U"} << false << false
                               << std::optional<QString>("U");
        QTest::newRow("power off before the drive")
            << QStringList{exe, "--detach", "--power-off", "U"} << false << true
            << std::optional<QString>("U");
        QTest::newRow("both, after the drive")
            << QStringList{exe, "--detach", "U", "--force", "--power-off"} << true << true
            << std::optional<QString>("U");
        QTest::newRow("no drive named") << QStringList{exe, "--detach", "--power-off"} << false
                                        << true << std::optional<QString>();
    }
    void detachOptions() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, force);
        QFETCH(bool, powerOff);
        QFETCH(std::optional<QString>, uuid);
        QCOMPARE(chooseMode(arguments), (ModeChoice{Mode::detach, {}, force, powerOff}));
        QCOMPARE(uuidAfter(arguments, "--detach"), uuid);
    }
};

QTEST_GUILESS_MAIN(TestModes)
#include "tst_modes.moc"
