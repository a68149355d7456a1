#pragma once

#include "MenuLayout.h"

#include <QList>
#include <QString>

class TarnwickController;

// The tray's own menu, the one a host draws at the icon: the drive and its state (not a
// button), then what can be done from there without the window. A pure function of the state,
// as the window's layout is. Each act has an id of its own, the same in every state: a host
// keeps the items that stay and redraws the ones that changed, and a click on an item that has
// just gone away (Detach, once detached) never does what has taken its place.
struct TrayMenuEntry {
    enum class Act { none, open, detach, reattach, unlock, quit };
    enum Id {
        stateId = 1,
        openId,
        detachId,
        mountId,
        unlockId,
        quitId,
        firstSeparatorId = 10,
        secondSeparatorId
    };

    int id = 0;
    Act act = Act::none;
    QString label; // plain text: a host must show it as it is
    bool enabled = true;
    bool separator = false;
    bool operator==(const TrayMenuEntry&) const = default;
};

using TrayMenu = QList<TrayMenuEntry>;

// state: the drive and its state, as the tooltip says them.
TrayMenu trayMenu(const MenuLayout& layout, const QString& state);
TrayMenu trayMenu(const TarnwickController& controller);
