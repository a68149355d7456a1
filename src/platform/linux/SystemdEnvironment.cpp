#include "SystemdEnvironment.h"

#include "platform/Shell.h"
#include "platform/SystemdQuoting.h"
#include "platform/ToolPaths.h"

namespace {
// The service manager answers at once or not at all; a detach waits for it.
const ShellLimits serviceManagerLimits{std::chrono::seconds(5)};
} // namespace

QString SystemdEnvironment::value(const QString& variable, const QString& service) const {
    const QString systemctl = QLatin1String(ToolPaths::systemctl);
    const QString user = SystemdQuoting::environmentValue(
        Shell::run(systemctl, {"--user", "show-environment"}, serviceManagerLimits).out, variable);
    if (!user.trimmed().isEmpty()) return user;
    return SystemdQuoting::propertyEnvironmentValue(
        Shell::run(systemctl, {"show", "--property=Environment", service + ".service"},
                   serviceManagerLimits)
            .out,
        variable);
}
