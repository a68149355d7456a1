#pragma once

#include <QString>
#include <optional>

// Which encrypted container carries a volume. Once the container is locked its file system, and
// with it the volume's UUID and name, can no longer be read; what was seen while it was unlocked
// lets every later process, after a restart too, still tell that the drive is attached.
namespace EncryptedVolumes {

struct Record {
    QString containerUuid; // the container's own (LUKS) UUID
    QString name;          // the volume's name when it was last seen
    bool operator==(const Record&) const = default;
};

// Where the records are: a file of the user's state folder ($XDG_STATE_HOME).
QString filePath();

// Notes that the volume with this UUID lives in the container; written only when it changed.
void note(const QString& uuid, const Record& record, const QString& file = filePath());
// What was noted of the volume, or nothing.
std::optional<Record> of(const QString& uuid, const QString& file = filePath());

} // namespace EncryptedVolumes
