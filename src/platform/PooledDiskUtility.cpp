#include "PooledDiskUtility.h"

PooledDiskUtility::PooledDiskUtility(std::shared_ptr<const BlockingDiskUtility> tool)
    : m_tool(std::move(tool)) {}

QCoro::Task<std::optional<VolumeInfo>> PooledDiskUtility::volumeInfo(QString uuid) const {
    return m_tool([uuid](const BlockingDiskUtility& tool) {
        auto info = tool.volumeInfo(uuid);
        // The service may spell it otherwise; the caller recognises its own text.
        if (info) info->uuid = uuid;
        return info;
    });
}

QCoro::Task<DiskOutcome> PooledDiskUtility::unmountDisk(QString disk) const {
    return m_tool([disk](const BlockingDiskUtility& tool) { return tool.unmountDisk(disk); });
}

QCoro::Task<DiskOutcome> PooledDiskUtility::forceUnmountDisk(QString disk) const {
    return m_tool([disk](const BlockingDiskUtility& tool) { return tool.forceUnmountDisk(disk); });
}

QCoro::Task<DiskOutcome> PooledDiskUtility::mountDisk(QString disk) const {
    return m_tool([disk](const BlockingDiskUtility& tool) { return tool.mountDisk(disk); });
}

QCoro::Task<DiskOutcome> PooledDiskUtility::unlockDisk(QString disk, QString passphrase) const {
    return m_tool([disk, passphrase](const BlockingDiskUtility& tool) {
        return tool.unlockDisk(disk, passphrase);
    });
}

QCoro::Task<DiskOutcome> PooledDiskUtility::powerOffDisk(QString disk) const {
    return m_tool([disk](const BlockingDiskUtility& tool) { return tool.powerOffDisk(disk); });
}

QCoro::Task<DiskUse> PooledDiskUtility::inUse(QString disk) const {
    return m_tool([disk](const BlockingDiskUtility& tool) { return tool.inUse(disk); });
}

QCoro::Task<QString> PooledDiskUtility::lookupProblem(QString uuid) const {
    return m_tool([uuid](const BlockingDiskUtility& tool) { return tool.lookupProblem(uuid); });
}
