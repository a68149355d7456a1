#pragma once

#include "platform/ToolPaths.h"

#include <QProcess>
#include <QString>
#include <signal.h>

// Whether a process runs: there, and not a zombie left for its parent to reap. Asked of ps,
// whose state column reads the same on Linux and macOS (Z for a zombie); macOS has no /proc.
inline bool isLiving(int pid) {
    if (pid <= 0 || ::kill(pid, 0) != 0) return false;
    QProcess ps;
    ps.start(ToolPaths::ps(), {QStringLiteral("-o"), QStringLiteral("stat="), QStringLiteral("-p"),
                               QString::number(pid)});
    if (!ps.waitForFinished(10000) || ps.exitStatus() != QProcess::NormalExit || ps.exitCode() != 0)
        return false;
    const QByteArray state = ps.readAllStandardOutput().trimmed();
    return !state.isEmpty() && !state.startsWith('Z') && !state.startsWith('X');
}
