#pragma once

#include <QString>

// The disk service's bus name and the interfaces Tarnwick reads and calls, said once.
namespace UDisks2::Names {

inline const QString service = QStringLiteral("org.freedesktop.UDisks2");
// Where the service lists its objects and announces new and removed ones.
inline const QString root = QStringLiteral("/org/freedesktop/UDisks2");
inline const QString block = QStringLiteral("org.freedesktop.UDisks2.Block");
inline const QString filesystem = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
inline const QString partition = QStringLiteral("org.freedesktop.UDisks2.Partition");
inline const QString encrypted = QStringLiteral("org.freedesktop.UDisks2.Encrypted");
inline const QString drive = QStringLiteral("org.freedesktop.UDisks2.Drive");

} // namespace UDisks2::Names
