#pragma once

#include <QString>

// One line on standard output, UTF-8, ended by a line feed.
void printLine(const QString& line);

// One line on standard error, the same way.
void printError(const QString& line);
