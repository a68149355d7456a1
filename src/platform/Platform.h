#pragma once

#include "Clock.h"
#include "LoginItem.h"
#include "SettingsStore.h"

#include <memory>

// Everything the controller and the command-line modes reach of the system. The real program
// fills it with the Linux backend; tests fill it with fakes.
struct Platform {
    std::unique_ptr<Clock> clock;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<LoginItem> loginItem;
};

// The backend of the system this was built for.
std::unique_ptr<Platform> makeSystemPlatform();
