#pragma once

// The application: recognises the command-line modes, then runs the chosen one.
namespace TarnwickApp {
int run(int argc, char** argv);
}
