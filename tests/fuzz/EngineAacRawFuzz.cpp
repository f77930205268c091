// The whole engine on raw AAC frames, one a buffer, the configuration in the format block.
#include "EngineFamilies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunEngine(data, size, fuzz::kAacRaw);
}
