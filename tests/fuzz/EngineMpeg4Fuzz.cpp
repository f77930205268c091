// The whole engine on MPEG-4 Part 2 video, under each of its subtypes, its headers in the format
// block.
#include "EngineFamilies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunEngine(data, size, fuzz::kMpeg4);
}
