// The whole engine on MPEG audio, layers I to III.
#include "EngineFuzz.h"

namespace {

using fuzz::FormatBlock;
using platform::FourCCSubtype;
using platform::WaveTagSubtype;

constexpr GUID kSubtypes[] = {MEDIASUBTYPE_MPEG1AudioPayload, WaveTagSubtype(0x0050),
                              WaveTagSubtype(0x0055)};
constexpr FormatBlock kFormats[] = {FormatBlock::kWaveFormatEx, FormatBlock::kNone};
const fuzz::EngineFamily kFamily{.major_type = MEDIATYPE_Audio,
                                 .subtypes = kSubtypes,
                                 .formats = kFormats,
                                 .unit_starts = fuzz::MpegAudioSyncAt};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunEngine(data, size, kFamily);
}
