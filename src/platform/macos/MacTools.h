#pragma once

// Absolute paths of the macOS tools the backend runs; never looked up in PATH. Each class that
// runs one takes the path as a parameter, so a recorded stand-in can take its place.
namespace MacTools {
inline constexpr const char* diskutil = "/usr/sbin/diskutil";
inline constexpr const char* launchctl = "/bin/launchctl";
inline constexpr const char* pmset = "/usr/bin/pmset";
} // namespace MacTools
