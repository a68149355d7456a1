#pragma once

#include <QString>

// The persisted settings.
namespace SettingsKeys {
inline const QString volumeUUID = QStringLiteral("volumeUUID");
// The chosen drive's name as last seen, so an unplugged drive is still known by name.
inline const QString volumeName = QStringLiteral("volumeName");
inline const QString autoMountOnWake = QStringLiteral("autoMountOnWake");
inline const QString reopenApps = QStringLiteral("reopenApps");
inline const QString pendingReopen = QStringLiteral("pendingReopen");
// The documents to reopen each pending application with, by its path; a key of its own, so
// that "pendingReopen" stays the plain list older versions read.
inline const QString pendingReopenFiles = QStringLiteral("pendingReopenFiles");
// Whether a detach ends by powering the drive off.
inline const QString powerOffAfterDetach = QStringLiteral("powerOffAfterDetach");
} // namespace SettingsKeys
