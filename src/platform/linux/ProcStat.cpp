#include "ProcStat.h"

#include "ProcFiles.h"

namespace {

// Field numbers as proc(5) counts them; fields() starts at the third.
constexpr int firstField = 3;
constexpr int ppidField = 4;
constexpr int startTimeField = 22;

QByteArray field(const QByteArrayList& fields, int number) {
    return fields.value(number - firstField);
}

} // namespace

ProcStat::Stat ProcStat::read(int pid, const QString& procRoot) {
    if (pid <= 0) return {};
    const auto read =
        ProcFiles::read(procRoot + u'/' + QString::number(pid) + QStringLiteral("/stat"));
    if (!read) return {};
    const QByteArray& stat = *read;
    // "pid (comm) state ppid …": whatever comm holds, it ends at the last ")".
    const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
    if (open < 0 || close < open) return {};
    return {QString::fromLocal8Bit(stat.mid(open + 1, close - open - 1)),
            stat.mid(close + 2).trimmed().split(' ')};
}

QByteArrayList ProcStat::fields(int pid, const QString& procRoot) {
    return read(pid, procRoot).fields;
}

int ProcStat::parentOf(int pid, const QString& procRoot) {
    return field(fields(pid, procRoot), ppidField).toInt();
}

quint64 ProcStat::startTime(int pid, const QString& procRoot) {
    return field(fields(pid, procRoot), startTimeField).toULongLong();
}
