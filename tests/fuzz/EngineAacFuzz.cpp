// The whole engine on AAC in ADTS form, under each of its subtypes.
#include "EngineFamilies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunEngine(data, size, fuzz::kAacAdts);
}
