// The whole engine on H.264 with length prefixes, its parameter sets in the format block.
#include "EngineFuzz.h"

namespace {

using fuzz::FormatBlock;
using platform::FourCCSubtype;
using platform::WaveTagSubtype;

constexpr GUID kSubtypes[] = {FourCCSubtype("AVC1"), FourCCSubtype("avc1")};
constexpr FormatBlock kFormats[] = {FormatBlock::kMpeg2Video};
const fuzz::EngineFamily kFamily{.major_type = MEDIATYPE_Video,
                                 .subtypes = kSubtypes,
                                 .formats = kFormats,
                                 .framing = fuzz::Framing::kLengthPrefixed};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunEngine(data, size, kFamily);
}
