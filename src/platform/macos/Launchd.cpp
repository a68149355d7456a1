#include "Launchd.h"

#include "platform/Shell.h"

QString Launchd::environmentValue(const QString& name, const QString& launchctl) {
    // launchd answers at once or not at all; a detach waits for it.
    const ShellResult r = Shell::run(launchctl, {"getenv", name}, {std::chrono::seconds(5)});
    // A failing launchctl may still print words of its own; only a clean exit is an answer.
    if (r.end != ShellEnd::exited || r.status != 0) return {};
    return r.out.trimmed();
}
