#pragma once

#include "Clock.h"
#include "DiskHolders.h"
#include "DiskUtility.h"
#include "DiskWrites.h"
#include "LoginItem.h"
#include "Notifier.h"
#include "Power.h"
#include "ProcessCpu.h"
#include "ProcessSignals.h"
#include "ServiceEnvironment.h"
#include "SettingsStore.h"
#include "SystemEvents.h"
#include "VolumeList.h"
#include "Workspace.h"

#include <memory>

// Everything the controller and the command-line modes reach of the system. The real program
// fills it with the backend of its system; tests fill it with fakes.
struct Platform {
    std::unique_ptr<Clock> clock;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<LoginItem> loginItem;
    std::unique_ptr<DiskUtility> disk;
    std::unique_ptr<DiskHolders> holders;
    std::unique_ptr<DiskWrites> writes;
    std::unique_ptr<VolumeList> volumes;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<ProcessSignals> processes;
    std::unique_ptr<ProcessCpu> cpu;
    std::unique_ptr<Notifier> notifier;
    std::unique_ptr<Power> power;
    std::unique_ptr<SystemEvents> events;
    std::unique_ptr<ServiceEnvironment> serviceEnvironment;
};

// What the program is started for, which decides how much of the system the backend reaches.
enum class PlatformUse {
    commandLine, // one job without a window: no system events watched
    snapshot,    // the window drawn into a file: nothing posted, no permission asked of the user
    application, // the tray program
};

// The backend of the system this was built for.
std::unique_ptr<Platform> makeSystemPlatform(PlatformUse use = PlatformUse::application);
