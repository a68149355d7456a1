#pragma once

#include <QColor>
#include <QIcon>

// Icons for the interface's symbol names. Every symbol has a picture of Tarnwick's own, compiled
// into the program and installed into the hicolor theme, so no desktop theme is needed; a symbol
// without one falls back to the freedesktop theme's names, and then to a drawn picture: no
// symbol is ever blank.
namespace SymbolIcons {
QIcon icon(const QString& symbol);
// The symbol in one colour (symbolic icons are single-coloured shapes).
QIcon tinted(const QString& symbol, const QColor& color);
// Picks the bundled-with-the-system icon theme when the session names none.
void useThemeFallback();

// The icon-theme name of a symbol's own picture, "io.tarnwick.Tarnwick-eject-symbolic".
QString themeName(const QString& symbol);
// The resource path of the picture compiled into the program (it may not exist).
QString bundledPath(const QString& symbol);
} // namespace SymbolIcons
