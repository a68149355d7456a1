#pragma once

#include <QSet>
#include <QString>

// The protected applications: those a detach never asks to quit, by the bundle identifier their
// RunningApplication gives (a desktop id on Linux). The system's terminals and file managers, whose
// quitting would close every window the user has there, and Tarnwick itself. Each system's list is
// defined in its backend's folder (LinuxProtectedApplications.cpp,
// MacProtectedApplications.cpp), the one CMake compiles into this library.
const QSet<QString>& protectedApplications();
