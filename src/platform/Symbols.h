#pragma once

#include <QStringList>

#ifdef __APPLE__
class QImage;
#endif

// The symbol names the interface uses, and the freedesktop icon-theme names that draw them.
namespace Symbols {
// Icon-theme names for a symbol, best first; empty for a symbol we have no picture for.
QStringList iconNames(const QString& symbol);
bool known(const QString& symbol);
#ifdef __APPLE__
// The system's own drawing of the symbol (SF Symbols), black on transparent in a square of
// pixels; a null image for a name the system does not know. Defined by the macOS backend.
QImage systemImage(const QString& symbol, int pixels);
#endif
} // namespace Symbols
