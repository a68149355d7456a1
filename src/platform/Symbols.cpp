#include "Symbols.h"

#include <QHash>

QStringList Symbols::iconNames(const QString& symbol) {
    static const QHash<QString, QStringList> names{
        {"externaldrive",
         {"drive-harddisk-usb-symbolic", "drive-harddisk-symbolic", "drive-harddisk"}},
        {"externaldrive.fill", {"drive-removable-media-symbolic", "drive-removable-media"}},
        {"externaldrive.badge.checkmark",
         {"emblem-ok-symbolic", "object-select-symbolic", "emblem-default"}},
        {"externaldrive.badge.exclamationmark",
         {"dialog-warning-symbolic", "emblem-important-symbolic", "dialog-warning"}},
        {"externaldrive.badge.xmark",
         {"action-unavailable-symbolic", "window-close-symbolic", "process-stop"}},
        {"externaldrive.badge.timemachine",
         {"emblem-synchronizing-symbolic", "view-refresh-symbolic", "view-refresh"}},
        {"eject", {"media-eject-symbolic", "media-eject"}},
        {"moon.zzz", {"weather-clear-night-symbolic", "system-suspend"}},
        {"arrow.triangle.2.circlepath", {"view-refresh-symbolic", "view-refresh"}},
        {"app.badge", {"application-x-executable-symbolic", "application-x-executable"}},
        {"gearshape", {"emblem-system-symbolic", "preferences-system"}},
    };

    return names.value(symbol);
}

bool Symbols::known(const QString& symbol) {
    return !iconNames(symbol).isEmpty();
}
