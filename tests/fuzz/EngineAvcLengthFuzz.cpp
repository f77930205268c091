// The whole engine on H.264 with length prefixes, its parameter sets in the format block.
#include "EngineFamilies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunEngine(data, size, fuzz::kAvcLengthPrefixed);
}
