#include "DiskutilTool.h"

#include "Diskutil.h"
#include "platform/Shell.h"

DiskutilTool::DiskutilTool(QString program) : m_program(std::move(program)) {}

std::optional<VolumeInfo> DiskutilTool::volumeInfo(const QString& uuid) const {
    const auto answer = Diskutil::query(m_program, {"info", "-plist", uuid});
    if (!answer) return std::nullopt;
    return Diskutil::volumeInfo(*answer, uuid);
}

DiskOutcome DiskutilTool::unmountDisk(const QString& disk) const {
    return Diskutil::outcome(Shell::run(m_program, {"unmountDisk", disk}));
}

DiskOutcome DiskutilTool::forceUnmountDisk(const QString& disk) const {
    return Diskutil::outcome(Shell::run(m_program, {"unmountDisk", "force", disk}));
}

DiskOutcome DiskutilTool::mountDisk(const QString& disk) const {
    return Diskutil::outcome(Shell::run(m_program, {"mountDisk", disk}));
}
