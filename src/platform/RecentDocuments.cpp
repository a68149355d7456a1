#include "RecentDocuments.h"

#include <QFileInfo>
#include <QUrl>
#include <QXmlStreamReader>

namespace {

// The program of an exec line such as "'mousepad %u'" (GLib quotes the whole line).
QString programOf(QString exec) {
    exec = exec.trimmed();
    if (exec.size() >= 2 && exec.front() == u'\'' && exec.back() == u'\'')
        exec = exec.mid(1, exec.size() - 2);
    return QFileInfo(exec.section(u' ', 0, 0, QString::SectionSkipEmpty)).fileName();
}

bool isUnder(const QString& path, const QString& mountPoint) {
    const QString root = mountPoint.endsWith(u'/') ? mountPoint : mountPoint + u'/';
    return path.startsWith(root);
}

} // namespace

QList<RecentDocuments::Use> RecentDocuments::parse(const QByteArray& xbel) {
    QList<Use> uses;
    QXmlStreamReader xml(xbel);
    QString path;
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const auto attributes = xml.attributes();
        if (xml.name() == QLatin1String("bookmark")) {
            const QUrl url(attributes.value(QLatin1String("href")).toString());
            path = url.isLocalFile() ? url.toLocalFile() : QString();
        } else if (xml.name() == QLatin1String("application") && !path.isEmpty()) {
            const QString program = programOf(attributes.value(QLatin1String("exec")).toString());
            const QDateTime modified = QDateTime::fromString(
                attributes.value(QLatin1String("modified")).toString(), Qt::ISODateWithMs);
            if (!program.isEmpty() && modified.isValid()) uses << Use{path, program, modified};
        }
    }
    return uses;
}

QList<RecentDocuments::Use> RecentDocuments::under(const QList<Use>& uses, const QString& folder) {
    QList<Use> within;
    if (folder.isEmpty()) return within;
    for (const Use& use : uses)
        if (isUnder(use.path, folder)) within << use;
    return within;
}

QHash<int, QStringList>
RecentDocuments::openedSinceStart(const QList<Use>& uses,
                                  const std::function<QList<Running>()>& running,
                                  const QString& mountPoint) {
    QHash<int, QStringList> opened;
    const QList<Use> onDrive = under(uses, mountPoint);
    if (onDrive.isEmpty()) return opened;
    for (const Running& process : running())
        for (const Use& use : onDrive)
            if (use.program == process.program && use.modified >= process.started &&
                !opened[process.pid].contains(use.path))
                opened[process.pid] << use.path;
    opened.removeIf([](const auto& entry) { return entry.value().isEmpty(); });
    return opened;
}
