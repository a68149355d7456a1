#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// What /proc tells about one process that helps to know it as part of an application.
namespace ProcessFacts {

struct Facts {
    int pid = 0;
    int ppid = 0;
    int group = 0;   // process group
    int session = 0; // session id
    QString name;    // the kernel's command name
    QString exe;     // the running program, links resolved; empty when not readable
    QStringList arguments;
};

std::optional<Facts> read(int pid, const QString& procRoot = QStringLiteral("/proc"));
// Those of the named variables the process's environment sets (read once for all of them); none
// when it is unreadable.
QHash<QString, QString> environment(int pid, const QStringList& names,
                                    const QString& procRoot = QStringLiteral("/proc"));
// The systemd unit of the process (the last part of its unified cgroup), or empty.
QString unit(int pid, const QString& procRoot = QStringLiteral("/proc"));

} // namespace ProcessFacts
