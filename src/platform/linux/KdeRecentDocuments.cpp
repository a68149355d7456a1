#include "KdeRecentDocuments.h"

#include "DesktopEntry.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

// A link's URL; KDE writes one in the home folder as "file:$HOME/…", marked for expansion.
QString urlOf(const DesktopEntry& link) {
    QString url = link.value(QStringLiteral("URL[$e]"));
    if (url.isEmpty()) return link.value(QStringLiteral("URL"));
    const QString home = QDir::homePath();
    url.replace(QLatin1String("${HOME}"), home);
    url.replace(QLatin1String("$HOME"), home);
    return url;
}

} // namespace

QList<RecentDocuments::Use> KdeRecentDocuments::read(const QString& folder,
                                                     const ProgramOf& programOf) {
    QList<RecentDocuments::Use> uses;
    const QFileInfoList links =
        QDir(folder).entryInfoList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& file : links) {
        const auto link = DesktopEntry::load(file.filePath());
        if (!link || link->value(QStringLiteral("Type")) != QLatin1String("Link")) continue;
        const QString url = urlOf(*link);
        const QUrl document = url.startsWith(u'/') ? QUrl::fromLocalFile(url) : QUrl(url);
        const QString id = link->value(QStringLiteral("X-KDE-LastOpenedWith"));
        if (!document.isLocalFile() || id.isEmpty()) continue;
        const QString program = programOf(id);
        if (program.isEmpty()) continue;
        uses << RecentDocuments::Use{QDir::cleanPath(document.toLocalFile()), program,
                                     file.lastModified()};
    }
    return uses;
}
