#include "MountTable.h"

#include "ProcHolders.h"

#include <QFile>
#include <sys/sysmacros.h>

bool MountTable::Mount::anonymousDevice() const {
    return major(device) == 0;
}

std::optional<MountTable::Mount> MountTable::parseLine(QByteArrayView line) {
    // The scan's parser, which reads without copying; a table line names its type and source.
    const auto m = ProcHolders::parseMountinfoLine(line);
    if (!m || m->type.isEmpty() || m->source.isEmpty()) return std::nullopt;
    return Mount{m->device,
                 ProcHolders::decodePath(m->root),
                 ProcHolders::decodePath(m->mountPoint),
                 ProcHolders::decodePath(m->type),
                 ProcHolders::decodePath(m->source),
                 m->id};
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
