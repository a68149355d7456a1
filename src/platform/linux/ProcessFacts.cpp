#include "ProcessFacts.h"

#include "ProcStat.h"

#include <QFile>
#include <QFileInfo>

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString processDir(int pid, const QString& procRoot) {
    return procRoot + u'/' + QString::number(pid);
}

QString commandName(const QByteArray& stat) {
    const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
    return open >= 0 && close > open ? QString::fromLocal8Bit(stat.mid(open + 1, close - open - 1))
                                     : QString();
}

} // namespace

std::optional<ProcessFacts::Facts> ProcessFacts::read(int pid, const QString& procRoot) {
    const QByteArrayList fields = ProcStat::fields(pid, procRoot);
    // "state ppid pgrp session …"
    if (fields.size() < 4) return std::nullopt;
    Facts facts;
    facts.pid = pid;
    facts.ppid = fields.value(1).toInt();
    facts.group = fields.value(2).toInt();
    facts.session = fields.value(3).toInt();
    const QString dir = processDir(pid, procRoot);
    facts.name = commandName(readAll(dir + QStringLiteral("/stat")));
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

std::optional<QString> ProcessFacts::environment(int pid, const QString& name,
                                                 const QString& procRoot) {
    const QByteArray prefix = name.toLocal8Bit() + '=';
    for (const QByteArray& item :
         readAll(processDir(pid, procRoot) + QStringLiteral("/environ")).split('\0'))
        if (item.startsWith(prefix)) return QString::fromLocal8Bit(item.mid(prefix.size()));
    return std::nullopt;
}

QString ProcessFacts::unit(int pid, const QString& procRoot) {
    // The unified hierarchy's line "0::/user.slice/…/app-…-id-123.scope".
    for (const QByteArray& line :
         readAll(processDir(pid, procRoot) + QStringLiteral("/cgroup")).split('\n'))
        if (line.startsWith("0::")) return QFileInfo(QString::fromUtf8(line.mid(3))).fileName();
    return {};
}
