#pragma once

#include <QString>

// Absolute paths of the system tools the core runs; never looked up in PATH. Each system's tool
// paths are defined in its backend's folder (LinuxToolPaths.cpp, MacToolPaths.cpp), the one
// CMake compiles into this library.
namespace ToolPaths {
QString lsof();
QString ps();
} // namespace ToolPaths
