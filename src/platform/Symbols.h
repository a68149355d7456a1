#pragma once

#include <QStringList>

class QImage;

// The symbol names the interface uses, and the freedesktop icon-theme names that draw them.
namespace Symbols {
// Icon-theme names for a symbol, best first; empty for a symbol we have no picture for.
QStringList iconNames(const QString& symbol);
bool known(const QString& symbol);
// The system's own drawing of the symbol, black on transparent in a square of pixels; a null
// image for a name the system does not know, and on a system that draws none. Each system's
// answer is defined in its backend's folder (LinuxSystemSymbols.cpp, SystemSymbols.mm), the one
// CMake compiles into the program.
QImage systemImage(const QString& symbol, int pixels);
} // namespace Symbols
