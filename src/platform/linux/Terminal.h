#pragma once

#include <QStringList>
#include <functional>

// The user's terminal, for desktop entries that ask to run in one (Terminal=true).
namespace Terminal {

// The absolute path of an installed program found by name, or empty.
using Finder = std::function<QString(const QString& name)>;

// What goes in front of a program and its arguments to run them in a terminal window: Debian's
// x-terminal-emulator, else $TERMINAL, else the first installed of the desktops' own terminals;
// empty when there is none.
QStringList prefix(const Finder& find, const QString& terminalVariable);

} // namespace Terminal
