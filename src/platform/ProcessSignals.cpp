#include "ProcessSignals.h"

#include <csignal>

void PosixProcessSignals::terminate(int pid) {
    if (pid > 0) ::kill(pid, SIGTERM); // never 0 or negative: those address process groups
}

bool PosixProcessSignals::isRunning(int pid) const {
    return pid > 0 && ::kill(pid, 0) == 0;
}
