#pragma once

#include "Modes.h"

// The modes that draw: the tray (an ordinary window where there is no tray) and the snapshot.
// They need the window system's libraries, which the command-line modes never load; on Linux
// they live in a module of their own that the program loads only for them (WindowModule).
int runWindowModes(int argc, char** argv, const ModeChoice& choice);

// The module's entry point, looked up by this name.
extern "C" int tarnwick_window_main(int argc, char** argv, const ModeChoice* choice);
