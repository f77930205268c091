// The whole engine on HEVC in Annex B form.
#include "EngineFamilies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunEngine(data, size, fuzz::kHevc);
}
