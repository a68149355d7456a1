#include "Contrast.h"

#include <cmath>

namespace {

double luminance(const QColor& c) {
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

} // namespace

double Contrast::ratio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor Contrast::destructiveRed(const QColor& background) {
    // From deep to light: a light background takes the first, a dark one a later one.
    static const QColor reds[] = {QColor(0xb7, 0x1c, 0x1c), QColor(0xc6, 0x28, 0x28),
                                  QColor(0xef, 0x53, 0x50), QColor(0xff, 0x8a, 0x80),
                                  QColor(0xff, 0xcd, 0xd2)};
    QColor best = reds[0];
    for (const QColor& red : reds) {
        if (ratio(red, background) >= 4.5) return red;
        if (ratio(red, background) > ratio(best, background)) best = red;
    }
    return best;
}
