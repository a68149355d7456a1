#pragma once

#include "ScanTools.h"
#include "platform/ProcInfo.h"

// ps -o pid=,ppid=,%cpu=,command= output read into a table; malformed lines are skipped.
ProcessTable parsePsOutput(const QString& out);

// Every process on the machine. Blocks for ps's lifetime, within the tools' limits; an error when
// ps fails or lists no process at all (it always lists itself).
Found<ProcessTable> processTable(const ScanTools& tools = {});
