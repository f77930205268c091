#include "streamparser/hevc/HEVCDescriptor.h"

#include <vector>

#include "streamparser/h264/H264Parser.h"
#include "streamparser/hevc/HEVCSlice.h"

namespace VQS_HEVC {
namespace {

// A unit is reported only while this many bytes follow its start code's first byte.
constexpr size_t kDetectMinimum = 32;
// How many units after a VPS may pass before its SPS, and after the SPS before its PPS.
constexpr int kMaxUnitsToNextSet = 5;
// Without parameter sets, what passes for an HEVC stream.
constexpr int kMinSlicesWithoutSets = 351;
constexpr int kMinIrapSlicesWithoutSets = 6;

// The units of the data in order, each from its start code up to the next one or the end.
class UnitCursor {
public:
    explicit UnitCursor(ByteView data) {
        VQS_H264::H264Parser parser(kDetectMinimum);
        units_ = VQS::CutUnits(parser, data);
    }

    // Empty at the end.
    ByteView Next() { return next_ < units_.size() ? units_[next_++] : ByteView(); }

private:
    std::vector<ByteView> units_;
    size_t next_ = 0;
};

// The unit of that type among the next few; empty when a unit is broken, the data ends or the
// few pass without it.
ByteView FindSoon(UnitCursor& units, uint32_t type) {
    for (int i = 0; i < kMaxUnitsToNextSet; ++i) {
        const ByteView unit = units.Next();
        HEVCNalUnit header;
        if (unit.empty() || HEVCNalUnit::ParseNalHeader(header, unit) == nullptr) {
            return {};
        }
        if (header.nal_unit_type == type) {
            return unit;
        }
    }
    return {};
}

bool IsSlice(ByteView unit) {
    HEVCNalUnit header;
    return HEVCNalUnit::ParseNalHeader(header, unit) != nullptr &&
           IsSliceNalType(header.nal_unit_type);
}

}  // namespace

std::unique_ptr<VQS::BaseStreamDescriptor> HEVCDescriptor::Clone() const {
    return std::make_unique<HEVCDescriptor>(*this);
}

bool HEVCDescriptor::Detect(ByteView data) {
    Clear();
    sps = HEVCHdrSPS();
    pps = HEVCHdrPPS();
    int slices = 0;
    int irap_slices = 0;
    int failed_slices = 0;
    UnitCursor units(data);
    for (ByteView unit = units.Next(); !unit.empty(); unit = units.Next()) {
        if (!vps.Parse(unit)) {
            if (IsSlice(unit)) {
                HEVCHdrSlice slice;
                if (slice.ParsePPSId(unit)) {
                    ++slices;
                    irap_slices += HEVCHdrSlice::IsIRAP(slice.nal_unit_type) ? 1 : 0;
                } else {
                    ++failed_slices;
                }
            }
            continue;
        }
        const uint8_t* const blob_start = unit.data();
        const ByteView sps_unit = FindSoon(units, kNalSps);
        if (sps_unit.empty()) {
            return false;
        }
        if (!sps.Parse(sps_unit)) {
            continue;
        }
        const ByteView pps_unit = FindSoon(units, kNalPps);
        if (pps_unit.empty()) {
            return false;
        }
        if (!pps.Parse(pps_unit)) {
            continue;
        }
        for (ByteView next = units.Next(); !next.empty(); next = units.Next()) {
            if (IsSlice(next)) {
                SetBlob(ByteView(blob_start, next.data()));
                valid_ = true;
                return true;
            }
        }
        break;
    }
    return slices >= kMinSlicesWithoutSets && irap_slices >= kMinIrapSlicesWithoutSets &&
           failed_slices == 0;
}

}  // namespace VQS_HEVC
