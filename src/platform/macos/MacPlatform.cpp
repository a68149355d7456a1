#include "blockers/OpenFiles.h"
#include "platform/Platform.h"
#include "platform/PooledDiskHolders.h"
#include "platform/PooledDiskUtility.h"
#include "platform/PooledServiceEnvironment.h"
#include "platform/PooledVolumeList.h"
#include "platform/SingleInstance.h"
#include "platform/macos/AppServiceLoginItem.h"
#include "platform/macos/DiskutilHolders.h"
#include "platform/macos/DiskutilTool.h"
#include "platform/macos/DiskutilVolumeList.h"
#include "platform/macos/LaunchctlEnvironment.h"
#include "platform/macos/LibprocProcesses.h"
#include "platform/macos/LocalSocketInstance.h"
#include "platform/macos/MacSystemEvents.h"
#include "platform/macos/MacWorkspace.h"
#include "platform/macos/PmsetPower.h"
#include "platform/macos/UserNotifier.h"

std::unique_ptr<Platform> makeSystemPlatform(PlatformUse use) {
    auto platform = std::make_unique<Platform>();
    platform->clock = std::make_unique<RealClock>();
    platform->settings = std::make_unique<SettingsStore>();
    platform->loginItem = std::make_unique<AppServiceLoginItem>();
    platform->disk = std::make_unique<PooledDiskUtility>(std::make_shared<const DiskutilTool>());
    platform->volumes =
        std::make_unique<PooledVolumeList>(std::make_shared<const DiskutilVolumeList>());
    // diskutil writes a disk's data out itself as it unmounts it.
    platform->writes = std::make_unique<UnmountFlushes>();
    platform->holders = std::make_unique<PooledDiskHolders>(
        std::make_shared<const DiskutilHolders>([](const QString& mountPoint) {
            Found<QList<Holder>> found = openFileHolders(mountPoint);
            return VolumeHolding{std::move(found.value), std::move(found.error)};
        }));
    platform->serviceEnvironment =
        std::make_unique<PooledServiceEnvironment>(std::make_shared<const LaunchctlEnvironment>());
    platform->workspace = std::make_unique<MacWorkspace>();
    platform->processes = std::make_unique<LibprocProcessSignals>();
    platform->cpu = std::make_unique<LibprocCpu>();
    // Only the tray program asks for permission to post: the command-line modes post rarely, and
    // a snapshot (run on build machines too) never.
    if (use == PlatformUse::snapshot)
        platform->notifier = std::make_unique<SilentNotifier>();
    else
        platform->notifier = std::make_unique<UserNotifier>(use == PlatformUse::application);
    platform->power = std::make_unique<PmsetPower>();
    platform->events = use == PlatformUse::commandLine ? std::make_unique<SystemEvents>()
                                                       : std::make_unique<MacSystemEvents>();
    return platform;
}

std::unique_ptr<SingleInstance> makeSingleInstance() {
    return std::make_unique<LocalSocketInstance>();
}
