#pragma once

#include <QList>
#include <QStringList>

// The starts of helpers/record_args, which writes each into the folder named by
// TARNWICK_RECORD_ARGS.
struct RecordedStart {
    int pid = 0;
    QString pidVariable; // its GIO_LAUNCHED_DESKTOP_FILE_PID
    QString entry;       // its GIO_LAUNCHED_DESKTOP_FILE: the entry it was started from
    QStringList argv;
};

QString recordArgsHelper();
// Every start recorded in the folder so far, ordered by their arguments.
QList<RecordedStart> recordedStarts(const QString& folder);
// The argv of each, in the same order.
QList<QStringList> recordedArgv(const QString& folder);
