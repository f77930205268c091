// The whole engine on AC-3.
#include "EngineFuzz.h"

namespace {

using fuzz::FormatBlock;
using platform::FourCCSubtype;
using platform::WaveTagSubtype;

constexpr GUID kSubtypes[] = {WaveTagSubtype(0x2000), MEDIASUBTYPE_DOLBY_AC3};
constexpr FormatBlock kFormats[] = {FormatBlock::kWaveFormatEx, FormatBlock::kNone};
const fuzz::EngineFamily kFamily{.major_type = MEDIATYPE_Audio,
                                 .subtypes = kSubtypes,
                                 .formats = kFormats,
                                 .unit_starts = fuzz::Ac3SyncAt};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunEngine(data, size, kFamily);
}
