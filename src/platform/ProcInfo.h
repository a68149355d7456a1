#pragma once

#include <QHash>
#include <QString>

// One row of the process table.
struct ProcInfo {
    int ppid = 0;
    double cpu = 0;  // %cpu as ps prints it
    QString command; // the whole command line
    bool operator==(const ProcInfo&) const = default;
};

// Every process on the machine, by process identifier.
using ProcessTable = QHash<int, ProcInfo>;
