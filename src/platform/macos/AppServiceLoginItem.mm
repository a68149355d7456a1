#include "AppServiceLoginItem.h"

#import <ServiceManagement/ServiceManagement.h>

namespace {

QString describe(NSError* error) {
    return error != nil ? QString::fromNSString(error.localizedDescription)
                        : QStringLiteral("macOS refused to change the login item.");
}

// Nothing that would start at login: what unregistering wants to reach. NotFound (the system
// cannot find the service at all) is as off as NotRegistered, and unregistering either is
// refused as a job not found.
bool isOff(SMAppServiceStatus status) {
    return status == SMAppServiceStatusNotRegistered || status == SMAppServiceStatusNotFound;
}

} // namespace

// Every entry has a pool of its own: without the Cocoa run loop (the command-line modes) no one
// else drains what the service returns autoreleased.
std::optional<QString> AppServiceLoginItem::enable() {
    @autoreleasepool {
        SMAppService* service = [SMAppService mainAppService];
        // Registering again what is registered is refused by the system, but on is on.
        if (service.status == SMAppServiceStatusEnabled) return std::nullopt;
        NSError* error = nil;
        if (![service registerAndReturnError:&error]) return describe(error);
        // Registered, but the user has switched Tarnwick off under Login Items before: it does
        // not start until they allow it there, so say where.
        if (service.status == SMAppServiceStatusRequiresApproval)
            return QStringLiteral("Allow Tarnwick under System Settings > General > Login Items.");
        return std::nullopt;
    }
}

std::optional<QString> AppServiceLoginItem::disable() {
    @autoreleasepool {
        SMAppService* service = [SMAppService mainAppService];
        // Unregistering what is not registered is an error to the system, but off is off.
        if (isOff(service.status)) return std::nullopt;
        NSError* error = nil;
        if ([service unregisterAndReturnError:&error]) return std::nullopt;
        // Refused, but gone all the same (it was removed under Login Items meanwhile).
        if (isOff(service.status)) return std::nullopt;
        return describe(error);
    }
}

bool AppServiceLoginItem::isEnabled() const {
    @autoreleasepool {
        return [SMAppService mainAppService].status == SMAppServiceStatusEnabled;
    }
}
