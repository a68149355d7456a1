#include "platform/DiskHolders.h"

#include "ProcHolders.h"

#include <unistd.h>

QList<Holder> diskHolders(const QString& disk) {
    const QSet<quint64> devices = ProcHolders::deviceNumbersOfDisk(disk);
    if (devices.isEmpty()) return {};
    return ProcHolders::scan(devices, int(::getpid()));
}
