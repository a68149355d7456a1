#include "platform/Symbols.h"

#include <QImage>

// Linux has no symbols of its own: the icon theme and the bundled pictures draw them.
QImage Symbols::systemImage(const QString&, int) {
    return {};
}
