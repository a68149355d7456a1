#include "EncryptedVolumes.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

const QString containerKey = QStringLiteral("container");
const QString nameKey = QStringLiteral("name");

// A UUID as a group name: lower case, so either letter case finds it.
QString groupOf(const QString& uuid) {
    return uuid.toLower();
}

} // namespace

namespace EncryptedVolumes {

QString filePath() {
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty()) base = QDir::homePath() + QLatin1String("/.local/state");
    return base + QLatin1String("/tarnwick/encrypted-volumes.ini");
}

void note(const QString& uuid, const Record& record, const QString& file) {
    if (uuid.isEmpty() || record.containerUuid.isEmpty() || of(uuid, file) == record) return;
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) return;
    QSettings store(file, QSettings::IniFormat);
    store.beginGroup(groupOf(uuid));
    store.setValue(containerKey, record.containerUuid);
    store.setValue(nameKey, record.name);
}

std::optional<Record> of(const QString& uuid, const QString& file) {
    if (uuid.isEmpty() || !QFileInfo::exists(file)) return std::nullopt;
    QSettings store(file, QSettings::IniFormat);
    store.beginGroup(groupOf(uuid));
    const QString container = store.value(containerKey).toString();
    if (container.isEmpty()) return std::nullopt;
    return Record{container, store.value(nameKey).toString()};
}

} // namespace EncryptedVolumes
