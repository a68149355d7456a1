#include "ProcStat.h"

#include "ProcFiles.h"

namespace {

std::optional<quint64> numberOf(int pid, const QString& procRoot, ProcStat::Field field) {
    if (pid <= 0) return std::nullopt;
    const auto text =
        ProcFiles::read(procRoot + u'/' + QString::number(pid) + QStringLiteral("/stat"));
    if (!text) return std::nullopt;
    const auto line = ProcStat::parse(*text);
    return line ? line->number(field) : std::nullopt;
}

} // namespace

std::optional<quint64> ProcStat::Line::number(Field field) const {
    const qsizetype at = qsizetype(field) - qsizetype(Field::state);
    if (at < 0 || at >= fields.size()) return std::nullopt;
    return ProcFiles::readUnsigned(fields[at], 10);
}

std::optional<ProcStat::Line> ProcStat::parse(QByteArrayView stat) {
    // Whatever comm holds, it ends at the last ")".
    const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
    if (open < 0 || close < open) return std::nullopt;
    Line line;
    line.name = stat.sliced(open + 1, close - open - 1);
    QByteArrayView rest = stat.sliced(close + 1).trimmed();
    while (!rest.isEmpty()) {
        const qsizetype space = rest.indexOf(' ');
        line.fields.append(space < 0 ? rest : rest.first(space));
        rest = space < 0 ? QByteArrayView() : rest.sliced(space + 1);
    }
    return line;
}

int ProcStat::parentOf(int pid, const QString& procRoot) {
    return int(numberOf(pid, procRoot, Field::ppid).value_or(0));
}

quint64 ProcStat::startTime(int pid, const QString& procRoot) {
    return numberOf(pid, procRoot, Field::startTime).value_or(0);
}
