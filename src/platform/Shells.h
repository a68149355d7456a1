#pragma once

#include <QString>

// Command shells, known by their command names.
namespace Shells {

// Whether a command name (or a program path's last part) is one of the usual shells; a login
// shell's leading "-" is allowed.
bool isShell(const QString& name);

} // namespace Shells
