#include "Workspace.h"

#include <QFileInfo>

QString Workspace::displayNameOf(const QString& bundlePath) const {
    const QString name = QFileInfo(bundlePath).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

QList<RecentWork> Workspace::recentWorkOn(const QString&) {
    return {};
}
