#include "ui/MenuLayout.h"

#include <QtTest>

Q_DECLARE_METATYPE(MenuFacts)
Q_DECLARE_METATYPE(MenuLayout)

namespace {

MenuFacts facts(Phase phase, DiskPresence presence, bool status = true, qint64 total = 1000,
                bool blockers = true, bool pending = false, int candidates = 1) {
    return {presence, phase, status, total, blockers, pending, candidates};
}

using B = MenuLayout::Body;
using C = MenuLayout::SymbolColor;

// body, spinner, status line, error line, capacity, detach enabled, pending row, reattach
// enabled, pending text, quit-and-detach, picker, colour, and for the held body: quit-these shown,
// quit-these enabled
MenuLayout layout(B body, bool spinner, bool status, bool error, bool capacity, bool detach,
                  bool pendingRow, bool reattach, bool pendingText, bool quitAndDetach, bool picker,
                  C color, bool quitHolders = false, bool quitHoldersEnabled = false) {
    return {body,        spinner,           status,      error,         capacity, detach,
            pendingRow,  reattach,          pendingText, quitAndDetach, picker,   color,
            quitHolders, quitHoldersEnabled};
}

} // namespace

class TestMenuLayout : public QObject {
    Q_OBJECT
  private slots:
    void table_data() {
        QTest::addColumn<MenuFacts>("facts");
        QTest::addColumn<MenuLayout>("expected");
        const auto mounted = DiskPresence::mounted("/media/u/storage");
        const auto unmounted = DiskPresence::unmounted();
        const auto absent = DiskPresence::absent();
        const auto held = DiskPresence::held();
        const auto failed = Phase::failed("Could not unmount: busy");
        const bool f = false, t = true;

        QTest::newRow("idle mounted")
            << facts(Phase::idle(), mounted)
            << layout(B::mounted, f, t, f, t, t, f, f, f, f, f, C::accent);
        QTest::newRow("working mounted: spinner, detach disabled")
            << facts(Phase::working(), mounted)
            << layout(B::mounted, t, t, f, t, f, f, f, f, f, f, C::accent);
        QTest::newRow("idle unmounted")
            << facts(Phase::idle(), unmounted)
            << layout(B::unmounted, f, t, f, f, f, f, t, f, f, f, C::safe);
        QTest::newRow("working unmounted: reattach disabled")
            << facts(Phase::working(), unmounted)
            << layout(B::unmounted, t, t, f, f, f, f, f, f, f, f, C::safe);
        MenuLayout locked = layout(B::unmounted, f, t, f, f, f, f, t, f, f, f, C::safe);
        locked.passphrase = true;
        QTest::newRow("idle locked: the passphrase is asked for")
            << facts(Phase::idle(), DiskPresence::lockedAway()) << locked;
        locked.reattachEnabled = false;
        locked.spinner = true;
        QTest::newRow("working locked")
            << facts(Phase::working(), DiskPresence::lockedAway()) << locked;
        QTest::newRow("idle absent")
            << facts(Phase::idle(), absent)
            << layout(B::absent, f, t, f, f, f, f, f, f, f, f, C::secondary);
        // No disk service, or a UUID on two volumes: the error line says so, not "not connected"
        // alone.
        QTest::newRow("absent with a lookup problem") << [&] {
            MenuFacts problem = facts(Phase::idle(), absent, f);
            problem.hasProblem = true;
            return problem;
        }() << layout(B::absent, f, f, t, f, f, f, f, f, f, f, C::secondary);
        QTest::newRow("working absent")
            << facts(Phase::working(), absent)
            << layout(B::absent, t, t, f, f, f, f, f, f, f, f, C::secondary);
        QTest::newRow("failed absent: status then error")
            << facts(failed, absent)
            << layout(B::absent, f, t, t, f, f, f, f, f, f, f, C::secondary);
        QTest::newRow("failed mounted: as idle, plus the error")
            << facts(failed, mounted)
            << layout(B::mounted, f, t, t, t, t, f, f, f, f, f, C::accent);
        QTest::newRow("failed unmounted")
            << facts(failed, unmounted)
            << layout(B::unmounted, f, t, t, f, f, f, t, f, f, f, C::safe);
        QTest::newRow("blocked hides the status line")
            << facts(Phase::blocked(), mounted)
            << layout(B::blocked, f, f, f, f, f, f, f, f, t, f, C::accent);
        QTest::newRow("blocked without rows: no quit-and-detach")
            << facts(Phase::blocked(), mounted, true, 1000, false)
            << layout(B::blocked, f, f, f, f, f, f, f, f, f, f, C::accent);
        QTest::newRow("blocked while absent")
            << facts(Phase::blocked(), absent)
            << layout(B::blocked, f, f, f, f, f, f, f, f, t, f, C::secondary);
        QTest::newRow("no status text")
            << facts(Phase::idle(), mounted, false)
            << layout(B::mounted, f, f, f, t, t, f, f, f, f, f, C::accent);
        QTest::newRow("zero total hides the capacity")
            << facts(Phase::idle(), mounted, true, 0)
            << layout(B::mounted, f, t, f, f, t, f, f, f, f, f, C::accent);
        QTest::newRow("pending while mounted: the row")
            << facts(Phase::idle(), mounted, true, 1000, false, true)
            << layout(B::mounted, f, t, f, t, t, t, f, f, f, f, C::accent);
        QTest::newRow("pending while unmounted: the text")
            << facts(Phase::idle(), unmounted, true, 0, false, true)
            << layout(B::unmounted, f, t, f, f, f, f, t, t, f, f, C::safe);
        QTest::newRow("pending while absent: the text")
            << facts(Phase::idle(), absent, true, 0, false, true)
            << layout(B::absent, f, t, f, f, f, f, f, t, f, f, C::secondary);
        QTest::newRow("two candidates: the picker")
            << facts(Phase::idle(), mounted, true, 1000, false, false, 2)
            << layout(B::mounted, f, t, f, t, t, f, f, f, f, t, C::accent);
        QTest::newRow("no candidates: no picker")
            << facts(Phase::idle(), absent, true, 0, false, false, 0)
            << layout(B::absent, f, t, f, f, f, f, f, f, f, f, C::secondary);
        QTest::newRow("idle held: warning colour, quit these and mount again")
            << facts(Phase::idle(), held)
            << layout(B::held, f, t, f, f, f, f, t, f, f, f, C::warning, t, t);
        QTest::newRow("working held: spinner, both buttons disabled")
            << facts(Phase::working(), held)
            << layout(B::held, t, t, f, f, f, f, f, f, f, f, C::warning, t, f);
        QTest::newRow("held without holders: no quit these")
            << facts(Phase::idle(), held, true, 0, false)
            << layout(B::held, f, t, f, f, f, f, t, f, f, f, C::warning, f, t);
        QTest::newRow("failed held: the error under the holders")
            << facts(failed, held)
            << layout(B::held, f, t, t, f, f, f, t, f, f, f, C::warning, t, t);
        QTest::newRow("held without status text")
            << facts(Phase::idle(), held, false)
            << layout(B::held, f, f, f, f, f, f, t, f, f, f, C::warning, t, t);
        QTest::newRow("held with pending applications: no pending text")
            << facts(Phase::idle(), held, true, 0, true, true)
            << layout(B::held, f, t, f, f, f, f, t, f, f, f, C::warning, t, t);
        QTest::newRow("held with two candidates: the picker")
            << facts(Phase::idle(), held, true, 0, true, false, 2)
            << layout(B::held, f, t, f, f, f, f, t, f, f, t, C::warning, t, t);
        QTest::newRow("blocked while held: the blocked body in the warning colour")
            << facts(Phase::blocked(), held)
            << layout(B::blocked, f, f, f, f, f, f, f, f, t, f, C::warning);
    }
    void table() {
        QFETCH(MenuFacts, facts);
        QFETCH(MenuLayout, expected);
        QCOMPARE(menuLayout(facts), expected);
    }
};

QTEST_GUILESS_MAIN(TestMenuLayout)
#include "tst_menulayout.moc"
