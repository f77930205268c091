// The whole engine on H.264 in Annex B form, under each subtype and format block that names it.
#include "EngineFamilies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunEngine(data, size, fuzz::kAvcAnnexB);
}
