#include "VolumeScan.h"

#include <QtConcurrent>

VolumeScan scanVolume(const QString& mountPoint) {
    QFuture<ProcessTable> table = QtConcurrent::run(processTable);
    VolumeScan scan;
    scan.holders = openFileHolders(mountPoint);
    scan.table = table.result();
    return scan;
}
