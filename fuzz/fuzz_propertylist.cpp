// An XML or binary property list as PropertyList::parseDictionary reads it.
#include "Fuzz.h"
#include "platform/macos/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PropertyList::parseDictionary(Fuzz::bytes(data, size));
    return 0;
}
