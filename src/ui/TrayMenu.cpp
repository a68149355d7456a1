#include "TrayMenu.h"

#include "TrayIcon.h"
#include "platform/Strings.h"

namespace {

TrayMenuEntry separator(int id) {
    return {id, TrayMenuEntry::Act::none, {}, true, true};
}

// Detach while mounted, mount again once detached; the drive's other states are the window's
// (a blocked detach needs its list, an absent drive offers nothing).
std::optional<TrayMenuEntry> driveAction(const MenuLayout& l) {
    using Act = TrayMenuEntry::Act;
    switch (l.body) {
    case MenuLayout::Body::mounted:
        return TrayMenuEntry{TrayMenuEntry::detachId, Act::detach, Strings::text("action.detach"),
                             l.detachEnabled};
    case MenuLayout::Body::unmounted:
    case MenuLayout::Body::held:
        // A locked drive may need its passphrase: the window has the field for it.
        if (l.passphrase)
            return TrayMenuEntry{TrayMenuEntry::unlockId, Act::unlock,
                                 Strings::text("action.unlock"), l.reattachEnabled};
        return TrayMenuEntry{TrayMenuEntry::mountId, Act::reattach,
                             Strings::text(l.readyToMount ? "action.mount" : "action.reattach"),
                             l.reattachEnabled};
    case MenuLayout::Body::blocked:
    case MenuLayout::Body::absent:
        break;
    }
    return std::nullopt;
}

} // namespace

TrayMenu trayMenu(const MenuLayout& l, const QString& state) {
    using Act = TrayMenuEntry::Act;
    TrayMenu menu{{TrayMenuEntry::stateId, Act::none, state, false},
                  separator(TrayMenuEntry::firstSeparatorId),
                  {TrayMenuEntry::openId, Act::open, Strings::text("action.open")}};
    if (const auto action = driveAction(l)) menu << *action;
    menu << separator(TrayMenuEntry::secondSeparatorId)
         << TrayMenuEntry{TrayMenuEntry::quitId, Act::quit, Strings::text("action.quit")};
    return menu;
}

TrayMenu trayMenu(const TarnwickController& c) {
    return trayMenu(menuLayout(MenuFacts::of(c)), TrayIcon::describe(c));
}
