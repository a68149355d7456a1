#include "LaunchctlEnvironment.h"

#include "platform/Shell.h"

LaunchctlEnvironment::LaunchctlEnvironment(QString program) : m_program(std::move(program)) {}

QString LaunchctlEnvironment::value(const QString& variable, const QString&) const {
    // launchd answers at once or not at all; a detach waits for it.
    const ShellResult r = Shell::run(m_program, {"getenv", variable}, {std::chrono::seconds(5)});
    // A failing launchctl may still print words of its own; only a clean exit is an answer.
    if (r.end != ShellEnd::exited || r.status != 0) return {};
    return r.out.trimmed();
}
