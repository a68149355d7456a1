#include "LinuxDiskHolders.h"

#include "KernelHolders.h"
#include "ProcHolders.h"

#include <unistd.h>

DiskHolding LinuxDiskHolders::find(const QString& disk) const {
    const QSet<quint64> devices = ProcHolders::deviceNumbersOfDisk(disk);
    if (devices.isEmpty())
        return {{}, {}, 0, QStringLiteral("there is no disk “%1” in /sys/class/block").arg(disk)};
    ProcHolders::Survey found = ProcHolders::survey(devices, int(::getpid()));
    if (found.error) return {{}, {}, 0, found.error};
    return {std::move(found.holders), KernelHolders::find(disk, devices), found.unreadable,
            std::nullopt};
}

QList<KernelHolder> LinuxDiskHolders::kernel(const QString& disk) const {
    return KernelHolders::find(disk, ProcHolders::deviceNumbersOfDisk(disk));
}
