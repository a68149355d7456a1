#include "PopupPlacement.h"

#include <algorithm>

namespace {
constexpr int gap = 4;
constexpr int pointRadius = 2;
} // namespace

QRect PopupPlacement::around(const QPoint& point) {
    return {point - QPoint(pointRadius, pointRadius), QSize(2 * pointRadius, 2 * pointRadius)};
}

QPoint PopupPlacement::place(const QRect& anchor, const QSize& window, const QRect& area) {
    const QPoint centre = anchor.center();
    // The panel is on the screen edge nearest the icon; the popup opens away from it.
    const int toTop = centre.y() - area.top();
    const int toBottom = area.bottom() - centre.y();
    const int toLeft = centre.x() - area.left();
    const int toRight = area.right() - centre.x();
    const int nearest = std::min({toTop, toBottom, toLeft, toRight});
    QPoint at;
    if (nearest == toTop || nearest == toBottom) {
        at.setX(centre.x() - window.width() / 2);
        at.setY(nearest == toTop ? anchor.bottom() + 1 + gap
                                 : anchor.top() - gap - window.height());
    } else {
        at.setY(centre.y() - window.height() / 2);
        at.setX(nearest == toLeft ? anchor.right() + 1 + gap
                                  : anchor.left() - gap - window.width());
    }
    // Kept on the screen; a window larger than the area keeps its top-left corner inside.
    at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - window.width())));
    at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - window.height())));
    return at;
}

bool PopupPlacement::canPlaceWindows(const QString& platformName) {
    // "wayland", "wayland-egl", "wayland-brcm": Qt's names for its Wayland plugins.
    return !platformName.startsWith(QLatin1String("wayland"));
}

Qt::WindowFlags PopupPlacement::windowFlags(bool popup) {
    return popup ? Qt::Tool | Qt::FramelessWindowHint : Qt::Window;
}
