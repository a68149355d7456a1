#pragma once

#include "Modes.h"

// Runs a mode that draws. Where the window side is a module of its own, it is loaded from the
// program's own installation only (the library folder beside the executable's folder, found
// from the executable's real path, never from the working folder or the environment); a
// missing or broken module is an error that says so, with status 1.
int startWindowModes(int argc, char** argv, const ModeChoice& choice);
