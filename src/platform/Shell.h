#pragma once

#include <QString>
#include <QStringList>

// What one finished command left behind.
struct ShellResult {
    int status = 0; // termination status; -1 when the program could not be started
    QString out;
    QString err;

    // One line for error texts: the tool's own words, or "exit N" when it said nothing.
    QString message() const;
};

// The same, before decoding: what the child wrote, byte for byte.
struct ShellBytes {
    int status = 0;
    QByteArray out;
    QByteArray err;
};

// Runs external programs: absolute path, arguments as a list, no shell, no search path.
namespace Shell {

// Blocks until the child has ended and both of its output streams are closed. Safe to call from
// any thread and from several at once. Standard input, environment and current directory are
// inherited; no other descriptor of ours reaches the child.
ShellResult run(const QString& executable, const QStringList& arguments);

// run without decoding, for answers that are not text (a binary property list).
ShellBytes runBytes(const QString& executable, const QStringList& arguments);

} // namespace Shell
