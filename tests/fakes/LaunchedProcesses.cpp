#include "LaunchedProcesses.h"

#include <QDir>
#include <QFile>

QList<int> processesLaunchedFrom(const QString& desktopFile) {
    QList<int> pids;
    const QByteArray needle = "GIO_LAUNCHED_DESKTOP_FILE=" + desktopFile.toUtf8();
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool isPid = false;
        const int pid = entry.toInt(&isPid);
        if (!isPid) continue;
        QFile f("/proc/" + entry + "/environ");
        if (f.open(QIODevice::ReadOnly) && f.readAll().split('\0').contains(needle)) pids << pid;
    }
    return pids;
}
