// Builds the pictures of an HEVC GOP from its access units: a picture starts with the delimiter
// and prefix SEI units before its first slice segment, holds its slice segments and keeps the
// suffix SEI units that follow them; its display key is the picture order count, its duration
// the frame duration of the active SPS, and it is a sync sample when it is an IRAP picture or
// intra coded. Parameter sets go to the sample entries rather than into the samples.
#pragma once

#include <vector>

#include "muxer/video/Picture.h"
#include "streamparser/hevc/HEVCSei.h"
#include "streamparser/hevc/HEVCSlice.h"

namespace ZOLTMUX {

class PictureCollectorHEVC : public PictureCollector {
public:
    // When no SPS gives timing: 25 pictures a second.
    static constexpr uint32_t kDefaultFrameDuration = 400000;

    explicit PictureCollectorHEVC(PictureGopBase* gop)
        : PictureCollector(gop, kDefaultFrameDuration) {}

    // Where a collection stopped: the rest of a group that was handed on in part goes on from it.
    struct State {
        VQS_HEVC::HEVCHdrSPS sps;
        VQS_HEVC::HEVCStateSlices slices;
    };

    // The SPS whose timing the GOP starts with.
    void SetSps(const VQS_HEVC::HEVCHdrSPS& sps) { sps_ = sps; }
    State SaveState() const { return {sps_, slices_}; }
    void RestoreState(const State& state) {
        sps_ = state.sps;
        slices_ = state.slices;
    }
    // Visits the units in order and hands on the last picture.
    void Collect(const std::vector<AcessUnitBase*>& units, bool keep_parameter_sets);

    void VisitHEVCHdrSEI(AcessUnit<VQS_HEVC::HEVCHdrSEI>* unit) override;
    void VisitHEVCHdrAccessUD(AcessUnit<VQS_HEVC::HEVCHdrAccessUD>* unit) override;
    void VisitHEVCHdrSlice(AcessUnit<VQS_HEVC::HEVCHdrSlice>* unit) override;
    void VisitHEVCHdrPPS(AcessUnit<VQS_HEVC::HEVCHdrPPS>* unit) override;
    void VisitHEVCHdrSPS(AcessUnit<VQS_HEVC::HEVCHdrSPS>* unit) override;
    void VisitHEVCHdrVPS(AcessUnit<VQS_HEVC::HEVCHdrVPS>* unit) override;

private:
    VQS_HEVC::HEVCHdrSPS sps_;
    // The collector's own picture order: the stream's has run ahead to the next GOP.
    VQS_HEVC::HEVCStateSlices slices_;
};

}  // namespace ZOLTMUX
