#include "platform/Platform.h"
#include "platform/PooledDiskHolders.h"
#include "platform/linux/AutostartLoginItem.h"
#include "platform/linux/DesktopApplications.h"
#include "platform/linux/LinuxDesktop.h"
#include "platform/linux/LinuxDiskHolders.h"
#include "platform/linux/LinuxDiskWrites.h"
#include "platform/linux/LinuxSystemEvents.h"
#include "platform/linux/PinnedProcesses.h"
#include "platform/linux/ProcStatCpu.h"
#include "platform/linux/SessionBusInstance.h"
#include "platform/linux/SystemdEnvironment.h"
#include "platform/linux/UDisks2DiskUtility.h"
#include "platform/linux/UDisks2VolumeList.h"

std::unique_ptr<Platform> makeSystemPlatform(PlatformUse use) {
    auto platform = std::make_unique<Platform>();
    platform->clock = std::make_unique<RealClock>();
    platform->settings = std::make_unique<SettingsStore>();
    platform->loginItem = std::make_unique<AutostartLoginItem>();
    platform->disk = std::make_unique<UDisks2DiskUtility>();
    platform->holders =
        std::make_unique<PooledDiskHolders>(std::make_shared<const LinuxDiskHolders>());
    platform->writes = std::make_unique<LinuxDiskWrites>(*platform->clock);
    platform->volumes = std::make_unique<UDisks2VolumeList>();
    platform->workspace = std::make_unique<DesktopApplications>();
    platform->processes = std::make_unique<LinuxProcessSignals>();
    platform->cpu = std::make_unique<ProcStatCpu>();
    if (use == PlatformUse::snapshot)
        platform->notifier = std::make_unique<SilentNotifier>();
    else
        platform->notifier = std::make_unique<FreedesktopNotifier>();
    platform->power = std::make_unique<LogindPower>();
    platform->events = use == PlatformUse::commandLine ? std::make_unique<SystemEvents>()
                                                       : std::make_unique<LinuxSystemEvents>();
    platform->serviceEnvironment = std::make_unique<SystemdEnvironment>();
    return platform;
}

std::unique_ptr<SingleInstance> makeSingleInstance() {
    return std::make_unique<SessionBusInstance>();
}
