#include "SymbolIcons.h"

#include "platform/AppIdentity.h"
#include "platform/Symbols.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

namespace {

// A plain drive shape for when nothing else has a picture.
QIcon drawnFallback() {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x2e, 0x34, 0x36), 5));
    p.drawRoundedRect(QRectF(6, 18, 52, 30), 6, 6);
    p.setBrush(QColor(0x2e, 0x34, 0x36));
    p.drawEllipse(QPointF(46, 33), 3, 3);
    return QIcon(pixmap);
}

// Whether the hicolor theme under one of the search paths holds the symbol's own picture, as
// the installed program puts it there. Checked by file: QIcon::fromTheme shortens a missing
// name at its dashes and would draw the application's icon instead, and whether
// QIcon::hasThemeIcon does the same differs between Qt versions.
bool installedInHicolor(const QString& name) {
    const QString file = QStringLiteral("/hicolor/symbolic/apps/") + name + QStringLiteral(".svg");
    for (const QString& path : QIcon::themeSearchPaths())
        if (!path.startsWith(u':') && QFile::exists(path + file)) return true;
    return false;
}

// The compiled-in picture, or a null icon when there is none or no SVG reader to draw it (the
// package of Qt's SVG plugins is missing).
QIcon bundled(const QString& symbol) {
    static const bool svg = QImageReader::supportedImageFormats().contains("svg");
    const QString path = SymbolIcons::bundledPath(symbol);
    return svg && QFile::exists(path) ? QIcon(path) : QIcon();
}

// The system's own symbol, as a mask: the menu bar then draws it in its own colours. A null
// icon where the system draws none.
QIcon systemSymbol(const QString& symbol) {
    QIcon icon;
    for (int size : {16, 22, 32, 44, 64}) {
        const QImage image = Symbols::systemImage(symbol, size);
        if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
    }
    if (!icon.isNull()) icon.setIsMask(true);
    return icon;
}

} // namespace

QString SymbolIcons::themeName(const QString& symbol) {
    return QLatin1String(AppIdentity::desktopId) + u'-' + QString(symbol).replace(u'.', u'-') +
           QStringLiteral("-symbolic");
}

QString SymbolIcons::bundledPath(const QString& symbol) {
    return QStringLiteral(":/symbols/") + themeName(symbol) + QStringLiteral(".svg");
}

void SymbolIcons::useThemeFallback() {
    // Without a desktop's platform theme (off screen, bare X) Qt looks nowhere but in its
    // resources; the XDG data directories hold the installed themes.
    QStringList paths = QIcon::themeSearchPaths();
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share:/usr/share");
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty()) home = QDir::homePath() + QStringLiteral("/.local/share");
    for (const QString& dir : QStringList{home} + dirs.split(u':', Qt::SkipEmptyParts))
        if (!paths.contains(dir + QStringLiteral("/icons")))
            paths << dir + QStringLiteral("/icons");
    QIcon::setThemeSearchPaths(paths);
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

QIcon SymbolIcons::icon(const QString& symbol) {
    if (const QIcon system = systemSymbol(symbol); !system.availableSizes().isEmpty())
        return system;
    // The installed picture first, by its theme name: a tray host is then handed the name and
    // can draw it in its panel's colours, and a theme may restyle it.
    const QString own = themeName(symbol);
    if (installedInHicolor(own)) {
        // Without the theme's index (hicolor-icon-theme missing) the file is not found by name.
        if (const QIcon installed = QIcon::fromTheme(own); !installed.isNull()) return installed;
    }
    // Then the same picture from inside the program: running from a build needs no theme.
    if (const QIcon icon = bundled(symbol); !icon.isNull()) return icon;
    for (const QString& name : Symbols::iconNames(symbol))
        if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    return drawnFallback();
}

QIcon SymbolIcons::tinted(const QString& symbol, const QColor& color) {
    const QIcon base = icon(symbol);
    QIcon result;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap = base.pixmap(size, size);
        if (pixmap.isNull()) continue;
        QPainter p(&pixmap);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(pixmap.rect(), color);
        p.end();
        result.addPixmap(pixmap);
    }
    return result.isNull() ? base : result;
}
