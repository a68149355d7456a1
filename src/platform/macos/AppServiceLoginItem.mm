#include "AppServiceLoginItem.h"

#import <ServiceManagement/ServiceManagement.h>

namespace {

QString describe(NSError* error) {
    return error != nil ? QString::fromNSString(error.localizedDescription)
                        : QStringLiteral("macOS refused to change the login item.");
}

} // namespace

std::optional<QString> AppServiceLoginItem::enable() {
    SMAppService* service = [SMAppService mainAppService];
    // Registering again what is registered is refused by the system, but on is on.
    if (service.status == SMAppServiceStatusEnabled) return std::nullopt;
    NSError* error = nil;
    if (![service registerAndReturnError:&error]) return describe(error);
    // Registered, but the user has switched Tarnwick off under Login Items before: it does not
    // start until they allow it there, so say where.
    if (service.status == SMAppServiceStatusRequiresApproval)
        return QStringLiteral("Allow Tarnwick under System Settings > General > Login Items.");
    return std::nullopt;
}

std::optional<QString> AppServiceLoginItem::disable() {
    SMAppService* service = [SMAppService mainAppService];
    // Unregistering what was never registered is an error to the system, but off is off.
    if (service.status == SMAppServiceStatusNotRegistered) return std::nullopt;
    NSError* error = nil;
    if (![service unregisterAndReturnError:&error]) return describe(error);
    return std::nullopt;
}

bool AppServiceLoginItem::isEnabled() const {
    return [SMAppService mainAppService].status == SMAppServiceStatusEnabled;
}
