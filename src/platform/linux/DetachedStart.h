#pragma once

#include <QStringList>
#include <optional>

// Starting a program that outlives Tarnwick, as a desktop launcher does.
namespace DetachedStart {

// What kept a program from running.
struct Failure {
    enum class Step { prepare, folder, exec };
    Step step = Step::exec;
    int error = 0; // errno
};

struct Request {
    QString program;         // an absolute path
    QStringList arguments;   // argv from argv[0] on
    QStringList environment; // "NAME=value" each
    QString folder;          // its working folder; empty keeps ours
    // Set in its environment to the new process's own pid, so the process can be recognised
    // as the one that was started (not one of its children, which inherit it); empty for none.
    QString ownPidVariable;
};

// Starts the program in a session of its own, reparented to init, standard input from
// /dev/null, no descriptor of ours but the standard streams; waits until it runs (its exec
// succeeded) or failed to. Blocks briefly: call it off the main thread.
std::optional<Failure> start(const Request& request);

} // namespace DetachedStart
