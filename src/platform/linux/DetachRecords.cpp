#include "DetachRecords.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

QByteArray firstLine(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.read(64).trimmed();
}

// What the disk's name stands for now: this boot, and the kernel's sequence number of the medium
// behind the name (where the kernel has one).
QByteArray identityOf(const QString& disk, const QString& sysRoot) {
    return firstLine(QStringLiteral("/proc/sys/kernel/random/boot_id")) + ' ' +
           firstLine(sysRoot + QLatin1String("/block/") + disk + QLatin1String("/diskseq"));
}

bool plainName(const QString& disk) {
    return !disk.isEmpty() && !disk.contains(u'/') && !disk.startsWith(u'.');
}

} // namespace

namespace DetachRecords {

QString folderPath() {
    // The session's runtime folder where there is one; else the user's cache, which records of
    // an earlier boot cannot mislead.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString base =
        !runtime.isEmpty() ? runtime
                           : QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return base + QLatin1String("/tarnwick-detached");
}

namespace {

// What is noted of one disk: the lazily detached file systems that leave no trace, and whether
// its encrypted containers were left open.
struct Record {
    QStringList types;
    bool containersOpen = false;
};

const QByteArray containersOpenWord = QByteArrayLiteral("containers-open");

Record read(const QString& disk, const QString& folder, const QString& sysRoot) {
    if (!plainName(disk)) return {};
    QFile f(folder + u'/' + disk);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QList<QByteArray> lines = f.read(4096).split('\n');
    if (lines.size() < 2 || lines.first() != identityOf(disk, sysRoot)) return {};
    return {QString::fromUtf8(lines.at(1)).split(u' ', Qt::SkipEmptyParts),
            lines.size() > 2 && lines.at(2) == containersOpenWord};
}

// Writes the record, or forgets the disk when nothing is left to note.
void write(const QString& disk, const Record& record, const QString& folder,
           const QString& sysRoot) {
    if (!plainName(disk)) return;
    if (record.types.isEmpty() && !record.containersOpen) {
        DetachRecords::clear(disk, folder);
        return;
    }
    if (!QDir().mkpath(folder)) return;
    QSaveFile f(folder + u'/' + disk);
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(identityOf(disk, sysRoot) + '\n' + record.types.join(u' ').toUtf8() + '\n' +
            (record.containersOpen ? containersOpenWord + '\n' : QByteArray()));
    f.commit();
}

} // namespace

void note(const QString& disk, const QStringList& types, const QString& folder,
          const QString& sysRoot) {
    if (types.isEmpty()) return;
    Record record = read(disk, folder, sysRoot);
    record.types = types;
    write(disk, record, folder, sysRoot);
}

QStringList of(const QString& disk, const QString& folder, const QString& sysRoot) {
    return read(disk, folder, sysRoot).types;
}

void noteContainersOpen(const QString& disk, const QString& folder, const QString& sysRoot) {
    Record record = read(disk, folder, sysRoot);
    record.containersOpen = true;
    write(disk, record, folder, sysRoot);
}

bool containersOpen(const QString& disk, const QString& folder, const QString& sysRoot) {
    return read(disk, folder, sysRoot).containersOpen;
}

void noteContainersLocked(const QString& disk, const QString& folder, const QString& sysRoot) {
    Record record = read(disk, folder, sysRoot);
    if (!record.containersOpen) return;
    record.containersOpen = false;
    write(disk, record, folder, sysRoot);
}

void clear(const QString& disk, const QString& folder) {
    if (plainName(disk)) QFile::remove(folder + u'/' + disk);
}

} // namespace DetachRecords
