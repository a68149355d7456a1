// An Ollama /api/ps answer as parseLoadedModels reads it.
#include "Fuzz.h"
#include "blockers/Ollama.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    parseLoadedModels(Fuzz::bytes(data, size));
    return 0;
}
