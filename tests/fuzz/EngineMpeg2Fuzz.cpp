// The whole engine on MPEG-2 video.
#include "EngineFuzz.h"

namespace {

using fuzz::FormatBlock;
using platform::FourCCSubtype;
using platform::WaveTagSubtype;

constexpr GUID kSubtypes[] = {MEDIASUBTYPE_MPEG2_VIDEO};
constexpr FormatBlock kFormats[] = {FormatBlock::kMpeg2Video, FormatBlock::kNone,
                                    FormatBlock::kVideoInfo};
const fuzz::EngineFamily kFamily{.major_type = MEDIATYPE_Video,
                                 .subtypes = kSubtypes,
                                 .formats = kFormats,
                                 .unit_starts = fuzz::StartCodeAt};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunEngine(data, size, kFamily);
}
