#include "ReopenFiles.h"

#include "platform/Strings.h"
#include "platform/Workspace.h"

#include <QFileInfo>
#include <algorithm>

QStringList ReopenFiles::onDrive(const QStringList& held, const QString& mountPoint) {
    if (mountPoint.isEmpty()) return {};
    const QString root = mountPoint.endsWith(u'/') ? mountPoint : mountPoint + u'/';
    QStringList documents;
    for (const QString& path : held) {
        if (!path.startsWith(root) || path.size() == root.size()) continue;
        // Caches, settings and version-control files live in hidden folders.
        const QStringList parts = path.mid(root.size()).split(u'/');
        const bool hidden = std::any_of(parts.begin(), parts.end(), [](const QString& part) {
            return part.isEmpty() || part.startsWith(u'.');
        });
        if (!hidden) documents = merged(documents, {path});
    }
    return documents;
}

QStringList ReopenFiles::merged(const QStringList& first, const QStringList& second) {
    QStringList out = first.mid(0, limit);
    for (const QString& path : second)
        if (out.size() < limit && !out.contains(path)) out << path;
    return out;
}

QMap<QString, QStringList> ReopenFiles::ofPending(const QMap<QString, QStringList>& files,
                                                  const QStringList& pending) {
    QMap<QString, QStringList> kept;
    for (auto it = files.begin(); it != files.end(); ++it)
        if (pending.contains(it.key()) && !it.value().isEmpty())
            kept.insert(it.key(), merged({}, it.value()));
    return kept;
}

QString ReopenFiles::describe(const MissedDocuments& missed) {
    if (missed.documents.isEmpty()) return missed.opener;
    QStringList names;
    for (const QString& path : missed.documents)
        names << QFileInfo(path).fileName();
    return Strings::format("error.reopenDocuments", missed.opener,
                           names.join(QStringLiteral(", ")));
}
