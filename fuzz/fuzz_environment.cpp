// `systemctl --user show-environment` output as ollamaModelsFromEnvironmentListing reads it.
#include "Fuzz.h"
#include "blockers/Ollama.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString listing = QString::fromUtf8(Fuzz::bytes(data, size));
    const QString value = ollamaModelsFromEnvironmentListing(listing);
    Fuzz::require(value.isEmpty() || (listing.contains(QStringLiteral("OLLAMA_MODELS=") + value) &&
                                      !value.contains(u'\n')),
                  "the value is the rest of an OLLAMA_MODELS= line");
    return 0;
}
