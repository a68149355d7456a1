#pragma once

#include <QString>

// The text with every control character and every mark that changes the direction of what
// follows shown as an escape ("\x1b", "\u{202e}"), so that nothing in a name or a label can
// start a line of its own, move the terminal's cursor or reorder the text.
QString printable(const QString& text);

// One line on standard output, UTF-8, ended by a line feed; made printable first, as its names
// and labels come from outside.
void printLine(const QString& line);

// One line on standard error, the same way.
void printError(const QString& line);

// The program's own text, of one line or more, as it stands.
void printText(const QString& text);
