// The whole engine on AC-3.
#include "EngineFamilies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunEngine(data, size, fuzz::kAc3);
}
