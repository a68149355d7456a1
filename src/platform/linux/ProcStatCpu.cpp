#include "ProcStatCpu.h"

#include "ProcFiles.h"
#include "ProcStat.h"

#include <unistd.h>

ProcStatCpu::ProcStatCpu(QString procRoot)
    : m_procRoot(std::move(procRoot)), m_ticksPerSecond(::sysconf(_SC_CLK_TCK)) {}

std::optional<quint64> ProcStatCpu::ticksOfStat(QByteArrayView stat) {
    const auto line = ProcStat::parse(stat);
    if (!line) return std::nullopt;
    const auto user = line->number(ProcStat::Field::userTime);
    const auto system = line->number(ProcStat::Field::systemTime);
    if (!user || !system) return std::nullopt;
    return *user + *system;
}

std::optional<std::chrono::nanoseconds> ProcStatCpu::cpuTime(int pid) const {
    if (pid <= 0 || m_ticksPerSecond <= 0) return std::nullopt;
    const auto stat =
        ProcFiles::read(m_procRoot + u'/' + QString::number(pid) + QStringLiteral("/stat"));
    const auto ticks = stat ? ticksOfStat(*stat) : std::nullopt;
    if (!ticks) return std::nullopt;
    const auto perSecond = quint64(m_ticksPerSecond);
    return std::chrono::nanoseconds(qint64(*ticks / perSecond * 1'000'000'000 +
                                           *ticks % perSecond * 1'000'000'000 / perSecond));
}
