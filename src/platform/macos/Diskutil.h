#pragma once

#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <optional>

// One mounted volume as `diskutil list -plist` names it.
struct ListedVolume {
    QString device; // its identifier, e.g. disk6s1; empty when the answer gives none
    QString mountPoint;
    std::optional<QString> uuid;
    std::optional<QString> name;
    bool operator==(const ListedVolume&) const = default;
};

// The disk utility's property-list answers, asked for and read.
namespace Diskutil {

// The dictionary diskutil prints for these arguments; nothing when it fails, even with a
// property list printed, or prints anything else.
std::optional<QVariantMap> query(const QString& program, const QStringList& arguments);

// The mounted volumes of a `list -plist` answer, in its order: each disk, then its partitions,
// then its APFS volumes.
QList<ListedVolume> mountedVolumes(const QVariantMap& list);

// Whether an `info -plist` answer describes a device inside the machine; unknown when it does
// not say.
std::optional<bool> isInternal(const QVariantMap& info);

} // namespace Diskutil
