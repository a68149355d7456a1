#pragma once

#include <QString>

// The four persisted settings.
namespace SettingsKeys {
inline const QString volumeUUID = QStringLiteral("volumeUUID");
inline const QString autoMountOnWake = QStringLiteral("autoMountOnWake");
inline const QString reopenApps = QStringLiteral("reopenApps");
inline const QString pendingReopen = QStringLiteral("pendingReopen");
} // namespace SettingsKeys
