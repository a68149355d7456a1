#pragma once

#include <QColor>
#include <QIcon>

// Icons for the interface's symbol names, drawn from the freedesktop icon theme. A symbol the
// theme lacks still gets a drawn picture: no symbol is ever blank.
namespace SymbolIcons {
QIcon icon(const QString& symbol);
// The symbol in one colour (symbolic icons are single-coloured shapes).
QIcon tinted(const QString& symbol, const QColor& color);
// Picks the bundled-with-the-system icon theme when the session names none.
void useThemeFallback();
} // namespace SymbolIcons
