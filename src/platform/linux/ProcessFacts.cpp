#include "ProcessFacts.h"

#include "ProcFiles.h"
#include "ProcStat.h"

#include <QFileInfo>

namespace {

// With the system calls of the read alone: a classification reads these for every holder and
// its parents.
QByteArray readAll(const QString& path) {
    return ProcFiles::read(path).value_or(QByteArray());
}

QString processDir(int pid, const QString& procRoot) {
    return procRoot + u'/' + QString::number(pid);
}

} // namespace

std::optional<ProcessFacts::Facts> ProcessFacts::read(int pid, const QString& procRoot) {
    const ProcStat::Stat stat = ProcStat::read(pid, procRoot);
    // "state ppid pgrp session …"
    if (stat.fields.size() < 4) return std::nullopt;
    Facts facts;
    facts.pid = pid;
    facts.ppid = stat.fields.value(1).toInt();
    facts.group = stat.fields.value(2).toInt();
    facts.session = stat.fields.value(3).toInt();
    facts.name = stat.name;
    const QString dir = processDir(pid, procRoot);
    const QString exe = QFileInfo(dir + QStringLiteral("/exe")).symLinkTarget();
    // A program replaced while it runs shows as "… (deleted)".
    facts.exe = exe.endsWith(QLatin1String(" (deleted)")) ? exe.chopped(10) : exe;
    QByteArray cmdline = readAll(dir + QStringLiteral("/cmdline"));
    if (cmdline.endsWith('\0')) cmdline.chop(1);
    if (!cmdline.isEmpty())
        for (const QByteArray& argument : cmdline.split('\0'))
            facts.arguments << QString::fromLocal8Bit(argument);
    return facts;
}

QHash<QString, QString> ProcessFacts::environment(int pid, const QStringList& names,
                                                  const QString& procRoot) {
    QHash<QString, QString> found;
    for (const QByteArray& item :
         readAll(processDir(pid, procRoot) + QStringLiteral("/environ")).split('\0')) {
        const qsizetype equals = item.indexOf('=');
        if (equals <= 0) continue;
        const QString name = QString::fromLocal8Bit(item.left(equals));
        if (names.contains(name)) found.insert(name, QString::fromLocal8Bit(item.mid(equals + 1)));
    }
    return found;
}

QString ProcessFacts::unit(int pid, const QString& procRoot) {
    // The unified hierarchy's line "0::/user.slice/…/app-…-id-123.scope".
    for (const QByteArray& line :
         readAll(processDir(pid, procRoot) + QStringLiteral("/cgroup")).split('\n'))
        if (line.startsWith("0::")) return QFileInfo(QString::fromUtf8(line.mid(3))).fileName();
    return {};
}
