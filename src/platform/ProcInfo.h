#pragma once

#include <QHash>
#include <QString>

// One row of the process table.
struct ProcInfo {
    int ppid = 0;
    double cpu = 0;  // %cpu as ps prints it
    QString command; // the whole command line
    // In the foreground of its terminal, or stopped there (suspended): the user is at it, and
    // only the user can finish it without losing what it has not saved.
    bool terminalJob = false;
    quint64 terminal = 0; // its controlling terminal's device number, 0 for none
    bool operator==(const ProcInfo&) const = default;
};

// Every process on the machine, by process identifier.
using ProcessTable = QHash<int, ProcInfo>;
