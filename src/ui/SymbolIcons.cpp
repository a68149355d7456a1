#include "SymbolIcons.h"

#include "platform/Symbols.h"

#include <QDir>
#include <QPainter>
#include <QPainterPath>

namespace {

// A plain drive shape for when the theme has nothing.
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

} // namespace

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
