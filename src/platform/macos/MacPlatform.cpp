#include "blockers/OpenFiles.h"
#include "platform/Platform.h"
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

std::unique_ptr<Platform> makeSystemPlatform(bool watchEvents) {
    auto platform = std::make_unique<Platform>();
    platform->clock = std::make_unique<RealClock>();
    platform->settings = std::make_unique<SettingsStore>();
    platform->loginItem = std::make_unique<AppServiceLoginItem>();
    platform->disk = std::make_unique<DiskutilTool>();
    platform->volumes = std::make_unique<DiskutilVolumeList>();
    // diskutil writes a disk's data out itself as it unmounts it.
    platform->writes = std::make_unique<UnmountFlushes>();
    platform->holders = std::make_unique<DiskutilHolders>([](const QString& mountPoint) {
        Found<QList<Holder>> found = openFileHolders(mountPoint);
        return VolumeHolding{std::move(found.value), std::move(found.error)};
    });
    platform->serviceEnvironment = std::make_unique<LaunchctlEnvironment>();
    platform->workspace = std::make_unique<MacWorkspace>();
    platform->processes = std::make_unique<LibprocProcessSignals>();
    platform->cpu = std::make_unique<LibprocCpu>();
    // The command-line modes post nothing, so they do not ask for permission to.
    platform->notifier = std::make_unique<UserNotifier>(watchEvents);
    platform->power = std::make_unique<PmsetPower>();
    platform->events =
        watchEvents ? std::make_unique<MacSystemEvents>() : std::make_unique<SystemEvents>();
    return platform;
}

std::unique_ptr<SingleInstance> makeSingleInstance() {
    return std::make_unique<LocalSocketInstance>();
}
