#pragma once

#include <QFile>
#include <QString>

// Whether a process runs: there, and not a zombie left for its parent to reap.
inline bool isLiving(int pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    // The state follows the command name in parentheses, which may itself hold ") ".
    const qsizetype close = line.lastIndexOf(") ");
    if (close < 0) return false;
    const char state = line.at(close + 2);
    return state != 'Z' && state != 'X';
}
