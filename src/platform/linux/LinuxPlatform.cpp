#include "platform/Platform.h"
#include "platform/linux/AutostartLoginItem.h"
#include "platform/linux/DesktopApplications.h"
#include "platform/linux/UDisks2.h"

std::unique_ptr<Platform> makeSystemPlatform() {
    auto platform = std::make_unique<Platform>();
    platform->clock = std::make_unique<RealClock>();
    platform->settings = std::make_unique<SettingsStore>();
    platform->loginItem = std::make_unique<AutostartLoginItem>();
    platform->disk = std::make_unique<UDisks2DiskUtility>();
    platform->volumes = std::make_unique<UDisks2VolumeList>();
    platform->workspace = std::make_unique<DesktopApplications>();
    return platform;
}
