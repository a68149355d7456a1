// lsof's field output (-F pcfan) as parseLsofFields reads it.
#include "Fuzz.h"
#include "blockers/OpenFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr int ownPid = 4242;
    const QList<Holder> holders =
        parseLsofFields(QString::fromUtf8(Fuzz::bytes(data, size)), ownPid);
    for (const Holder& h : holders) {
        Fuzz::require(h.pid > 0 && h.pid != ownPid, "no holder without a pid, nor this process");
        for (const OpenFile& f : h.files)
            Fuzz::require(!f.access || *f.access != u' ', "an access is a letter, never the blank");
    }
    return 0;
}
