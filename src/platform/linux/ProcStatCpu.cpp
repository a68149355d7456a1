#include "ProcStatCpu.h"

#include <QFile>
#include <algorithm>
#include <unistd.h>

ProcStatCpu::ProcStatCpu(QString procRoot)
    : m_procRoot(std::move(procRoot)), m_ticksPerSecond(::sysconf(_SC_CLK_TCK)) {}

std::optional<quint64> ProcStatCpu::ticksOfStat(QByteArrayView stat) {
    // The command name (field 2) is in parentheses and may itself hold ") "; field 3 follows
    // the last one.
    const qsizetype close = stat.lastIndexOf(QByteArrayView(") "));
    if (close < 0) return std::nullopt;
    const QList<QByteArray> fields = stat.sliced(close + 2).toByteArray().trimmed().split(' ');
    if (fields.size() < 13) return std::nullopt;
    quint64 ticks = 0;
    for (const QByteArray& field : {fields[11], fields[12]}) {
        if (field.isEmpty() ||
            !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        bool ok = false;
        ticks += field.toULongLong(&ok);
        if (!ok) return std::nullopt;
    }
    return ticks;
}

std::optional<std::chrono::nanoseconds> ProcStatCpu::cpuTime(int pid) const {
    if (pid <= 0 || m_ticksPerSecond <= 0) return std::nullopt;
    QFile file(m_procRoot + u'/' + QString::number(pid) + QStringLiteral("/stat"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const auto ticks = ticksOfStat(file.readAll());
    if (!ticks) return std::nullopt;
    const auto perSecond = quint64(m_ticksPerSecond);
    return std::chrono::nanoseconds(qint64(*ticks / perSecond * 1'000'000'000 +
                                           *ticks % perSecond * 1'000'000'000 / perSecond));
}
