// The whole engine on PCM.
#include "EngineFuzz.h"

namespace {

using fuzz::FormatBlock;
using platform::FourCCSubtype;
using platform::WaveTagSubtype;

constexpr GUID kSubtypes[] = {WaveTagSubtype(0x0001)};
constexpr FormatBlock kFormats[] = {FormatBlock::kWaveFormatEx};
// The fields left out keep their defaults, so the stream reaches the engine as it stands, with no
// natural cutting places and no headers gathered from it.
const fuzz::EngineFamily kFamily{
    .major_type = MEDIATYPE_Audio, .subtypes = kSubtypes, .formats = kFormats};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunEngine(data, size, kFamily);
}
