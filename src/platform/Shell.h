#pragma once

#include <QString>
#include <QStringList>
#include <chrono>

// How a command ended.
enum class ShellEnd {
    exited,     // it exited by itself; status is its exit status
    signalled,  // a signal ended it; status is the signal's number
    notStarted, // it could not be started
    timedOut,   // it did not end within its deadline and was killed
    tooLarge,   // it wrote more than the cap on one stream and was killed
    stopped,    // Shell::terminateAll killed it: the process is ending
};

// What one finished command left behind.
struct ShellResult {
    int status = 0; // exit status or signal; -1 when the program did not run to its end
    QString out;    // what it wrote, as far as it was read
    QString err;
    ShellEnd end = ShellEnd::exited;
    QString failure; // why it did not run to its end, in words; empty when it did

    // One line for error texts: the failure, else the tool's own words, else "exit N".
    QString message() const;
    // Whether the program ran to its end by itself (with any status).
    bool ranToEnd() const { return end == ShellEnd::exited || end == ShellEnd::signalled; }
};

// The same, before decoding: what the child wrote, byte for byte.
struct ShellBytes {
    int status = 0;
    QByteArray out;
    QByteArray err;
    ShellEnd end = ShellEnd::exited;
    QString failure;
};

// How long a command may take and how much it may write.
struct ShellLimits {
    // From the start; past it the command's whole process group is killed.
    std::chrono::milliseconds deadline = std::chrono::seconds(30);
    // Per stream; a command that writes more is killed.
    qsizetype maxBytes = qsizetype(64) << 20;
};

// Runs external programs: absolute path, arguments as a list, no shell, no search path.
namespace Shell {

// Blocks until the child has ended and both of its output streams are closed, or until the
// limits end it. Safe to call from any thread and from several at once. Standard input,
// environment and current directory are inherited; no other descriptor of ours reaches the
// child. The child leads a process group of its own, so whatever it starts ends with it.
ShellResult run(const QString& executable, const QStringList& arguments, ShellLimits limits = {});

// run without decoding, for answers that are not text (a binary property list).
ShellBytes runBytes(const QString& executable, const QStringList& arguments,
                    ShellLimits limits = {});

// Kills every command running now, and every one started from now on, so that a process that
// is quitting never waits for a tool that hangs. Their results say they were stopped.
void terminateAll();

} // namespace Shell
