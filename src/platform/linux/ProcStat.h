#pragma once

#include <QByteArrayList>
#include <QString>

// /proc/PID/stat, read after the command name, which may hold spaces and parentheses.
namespace ProcStat {

struct Stat {
    QString name;          // the command name the kernel keeps (at most 15 characters)
    QByteArrayList fields; // from the third on ("state ppid pgrp …")
};
// The whole line, read once; empty when the process is not there.
Stat read(int pid, const QString& procRoot = QStringLiteral("/proc"));
// The fields from the third on ("state ppid pgrp …"), empty when the process is not there.
QByteArrayList fields(int pid, const QString& procRoot = QStringLiteral("/proc"));
// The parent's pid, or 0.
int parentOf(int pid, const QString& procRoot = QStringLiteral("/proc"));
// When the process started, in clock ticks after boot; 0 when it is not there.
quint64 startTime(int pid, const QString& procRoot = QStringLiteral("/proc"));

} // namespace ProcStat
