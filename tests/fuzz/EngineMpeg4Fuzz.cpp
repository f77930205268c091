// The whole engine on MPEG-4 Part 2 video, under each of its subtypes, its headers in the format
// block.
#include "EngineFuzz.h"

namespace {

using fuzz::FormatBlock;
using platform::FourCCSubtype;
using platform::WaveTagSubtype;

// The subtype of some upstream filters, beside the four-character codes.
constexpr GUID kSubtypeMPEG4Video = {
    0xA963763D, 0xB0A4, 0x4F81, {0xA2, 0x96, 0xC4, 0x31, 0x99, 0xC3, 0x89, 0xB4}};
constexpr GUID kSubtypes[] = {FourCCSubtype("MP4V"), FourCCSubtype("mp4v"), kSubtypeMPEG4Video,
                              FourCCSubtype("DIVX"), FourCCSubtype("DX50"), FourCCSubtype("XVID"),
                              FourCCSubtype("divx")};
constexpr FormatBlock kFormats[] = {FormatBlock::kVideoInfo, FormatBlock::kVideoInfo2,
                                    FormatBlock::kMpeg2Video};
const fuzz::EngineFamily kFamily{.major_type = MEDIATYPE_Video,
                                 .subtypes = kSubtypes,
                                 .formats = kFormats,
                                 .unit_starts = fuzz::StartCodeAt,
                                 .picture_at = fuzz::Mpeg4PictureAt};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunEngine(data, size, kFamily);
}
