#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where a tray's popup goes: beside its icon, on the side away from the screen edge the icon's
// panel sits on, and wholly inside the screen's free area.
namespace PopupPlacement {
// anchor: the icon's geometry, or the point it was clicked at (an empty rectangle there).
QPoint place(const QRect& anchor, const QSize& window, const QRect& area);
// The point on which the popup is placed when the icon's geometry is unknown: a small square
// around it, so that the popup never covers the point itself.
QRect around(const QPoint& point);
} // namespace PopupPlacement
