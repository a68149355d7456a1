#pragma once

#include <QStringList>

// The symbol names the interface uses, and the freedesktop icon-theme names that draw them.
namespace Symbols {
// Icon-theme names for a symbol, best first; empty for a symbol we have no picture for.
QStringList iconNames(const QString& symbol);
bool known(const QString& symbol);
} // namespace Symbols
