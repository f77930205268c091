// The MPEG-2 video entry points that the engine does not reach with hostile bytes: the detector
// over a whole block, and every header parsed on its own, strictly or not.
#include <array>
#include <memory>

#include "FuzzInput.h"
#include "streamparser/mpeg2/VESParser.h"
#include "streamparser/mpeg2/VESStreamDetector.h"

namespace {

using namespace VQS_VES;

void Detect(fuzz::FuzzInput& input) {
    const bool want_coding_ext = input.Flag();
    VESStreamDetector detector;
    detector.Detect(input.Data(), want_coding_ext);
    const std::unique_ptr<VQS::BaseStreamDescriptor> clone = detector.Clone();
}

void Headers(fuzz::FuzzInput& input) {
    const bool strict = input.Flag();
    // Lives outside the loop because a later GOP header needs the frame duration of the sequence
    // header before it.
    VESSeqHdr sequence;
    VESParser parser(VQS::BaseParserSimple::kLeastMinimum);
    for (const ByteView unit : VQS::CutUnits(parser, input.Data())) {
        // The first matching test takes the unit, and a unit that matches none is passed over. The
        // other headers are parsed into temporaries, so only `sequence` carries anything from one
        // unit to the next.
        if (VESSeqHdr::Matches(unit)) {
            sequence.Parse(unit, strict);
        } else if (VESSeqExt::Matches(unit)) {
            VESSeqExt().Parse(unit, strict);
        } else if (VESGop::Matches(unit)) {
            VESGop gop;
            // The time code is worked out only for a GOP that parsed. The frame duration is the
            // one `sequence` holds at that moment, which is its initial value if no sequence
            // header came first.
            if (gop.Parse(unit, strict)) {
                (void)gop.GetTimeCode(static_cast<int64_t>(sequence.frame_duration));
            }
        } else if (VESPictureHdr::Matches(unit)) {
            VESPictureHdr().Parse(unit);
        } else if (VESPictureCodingExt::Matches(unit)) {
            VESPictureCodingExt().Parse(unit);
        } else if (VESHdrSeqDisplayExt::Matches(unit)) {
            VESHdrSeqDisplayExt().Parse(unit, strict);
        } else if (VESHdrUserData::Matches(unit)) {
            VESHdrUserData().Parse(unit);
        } else if (VESSliceHdr::Matches(unit)) {
            VESSliceHdr().Parse(unit);
        }
    }
}

constexpr std::array<fuzz::EntryPoint, 2> kEntryPoints = {Detect, Headers};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunEntryPoint(data, size, kEntryPoints);
}
