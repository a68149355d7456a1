#pragma once

#include <QString>

// Names under which Tarnwick is known to the system.
namespace AppIdentity {
inline constexpr const char* desktopId = "io.tarnwick.Tarnwick";
inline constexpr const char* bundleId = "io.tarnwick.Tarnwick"; // macOS
inline constexpr const char* organization = "Tarnwick";
inline constexpr const char* application = "Tarnwick";
} // namespace AppIdentity
