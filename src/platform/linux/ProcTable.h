#pragma once

#include "platform/ProcInfo.h"

#include <QByteArrayView>
#include <optional>

// The process table from /proc: the rows "ps -axww -o pid=,ppid=,%cpu=,command=" prints, without
// starting a program.
namespace ProcTable {

// How long the system has been up and how many clock ticks make a second: what turns the times
// of a stat line into ps's %cpu.
struct Uptime {
    double seconds = 0;
    long ticksPerSecond = 100;
};

// A process's row from its stat and cmdline files: the parent; ps's %cpu (the CPU time used over
// the whole seconds since the process started, in tenths of a percent, rounded down); the
// arguments joined by spaces, or the command name in brackets when there are none (a kernel
// thread, a process that has ended). Nothing when stat is not a stat line.
std::optional<ProcInfo> row(QByteArrayView stat, QByteArrayView cmdline, const Uptime& uptime);

// Every process under procRoot; nothing when procRoot or its uptime cannot be read.
std::optional<ProcessTable> read(const QString& procRoot = QStringLiteral("/proc"));

} // namespace ProcTable
