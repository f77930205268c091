// The whole engine on HEVC in Annex B form.
#include "EngineFuzz.h"

namespace {

using fuzz::FormatBlock;
using platform::FourCCSubtype;
using platform::WaveTagSubtype;

constexpr GUID kSubtypes[] = {FourCCSubtype("HEVC")};
constexpr FormatBlock kFormats[] = {FormatBlock::kNone, FormatBlock::kVideoInfo,
                                    FormatBlock::kVideoInfo2, FormatBlock::kMpeg2Video};
const fuzz::EngineFamily kFamily{.major_type = MEDIATYPE_Video,
                                 .subtypes = kSubtypes,
                                 .formats = kFormats,
                                 .unit_starts = fuzz::StartCodeAt};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunEngine(data, size, kFamily);
}
