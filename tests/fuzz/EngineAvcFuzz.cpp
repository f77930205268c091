// The whole engine on H.264 in Annex B form, under each subtype and format block that names it.
#include "EngineFuzz.h"

namespace {

using fuzz::FormatBlock;
using platform::FourCCSubtype;
using platform::WaveTagSubtype;

// The subtype of some upstream filters, beside the four-character codes.
constexpr GUID kSubtypeAVC = {
    0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}};
constexpr GUID kSubtypes[] = {kSubtypeAVC, FourCCSubtype("H264"), FourCCSubtype("AVC1"),
                              FourCCSubtype("avc1")};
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
