// The whole engine on raw AAC frames, one a buffer, the configuration in the format block.
#include "EngineFuzz.h"

namespace {

using fuzz::FormatBlock;
using platform::FourCCSubtype;
using platform::WaveTagSubtype;

constexpr GUID kSubtypes[] = {WaveTagSubtype(0x00FF), WaveTagSubtype(0x0180),
                              WaveTagSubtype(0xA106), FourCCSubtype("MP4A")};
constexpr FormatBlock kFormats[] = {FormatBlock::kWaveFormatEx};
const fuzz::EngineFamily kFamily{.major_type = MEDIATYPE_Audio,
                                 .subtypes = kSubtypes,
                                 .formats = kFormats,
                                 .framing = fuzz::Framing::kRawAac};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunEngine(data, size, kFamily);
}
