#include "platform/ToolPaths.h"

// Where Debian's packages put them.
QString ToolPaths::lsof() {
    return QStringLiteral("/usr/bin/lsof");
}

QString ToolPaths::ps() {
    return QStringLiteral("/bin/ps");
}
