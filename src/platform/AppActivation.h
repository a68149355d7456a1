#pragma once

// Making the program the active one when it shows its window, where the system does not.
namespace AppActivation {
#ifdef __APPLE__
// An application without a Dock icon (LSUIElement) is not made active when Qt shows one of its
// windows: the window would open without keyboard focus and not count as active. Defined by
// the macOS backend.
void activate();
#endif
} // namespace AppActivation
