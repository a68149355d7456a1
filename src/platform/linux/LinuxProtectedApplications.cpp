#include "platform/AppIdentity.h"
#include "platform/ProtectedApplications.h"

// By desktop id, as DesktopApplications names a running application.
const QSet<QString>& protectedApplications() {
    // Built once; static initialisation is thread-safe.
    static const QSet<QString> ids{
        // Terminal emulators.
        "org.gnome.Terminal",
        "org.gnome.Console",
        "org.gnome.Ptyxis",
        "org.kde.konsole",
        "xfce4-terminal",
        "org.xfce.terminal",
        "com.mitchellh.ghostty",
        "dev.warp.Warp",
        "org.wezfurlong.wezterm",
        "kitty",
        "Alacritty",
        "foot",
        "footclient",
        "debian-xterm",
        "debian-uxterm",
        "xterm",
        "com.gexperts.Tilix",
        "terminator",
        "lxterminal",
        "mate-terminal",
        "qterminal",
        "io.elementary.terminal",
        "com.raggesilver.BlackBox",
        // File managers.
        "org.gnome.Nautilus",
        "org.kde.dolphin",
        "thunar",
        "org.xfce.Thunar",
        "nemo",
        "caja",
        "pcmanfm",
        "pcmanfm-qt",
        "io.elementary.files",
        // The Claude desktop app.
        "com.anthropic.claudefordesktop",
        QLatin1String(AppIdentity::desktopId),
    };
    return ids;
}
