#include "platform/Platform.h"
#include "platform/linux/AutostartLoginItem.h"

std::unique_ptr<Platform> makeSystemPlatform() {
    auto platform = std::make_unique<Platform>();
    platform->clock = std::make_unique<RealClock>();
    platform->settings = std::make_unique<SettingsStore>();
    platform->loginItem = std::make_unique<AutostartLoginItem>();
    return platform;
}
