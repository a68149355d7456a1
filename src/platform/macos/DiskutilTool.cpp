#include "DiskutilTool.h"

#include "Diskutil.h"

DiskutilTool::DiskutilTool(QString program) : m_program(std::move(program)) {}

std::optional<QVariantMap> DiskutilTool::info(const QString& identifier) const {
    return Diskutil::query(m_program, {"info", "-plist", identifier});
}

ShellResult DiskutilTool::unmountDisk(const QString& disk) const {
    return Shell::run(m_program, {"unmountDisk", disk});
}

ShellResult DiskutilTool::forceUnmountDisk(const QString& disk) const {
    return Shell::run(m_program, {"unmountDisk", "force", disk});
}

ShellResult DiskutilTool::mountDisk(const QString& disk) const {
    return Shell::run(m_program, {"mountDisk", disk});
}
