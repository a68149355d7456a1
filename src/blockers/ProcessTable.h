#pragma once

#include "ScanTools.h"

#include <QHash>
#include <QString>

// One row of the process table.
struct ProcInfo {
    int ppid = 0;
    double cpu = 0;  // %cpu as ps prints it
    QString command; // the whole command line
    bool operator==(const ProcInfo&) const = default;
};

using ProcessTable = QHash<int, ProcInfo>;

// ps -o pid=,ppid=,%cpu=,command= output read into a table; malformed lines are skipped.
ProcessTable parsePsOutput(const QString& out);

// Every process on the machine. Blocks for ps's lifetime, within the tools' limits; an error when
// ps fails or lists no process at all (it always lists itself).
Found<ProcessTable> processTable(const ScanTools& tools = {});
