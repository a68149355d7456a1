#include "MenuLayout.h"

#include "controller/TarnwickController.h"
#include "platform/Strings.h"

namespace {

// A status that only says again what the header's state says ("Safe to remove." under "Safe to
// remove"): one statement per fact.
bool restatesState(const TarnwickController& c) {
    switch (c.presence().kind) {
    case DiskPresence::Kind::unmounted:
        return c.status() == Strings::text("step.done");
    case DiskPresence::Kind::mounted:
        return c.status() == Strings::text("step.mounted");
    default:
        return false;
    }
}

} // namespace

MenuFacts MenuFacts::of(const TarnwickController& c) {
    return {c.presence(),
            c.phase(),
            !c.status().isEmpty() && !restatesState(c),
            c.totalBytes(),
            std::any_of(c.blockers().begin(), c.blockers().end(),
                        [](const BlockerRow& row) {
                            return row.isProcess() && (row.handling == Handling::ask ||
                                                       row.handling == Handling::signal ||
                                                       row.handling == Handling::stop);
                        }),
            !c.pendingReopen().isEmpty(),
            int(pickerEntries(c).size()),
            !c.driveProblem().isEmpty(),
            c.writing().has_value(),
            c.flushing(),
            c.waitingToQuit(),
            c.presence().kind == DiskPresence::Kind::unmounted && !c.seenMounted(),
            !c.stoppableCopies().isEmpty()};
}

QList<DiskService::Candidate> pickerEntries(const TarnwickController& c) {
    QList<DiskService::Candidate> entries = c.candidates();
    const std::optional<QString>& chosen = c.volumeUUID();
    if (!chosen || std::any_of(entries.begin(), entries.end(), [&chosen](const auto& candidate) {
            return candidate.id == *chosen;
        }))
        return entries;
    entries << DiskService::Candidate{
        *chosen, c.volumeName().isEmpty() ? Strings::text("state.noDisk") : c.volumeName(), {}};
    return entries;
}

namespace {

MenuLayout::SymbolColor symbolColor(DiskPresence::Kind kind) {
    switch (kind) {
    case DiskPresence::Kind::mounted:
        return MenuLayout::SymbolColor::accent;
    case DiskPresence::Kind::held:
        return MenuLayout::SymbolColor::warning; // detached, yet not safe: never the safe colour
    case DiskPresence::Kind::unmounted:
        return MenuLayout::SymbolColor::safe;
    case DiskPresence::Kind::absent:
        break;
    }
    return MenuLayout::SymbolColor::secondary;
}

} // namespace

MenuLayout menuLayout(const MenuFacts& f) {
    MenuLayout l;
    const bool working = f.phase.is(Phase::Kind::working);
    const bool blocked = f.phase.is(Phase::Kind::blocked);
    l.spinner = working;
    l.statusLine = f.hasStatus && !blocked;
    l.errorLine = f.phase.is(Phase::Kind::failed) || f.hasProblem;
    l.picker = f.candidates >= 2;
    l.symbolColor =
        f.readyToMount ? MenuLayout::SymbolColor::secondary : symbolColor(f.presence.kind);
    l.writeProgress = f.writing;
    l.cancel = (f.writing && f.flushing) || f.waitingToQuit;
    if (blocked) {
        l.body = MenuLayout::Body::blocked;
        l.quitAndDetach = f.hasBlockers;
        l.stopCopies = f.hasCopies;
        return l;
    }
    switch (f.presence.kind) {
    case DiskPresence::Kind::mounted:
        l.body = MenuLayout::Body::mounted;
        l.capacity = f.totalBytes > 0;
        l.detachEnabled = !working;
        l.pendingRow = f.hasPending;
        break;
    case DiskPresence::Kind::held:
        l.body = MenuLayout::Body::held;
        l.quitHolders = f.hasBlockers;
        l.quitHoldersEnabled = !working;
        l.reattachEnabled = !working;
        break;
    case DiskPresence::Kind::unmounted:
        l.body = MenuLayout::Body::unmounted;
        l.reattachEnabled = !working;
        l.passphrase = f.presence.locked;
        l.readyToMount = f.readyToMount;
        l.pendingText = f.hasPending;
        break;
    case DiskPresence::Kind::absent:
        l.body = MenuLayout::Body::absent;
        l.pendingText = f.hasPending;
        break;
    }
    return l;
}
