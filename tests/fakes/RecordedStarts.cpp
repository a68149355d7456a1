#include "RecordedStarts.h"

#include <QDir>
#include <QFile>
#include <algorithm>

QString recordArgsHelper() {
    return qEnvironmentVariable("TARNWICK_TEST_BIN") + QStringLiteral("/helpers/record_args");
}

QList<RecordedStart> recordedStarts(const QString& folder) {
    QList<RecordedStart> starts;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        bool isPid = false;
        const int pid = name.toInt(&isPid);
        QFile file(folder + u'/' + name);
        if (!isPid || !file.open(QIODevice::ReadOnly)) continue;
        QStringList lines = QString::fromLocal8Bit(file.readAll()).split(u'\n');
        lines.removeLast(); // after the last line feed
        if (lines.size() < 2) continue;
        const QString pidVariable = lines.takeFirst();
        starts << RecordedStart{pid, pidVariable, lines.takeFirst(), lines};
    }
    std::sort(starts.begin(), starts.end(),
              [](const RecordedStart& a, const RecordedStart& b) { return a.argv < b.argv; });
    return starts;
}

QList<QStringList> recordedArgv(const QString& folder) {
    QList<QStringList> argv;
    for (const RecordedStart& start : recordedStarts(folder))
        argv << start.argv;
    return argv;
}
