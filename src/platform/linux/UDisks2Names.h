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
// The standard interfaces through which it lists its objects and announces their changes.
inline const QString objectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
inline const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
// The error the service answers with when polkit does not allow the call.
inline const QString notAuthorized = QStringLiteral("org.freedesktop.UDisks2.Error.NotAuthorized");
inline const QString deviceBusy = QStringLiteral("org.freedesktop.UDisks2.Error.DeviceBusy");

} // namespace UDisks2::Names
