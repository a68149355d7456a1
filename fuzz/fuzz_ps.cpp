// ps -o pid=,ppid=,%cpu=,command= output as parsePsOutput reads it.
#include "Fuzz.h"
#include "blockers/ProcessTable.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ProcessTable table = parsePsOutput(QString::fromUtf8(Fuzz::bytes(data, size)));
    for (const ProcInfo& p : table) {
        Fuzz::require(std::isfinite(p.cpu), "the CPU share is a number");
        Fuzz::require(!p.command.contains(u'\n'), "a command is on one line");
    }
    return 0;
}
