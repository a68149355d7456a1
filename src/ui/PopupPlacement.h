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
// Wayland compositor places every top-level window itself and ignores a move.
bool canPlaceWindows(const QString& platformName);
// The window's flags: a popup is like a menu (no frame, no taskbar entry); anything else, and
// every window where it cannot be placed beside the icon, is an ordinary window.
Qt::WindowFlags windowFlags(bool popup);
} // namespace PopupPlacement
