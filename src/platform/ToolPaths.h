#pragma once

// Absolute paths of the system tools Tarnwick runs; never looked up in PATH.
namespace ToolPaths {
#ifdef __APPLE__
inline constexpr const char* lsof = "/usr/sbin/lsof";
inline constexpr const char* ps = "/bin/ps";
#else
inline constexpr const char* lsof = "/usr/bin/lsof";
inline constexpr const char* ps = "/bin/ps";
inline constexpr const char* systemctl = "/bin/systemctl";
#endif
} // namespace ToolPaths
