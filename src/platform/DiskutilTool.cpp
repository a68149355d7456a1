#include "DiskutilTool.h"

#include "PropertyList.h"

DiskutilTool::DiskutilTool(QString program) : m_program(std::move(program)) {}

std::optional<QVariantMap> DiskutilTool::info(const QString& identifier) const {
    // Bytes, not text: a binary property list would not survive decoding.
    const ShellBytes r = Shell::runBytes(m_program, {"info", "-plist", identifier});
    // A failing tool's answer is not trusted, even when it printed a property list.
    if (r.status != 0) return std::nullopt;
    return PropertyList::parseDictionary(r.out);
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
