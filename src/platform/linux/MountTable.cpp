#include "MountTable.h"

#include "ProcHolders.h"

#include <QFile>
#include <sys/sysmacros.h>

namespace {

QList<QByteArrayView> fieldsOf(QByteArrayView line) {
    QList<QByteArrayView> fields;
    while (!line.isEmpty()) {
        const qsizetype end = line.indexOf(' ');
        const QByteArrayView field = end < 0 ? line : line.first(end);
        if (!field.isEmpty()) fields << field;
        line = end < 0 ? QByteArrayView() : line.sliced(end + 1);
    }
    return fields;
}

std::optional<quint64> deviceNumber(QByteArrayView field) {
    const qsizetype colon = field.indexOf(':');
    if (colon <= 0) return std::nullopt;
    bool majorOk = false;
    bool minorOk = false;
    const uint major = field.first(colon).toByteArray().toUInt(&majorOk);
    const uint minor = field.sliced(colon + 1).toByteArray().toUInt(&minorOk);
    if (!majorOk || !minorOk) return std::nullopt;
    return makedev(major, minor);
}

} // namespace

bool MountTable::Mount::anonymousDevice() const {
    return major(device) == 0;
}

std::optional<MountTable::Mount> MountTable::parseLine(QByteArrayView line) {
    // id, parent id, major:minor, root, mount point, options, optional fields up to "-", then
    // type, source and the file system's own options.
    const QList<QByteArrayView> fields = fieldsOf(line);
    const qsizetype separator = fields.indexOf(QByteArrayView("-"));
    if (separator < 6 || separator + 2 >= fields.size()) return std::nullopt;
    bool idOk = false;
    bool parentOk = false;
    const uint id = fields[0].toByteArray().toUInt(&idOk);
    fields[1].toByteArray().toUInt(&parentOk);
    if (!idOk || !parentOk) return std::nullopt;
    const auto device = deviceNumber(fields[2]);
    if (!device) return std::nullopt;
    return Mount{*device,
                 ProcHolders::decodePath(fields[3]),
                 ProcHolders::decodePath(fields[4]),
                 ProcHolders::decodePath(fields[separator + 1]),
                 ProcHolders::decodePath(fields[separator + 2]),
                 id};
}

QList<MountTable::Mount> MountTable::parse(QByteArrayView table) {
    QList<Mount> mounts;
    const QList<QByteArray> lines = table.toByteArray().split('\n');
    for (const QByteArray& line : lines)
        if (const auto mount = parseLine(line)) mounts << *mount;
    return mounts;
}

QList<MountTable::Mount> MountTable::read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return parse(file.readAll());
}
