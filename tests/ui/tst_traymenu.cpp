/*
 * Checks the entry list that trayMenu() builds from a MenuLayout and a state text. The test is
 * table-driven: the data function fills one row per drive state, and Qt Test then runs
 * entriesFollowTheState() once for each row. Expected labels come from Strings::text(), so the
 * strings are installed before the rows are built.
 */
#include "platform/Strings.h"
#include "ui/TrayMenu.h"

#include <QtTest>

// QTest::addColumn and QFETCH pass values through the meta-type system, so both types must be
// declared here, at global scope, before a column uses them.
Q_DECLARE_METATYPE(MenuLayout)
Q_DECLARE_METATYPE(TrayMenuEntry::Act)

namespace {

// Routes enabled to a single flag: mounted sets detachEnabled, any other body sets
// reattachEnabled. For example, layout(mounted, false) leaves both false, which gives the "at
// work" rows.
MenuLayout layout(MenuLayout::Body body, bool enabled) {
    MenuLayout l;
    l.body = body;
    l.detachEnabled = body == MenuLayout::Body::mounted && enabled;
    l.reattachEnabled = body != MenuLayout::Body::mounted && enabled;
    return l;
}

} // namespace

class TestTrayMenu : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test calls this once, before the first data function, so the labels looked up there
    // already resolve.
    void initTestCase() { Strings::install(*QCoreApplication::instance()); }

    // The drive's state first, not a button; then Open, the drive's one action where the state
    // has one, and Quit, each under the same id in every state.
    void entriesFollowTheState_data() {
        QTest::addColumn<MenuLayout>("layout");
        QTest::addColumn<TrayMenuEntry::Act>("act"); // none: no drive action
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("enabled");
        using B = MenuLayout::Body;
        using A = TrayMenuEntry::Act;
        QTest::newRow("mounted") << layout(B::mounted, true) << A::detach
                                 << int(TrayMenuEntry::detachId) << Strings::text("action.detach")
                                 << true;
        QTest::newRow("mounted, at work")
            << layout(B::mounted, false) << A::detach << int(TrayMenuEntry::detachId)
            << Strings::text("action.detach") << false;
        QTest::newRow("detached") << layout(B::unmounted, true) << A::reattach
                                  << int(TrayMenuEntry::mountId) << Strings::text("action.reattach")
                                  << true;
        QTest::newRow("detached, at work")
            << layout(B::unmounted, false) << A::reattach << int(TrayMenuEntry::mountId)
            << Strings::text("action.reattach") << false;
        // Differs from the "detached" row only in readyToMount, which changes the label but keeps
        // the act and the id.
        MenuLayout ready = layout(B::unmounted, true);
        ready.readyToMount = true;
        QTest::newRow("plugged in, not mounted yet")
            << ready << A::reattach << int(TrayMenuEntry::mountId) << Strings::text("action.mount")
            << true;
        MenuLayout locked = layout(B::unmounted, true);
        locked.passphrase = true;
        QTest::newRow("locked: the window asks for the passphrase")
            << locked << A::unlock << int(TrayMenuEntry::unlockId) << Strings::text("action.unlock")
            << true;
        QTest::newRow("held") << layout(B::held, true) << A::reattach << int(TrayMenuEntry::mountId)
                              << Strings::text("action.reattach") << true;
        // The helper sets reattachEnabled here, yet no drive entry is expected: the body decides,
        // not the flag. The 0 and the empty label are placeholders that are not compared.
        QTest::newRow("blocked: the list is the window's")
            << layout(B::blocked, true) << A::none << 0 << QString() << false;
        QTest::newRow("absent") << layout(B::absent, true) << A::none << 0 << QString() << false;
    }
    void entriesFollowTheState() {
        QFETCH(MenuLayout, layout);
        QFETCH(TrayMenuEntry::Act, act);
        QFETCH(int, id);
        QFETCH(QString, label);
        QFETCH(bool, enabled);
        const QString state = "my_drive <b>x</b> & co — Mounted";
        const TrayMenu menu = trayMenu(layout, state);

        QList<int> ids;
        for (const TrayMenuEntry& e : menu)
            ids << e.id;
        QList<int> expectedIds{TrayMenuEntry::stateId, TrayMenuEntry::firstSeparatorId,
                               TrayMenuEntry::openId};
        if (act != TrayMenuEntry::Act::none) expectedIds << id;
        expectedIds << TrayMenuEntry::secondSeparatorId << TrayMenuEntry::quitId;
        // A failed QCOMPARE returns from the function, so this also guards the indexing below: six
        // entries with a drive action, five without.
        QCOMPARE(ids, expectedIds);

        // The state as given, untouched, and not something to click.
        QCOMPARE(menu[0].label, state);
        QVERIFY(!menu[0].enabled);
        QCOMPARE(menu[0].act, TrayMenuEntry::Act::none);
        QVERIFY(menu[1].separator);
        QCOMPARE(menu[2].act, TrayMenuEntry::Act::open);
        QCOMPARE(menu[2].label, Strings::text("action.open"));
        QVERIFY(menu[2].enabled);
        QCOMPARE(menu.last().act, TrayMenuEntry::Act::quit);
        QCOMPARE(menu.last().label, Strings::text("action.quit"));
        QVERIFY(menu.last().enabled);
        // Without a drive action, index 3 holds the second separator, so the checks below would
        // not apply.
        if (act == TrayMenuEntry::Act::none) return;
        const TrayMenuEntry& drive = menu[3];
        QCOMPARE(drive.act, act);
        QCOMPARE(drive.label, label);
        QCOMPARE(drive.enabled, enabled);
        QVERIFY(!drive.separator);
    }
};

// Creates a QCoreApplication, which initTestCase() needs, and no GUI: the menu is tested as plain
// data.
QTEST_GUILESS_MAIN(TestTrayMenu)
#include "tst_traymenu.moc"
