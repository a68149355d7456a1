#include "platform/AppIdentity.h"
#include "platform/ProtectedApplications.h"

// By bundle identifier, as NSRunningApplication names a running application.
const QSet<QString>& protectedApplications() {
    // Built once; static initialisation is thread-safe.
    static const QSet<QString> ids{
        // Terminal emulators.
        "com.apple.Terminal",
        "com.googlecode.iterm2",
        "com.mitchellh.ghostty",
        "dev.warp.Warp-Stable",
        // The file manager.
        "com.apple.finder",
        // The Claude desktop app.
        "com.anthropic.claudefordesktop",
        QLatin1String(AppIdentity::bundleId),
    };
    return ids;
}
