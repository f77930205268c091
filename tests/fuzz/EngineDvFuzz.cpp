// The whole engine on DV, one frame a buffer.
#include "EngineFuzz.h"

namespace {

using fuzz::FormatBlock;
using platform::FourCCSubtype;
using platform::WaveTagSubtype;

// Five subtypes share one family, so a single fuzz target covers them all.
constexpr GUID kSubtypes[] = {FourCCSubtype("dvsd"), FourCCSubtype("dv25"), FourCCSubtype("dv50"),
                              FourCCSubtype("dvhd"), FourCCSubtype("dvh1")};
constexpr FormatBlock kFormats[] = {FormatBlock::kVideoInfo, FormatBlock::kNone};
// Fields not named here keep their defaults. The arrays have static storage, so they stay valid
// for as long as the family does.
const fuzz::EngineFamily kFamily{
    .major_type = MEDIATYPE_Video, .subtypes = kSubtypes, .formats = kFormats};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunEngine(data, size, kFamily);
}
