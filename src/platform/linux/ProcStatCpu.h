#pragma once

#include "platform/ProcessCpu.h"

#include <QByteArrayView>
#include <QString>

// CPU time from /proc/PID/stat.
class ProcStatCpu final : public ProcessCpu {
  public:
    explicit ProcStatCpu(QString procRoot = QStringLiteral("/proc"));
    std::optional<std::chrono::nanoseconds> cpuTime(int pid) const override;

    // utime plus stime (fields 14 and 15) of a /proc/PID/stat line, in clock ticks; nothing when
    // the text is not such a line.
    static std::optional<quint64> ticksOfStat(QByteArrayView stat);

  private:
    QString m_procRoot;
    long m_ticksPerSecond;
};
