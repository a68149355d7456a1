#include "Diskutil.h"

#include "PropertyList.h"
#include "platform/Shell.h"

namespace {

// The text under key; empty text, or a value of another type, counts as missing.
std::optional<QString> text(const QVariantMap& map, const char* key) {
    const QVariant value = map.value(QLatin1String(key));
    if (value.typeId() != QMetaType::QString || value.toString().isEmpty()) return std::nullopt;
    return value.toString();
}

// A sealed system volume is not mounted itself: a snapshot of it is, at "/".
std::optional<QString> snapshotMountPoint(const QVariantMap& volume) {
    for (const QVariant& snapshot : volume.value(QStringLiteral("MountedSnapshots")).toList())
        if (auto at = text(snapshot.toMap(), "SnapshotMountPoint")) return at;
    return std::nullopt;
}

// Lines joined into one, each trimmed, the empty ones left out.
QString oneLine(const QString& text) {
    QStringList lines;
    for (QStringView line : QStringView(text).split(u'\n'))
        if (!line.trimmed().isEmpty()) lines << line.trimmed().toString();
    return lines.join(QStringLiteral("; "));
}

} // namespace

Diskutil::Answer Diskutil::query(const QString& program, const QStringList& arguments) {
    // Bytes, not text: a binary property list would not survive decoding.
    const ShellBytes r = Shell::runBytes(program, arguments);
    const QString what = QStringLiteral("“%1 %2”").arg(program, arguments.join(u' '));
    if (r.end == ShellEnd::signalled)
        return {std::nullopt, QStringLiteral("%1 was ended by signal %2; drives cannot be looked "
                                             "up until it answers.")
                                  .arg(what)
                                  .arg(r.status)};
    if (r.end != ShellEnd::exited)
        return {std::nullopt, QStringLiteral("%1 did not answer (%2); drives cannot be looked up "
                                             "until it does.")
                                  .arg(what, r.failure)};
    if (r.status != 0) return {};
    auto dictionary = PropertyList::parseDictionary(r.out);
    if (!dictionary)
        return {std::nullopt, QStringLiteral("%1 answered without a property list; drives cannot "
                                             "be looked up until it does.")
                                  .arg(what)};
    return {std::move(dictionary), {}};
}

VolumeInfo Diskutil::volumeInfo(const QVariantMap& info, const QString& uuid) {
    // Without a parent the device itself is named: diskutil's whole-disk verbs take a volume's
    // identifier for its whole disk.
    const auto container = text(info, "ParentWholeDisk");
    return {uuid, text(info, "VolumeName").value_or(QString()),
            container ? *container : text(info, "DeviceIdentifier").value_or(QString()),
            text(info, "MountPoint")};
}

DiskOutcome Diskutil::outcome(const ShellResult& result) {
    if (result.end == ShellEnd::exited && result.status == 0)
        return DiskOutcome::success(oneLine(result.out));
    // diskutil explains a refusal over lines of its own ("… failed", then who dissented).
    return DiskOutcome::failure(oneLine(result.message()));
}

namespace {

// The mounted volumes of one disk entry of a `list -plist` answer: the disk itself, then its
// partitions, then its APFS volumes.
QList<ListedVolume> mountedVolumesOfEntry(const QVariantMap& entry) {
    QList<ListedVolume> volumes;
    const auto add = [&volumes](const QVariantMap& volume) {
        auto mountPoint = text(volume, "MountPoint");
        if (!mountPoint) mountPoint = snapshotMountPoint(volume);
        if (!mountPoint) return;
        volumes << ListedVolume{text(volume, "DeviceIdentifier").value_or(QString()), *mountPoint,
                                text(volume, "VolumeUUID"), text(volume, "VolumeName")};
    };
    add(entry); // a disk without a partition map is a volume itself
    for (const char* key : {"Partitions", "APFSVolumes"})
        for (const QVariant& volume : entry.value(QLatin1String(key)).toList())
            add(volume.toMap());
    return volumes;
}

QVariantList diskEntries(const QVariantMap& list) {
    return list.value(QStringLiteral("AllDisksAndPartitions")).toList();
}

} // namespace

QList<ListedVolume> Diskutil::mountedVolumes(const QVariantMap& list) {
    QList<ListedVolume> volumes;
    for (const QVariant& disk : diskEntries(list))
        volumes << mountedVolumesOfEntry(disk.toMap());
    return volumes;
}

std::optional<QList<ListedVolume>> Diskutil::mountedVolumesOf(const QVariantMap& list,
                                                              const QString& disk) {
    for (const QVariant& entry : diskEntries(list))
        if (text(entry.toMap(), "DeviceIdentifier") == disk)
            return mountedVolumesOfEntry(entry.toMap());
    return std::nullopt;
}

std::optional<bool> Diskutil::isInternal(const QVariantMap& info) {
    const QVariant value = info.value(QStringLiteral("Internal"));
    if (value.typeId() != QMetaType::Bool) return std::nullopt;
    return value.toBool();
}
