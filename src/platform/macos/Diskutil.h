#pragma once

#include "platform/DiskOutcome.h"
#include "platform/VolumeInfo.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <optional>

struct ShellResult;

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

// What diskutil answered to one question.
struct Answer {
    // The dictionary it printed; nothing when it failed, even with a property list printed, or
    // printed anything else.
    std::optional<QVariantMap> dictionary;
    // Why diskutil itself cannot be trusted, for the user: it did not start, did not end by
    // itself, or succeeded without a property list. Empty for an answer, and for a plain "no"
    // (a failing exit, such as for a disk that is not attached).
    QString problem;
};

Answer query(const QString& program, const QStringList& arguments);

// An `info -plist` answer about the volume with this UUID, read key by key: "MountPoint",
// "ParentWholeDisk", else "DeviceIdentifier", and "VolumeName"; empty text, or a value that is
// not text, counts as missing. The uuid is the caller's text, whatever the answer writes.
VolumeInfo volumeInfo(const QVariantMap& info, const QString& uuid);

// A finished unmountDisk or mountDisk: exit status 0 is success. The message is the tool's own
// words on one line (standard error, else standard output), or why it did not run to its end.
DiskOutcome outcome(const ShellResult& result);

// The mounted volumes of a `list -plist` answer, in its order: each disk, then its partitions,
// then its APFS volumes.
QList<ListedVolume> mountedVolumes(const QVariantMap& list);

// The mounted volumes of one whole disk of a `list -plist` answer ("disk6", an APFS container
// counting as a disk of its own), in the same order; nothing when the answer lists no such disk.
std::optional<QList<ListedVolume>> mountedVolumesOf(const QVariantMap& list, const QString& disk);

// Whether an `info -plist` answer describes a device inside the machine; unknown when it does
// not say.
std::optional<bool> isInternal(const QVariantMap& info);

} // namespace Diskutil
