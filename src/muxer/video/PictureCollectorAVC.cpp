/*
 * Turns the H.264 units of a GOP into pictures by visiting them in order. Non-slice units add
 * their time and ranges to the coming picture and may change its duration, while slices_ decides
 * whether a slice continues the open picture or starts another. sps_ and slices_ persist between
 * calls to Collect.
 */
#include "muxer/video/PictureCollectorAVC.h"

namespace ZOLTMUX {

namespace {

// payloadType of pic_timing (ITU-T H.264, D.1.1).
constexpr uint32_t kPicTimingPayload = 1;

}  // namespace

uint32_t PictureCollectorAVC::FrameDuration(const VQS_H264::H264HdrSeqParSet& sps) {
    return sps.IsValid() ? static_cast<uint32_t>(sps.GetFrameDuration()) : kDefaultFrameDuration;
}

void PictureCollectorAVC::Collect(const std::vector<AcessUnitBase*>& units,
                                  bool keep_parameter_sets) {
    // Resets the pending time and both durations, so it precedes the visits.
    Begin(keep_parameter_sets, FrameDuration(sps_));
    for (AcessUnitBase* const unit : units) {
        unit->Accept(this);
    }
    ClosePicture();
}

void PictureCollectorAVC::VisitH264HdrAccessUD(AcessUnit<VQS_H264::H264HdrAccessUD>* unit) {
    slices_.ForceNewPicture();
    AddUnit(*unit, kRangeAccessUD);
}

void PictureCollectorAVC::VisitH264HdrSeqParSet(AcessUnit<VQS_H264::H264HdrSeqParSet>* unit) {
    sps_ = unit->header;
    // The picture after it keeps the duration already chosen for it.
    base_duration_ = FrameDuration(sps_);
    AddUnit(*unit, kRangeSeqParSet, keep_parameter_sets_);
}

void PictureCollectorAVC::VisitH264HdrPictParSet(AcessUnit<VQS_H264::H264HdrPictParSet>* unit) {
    AddUnit(*unit, kRangePictParSet, keep_parameter_sets_);
}

void PictureCollectorAVC::VisitH264HdrSEI(AcessUnit<VQS_H264::H264HdrSEI>* unit) {
    AddUnit(*unit, kRangeSEI);
    const VQS_H264::H264HdrSEI& sei = unit->header;
    const VQS_H264::H264PicTiming& timing = sei.pic_timing;
    // A zero factor would give the picture no duration. A factor of 1.5 turns 400000 into 600000
    // for the next picture alone.
    if (sei.HasPayloadType(kPicTimingPayload) && timing.NumClockTS != 0 &&
        timing.frames_factor != 0) {
        next_duration_ =
            static_cast<uint32_t>(static_cast<float>(base_duration_) * timing.frames_factor);
    }
}

void PictureCollectorAVC::VisitH264HdrSlice(AcessUnit<VQS_H264::H264HdrSlice>* unit) {
    // The tracker takes in the slice before it is asked about it.
    slices_.AddSlice(unit->header);
    if (!slices_.IsNewPicture()) {
        ContinuePicture(*unit);
        return;
    }
    OpenPicture(*unit, slices_.GetPicOrderCnt(), unit->header.IsIntra());
}

}  // namespace ZOLTMUX
