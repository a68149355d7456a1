#include "platform/ToolPaths.h"

// Where macOS itself installs them.
QString ToolPaths::lsof() {
    return QStringLiteral("/usr/sbin/lsof");
}

QString ToolPaths::ps() {
    return QStringLiteral("/bin/ps");
}
