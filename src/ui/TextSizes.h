#pragma once

#include <QFont>

// Text sizes relative to the user's font, never in pixels of their own: a larger font makes
// every text larger, and the drive's name stays larger than the body text.
namespace TextSizes {
inline QFont scaled(const QFont& base, double factor, QFont::Weight weight) {
    QFont f = base;
    if (base.pointSizeF() > 0)
        f.setPointSizeF(base.pointSizeF() * factor);
    else
        f.setPixelSize(qRound(base.pixelSize() * factor));
    f.setWeight(weight);
    return f;
}
inline QFont caption(const QFont& base) {
    return scaled(base, 0.85, base.weight());
}
inline QFont headline(const QFont& base) {
    return scaled(base, 1.2, QFont::DemiBold);
}
inline QFont title(const QFont& base) {
    return scaled(base, 1.0, QFont::DemiBold);
}
} // namespace TextSizes
