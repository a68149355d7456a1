#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <Qt>

// Where a tray's popup goes: beside its icon, on the side away from the screen edge the icon's
// panel sits on, and wholly inside the screen's free area.
namespace PopupPlacement {
// anchor: the icon's geometry, or the point it was clicked at (an empty rectangle there).
QPoint place(const QRect& anchor, const QSize& window, const QRect& area);
// The point on which the popup is placed when the icon's geometry is unknown: a small square
// around it, so that the popup never covers the point itself.
QRect around(const QPoint& point);
// Whether the window system of Qt's platform plugin lets a window place itself. X11 does; a
// Wayland compositor places every top-level window itself and ignores a move. (Beside the icon
// it could go only as a layer-shell surface, where the compositor has zwlr_layer_shell_v1; with
// Debian 12's Qt 6.4 that needs a shell integration built on QtWaylandClient's private headers,
// which Debian does not ship, and LayerShellQt there is built for Qt 5.)
bool canPlaceWindows(const QString& platformName);
// The window's flags: a popup is like a menu (no frame, no taskbar entry); anything else, and
// every window where it cannot be placed beside the icon, is an ordinary window.
Qt::WindowFlags windowFlags(bool popup);
} // namespace PopupPlacement
