#pragma once

// Whether the user's session has a display to show a window on. Asked before any Platform is
// made, to choose between the window and the command line, so it is no part of one: each
// system's answer is defined in its backend's folder (LinuxDisplay.cpp, MacDisplay.cpp), the one
// CMake compiles into this library.
bool hasDisplay();
