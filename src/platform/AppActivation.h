#pragma once

// Making the program the active one as it shows its window, where the system does not do it.
// Each system's answer is defined in its backend's folder (LinuxAppActivation.cpp,
// AppActivation.mm), the one CMake compiles into the program.
namespace AppActivation {
// Called just before the window is shown.
void activate();
} // namespace AppActivation
