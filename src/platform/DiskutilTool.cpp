#include "DiskutilTool.h"

#include "PropertyList.h"

namespace {

std::optional<QString> text(const QVariantMap& answer, const char* key) {
    const QVariant value = answer.value(QLatin1String(key));
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

} // namespace

DiskutilTool::DiskutilTool(QString program) : m_program(std::move(program)) {}

std::optional<QVariantMap> DiskutilTool::info(const QString& identifier) const {
    // Bytes, not text: a binary property list would not survive decoding.
    const ShellBytes r = Shell::runBytes(m_program, {"info", "-plist", identifier});
    // A failing tool's answer is not trusted, even when it printed a property list.
    if (r.status != 0) return std::nullopt;
    return PropertyList::parseDictionary(r.out);
}

VolumeInfo DiskutilTool::volumeInfoFrom(const QVariantMap& answer, const QString& uuid) {
    VolumeInfo info;
    info.uuid = uuid;
    info.name = text(answer, "VolumeName").value_or(QString());
    info.container = text(answer, "ParentWholeDisk")
                         .value_or(text(answer, "DeviceIdentifier").value_or(QString()));
    const auto mountPoint = text(answer, "MountPoint");
    if (mountPoint && !mountPoint->isEmpty()) info.mountPoint = *mountPoint;
    return info;
}

DiskOutcome DiskutilTool::outcomeOf(const ShellResult& result) {
    if (result.end == ShellEnd::exited && result.status == 0)
        return DiskOutcome::success(result.out.trimmed());
    return DiskOutcome::failure(result.message());
}

std::optional<VolumeInfo> DiskutilTool::volumeInfo(const QString& uuid) const {
    const auto answer = info(uuid);
    if (!answer) return std::nullopt;
    return volumeInfoFrom(*answer, uuid);
}

DiskOutcome DiskutilTool::unmountDisk(const QString& disk) const {
    return outcomeOf(Shell::run(m_program, {"unmountDisk", disk}));
}

DiskOutcome DiskutilTool::forceUnmountDisk(const QString& disk) const {
    return outcomeOf(Shell::run(m_program, {"unmountDisk", "force", disk}));
}

DiskOutcome DiskutilTool::mountDisk(const QString& disk) const {
    return outcomeOf(Shell::run(m_program, {"mountDisk", disk}));
}
