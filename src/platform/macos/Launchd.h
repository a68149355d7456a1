#pragma once

#include "MacTools.h"

#include <QString>

namespace Launchd {
// The value of an environment variable in launchd's environment for this login, the one it
// hands to the applications it starts (`launchctl getenv NAME`), trimmed; empty when launchd
// has none or launchctl does not answer.
QString environmentValue(const QString& name,
                         const QString& launchctl = QLatin1String(MacTools::launchctl));
} // namespace Launchd
