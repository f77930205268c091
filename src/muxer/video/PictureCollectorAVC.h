// Builds the pictures of an H.264 GOP from its access units: a picture starts with the units
// before its first slice (delimiter, parameter sets, SEI) and holds its slices; its display key
// is the picture order count, its duration the frame duration of the active SPS (stretched by
// the pic_struct of a picture timing SEI), and it is a sync sample when it is intra.
#pragma once

#include <vector>

#include "muxer/video/Picture.h"
#include "streamparser/h264/H264Stream.h"

namespace ZOLTMUX {

class PictureCollectorAVC : public PictureCollector {
public:
    // When no SPS was parsed: 30000/1001 frames a second, rounded down.
    static constexpr uint32_t kDefaultFrameDuration = 333333;

    explicit PictureCollectorAVC(PictureGopBase* gop)
        : PictureCollector(gop, kDefaultFrameDuration) {}

    // Where a collection stopped: the rest of a group that was handed on in part goes on from it.
    struct State {
        VQS_H264::H264HdrSeqParSet sps;
        VQS_H264::H264StateSlices slices;
    };

    // The SPS whose timing the GOP starts with.
    void SetSps(const VQS_H264::H264HdrSeqParSet& sps) { sps_ = sps; }
    State SaveState() const { return {sps_, slices_}; }
    void RestoreState(const State& state) {
        sps_ = state.sps;
        slices_ = state.slices;
    }
    // Visits the units in order and hands on the last picture.
    void Collect(const std::vector<AcessUnitBase*>& units, bool keep_parameter_sets);

    void VisitH264HdrAccessUD(AcessUnit<VQS_H264::H264HdrAccessUD>* unit) override;
    void VisitH264HdrSlice(AcessUnit<VQS_H264::H264HdrSlice>* unit) override;
    void VisitH264HdrSEI(AcessUnit<VQS_H264::H264HdrSEI>* unit) override;
    void VisitH264HdrPictParSet(AcessUnit<VQS_H264::H264HdrPictParSet>* unit) override;
    void VisitH264HdrSeqParSet(AcessUnit<VQS_H264::H264HdrSeqParSet>* unit) override;

private:
    static uint32_t FrameDuration(const VQS_H264::H264HdrSeqParSet& sps);

    VQS_H264::H264HdrSeqParSet sps_;
    // The collector's own picture tracker: the stream's has run ahead to the next GOP.
    VQS_H264::H264StateSlices slices_;
};

}  // namespace ZOLTMUX
