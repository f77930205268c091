/*
 * Turns the HEVC units of a GOP into pictures by visiting them in order. A first slice segment
 * opens a picture and closes the one before; other segments extend it. The remaining units wait
 * for the next picture, except suffix SEI units directly behind the last slice, which ClosePicture
 * leaves in place.
 */
#include "muxer/video/PictureCollectorHEVC.h"

namespace ZOLTMUX {

void PictureCollectorHEVC::Collect(const std::vector<AcessUnitBase*>& units,
                                   bool keep_parameter_sets) {
    // Without timing in the SPS, the last base duration carries over from the previous collection,
    // or is the default at first.
    Begin(keep_parameter_sets,
          sps_.HasTimingInfo() ? static_cast<uint32_t>(sps_.GetFrameDuration()) : base_duration_);
    for (AcessUnitBase* const unit : units) {
        unit->Accept(this);
    }
    ClosePicture();
}

void PictureCollectorHEVC::VisitHEVCHdrSEI(AcessUnit<VQS_HEVC::HEVCHdrSEI>* unit) {
    if (unit->header.nal_unit_type == VQS_HEVC::kNalSuffixSei) {
        // It belongs to the picture before it, so its time is not the next one's.
        AddNal(unit->position, unit->size, kRangeSuffixSEI);
        return;
    }
    AddUnit(*unit, kRangeSEI);
}

void PictureCollectorHEVC::VisitHEVCHdrAccessUD(AcessUnit<VQS_HEVC::HEVCHdrAccessUD>* unit) {
    AddUnit(*unit, kRangeAccessUD);
}

void PictureCollectorHEVC::VisitHEVCHdrSlice(AcessUnit<VQS_HEVC::HEVCHdrSlice>* unit) {
    // The slice state is updated first, as both the segment test and the picture order count are
    // read from it.
    slices_.AddSlice(unit->header);
    if (!slices_.IsFirstSliceSegment()) {
        ContinuePicture(*unit);
        return;
    }
    OpenPicture(*unit, slices_.GetPicOrderCnt(), unit->header.IsIntra());
}

void PictureCollectorHEVC::VisitHEVCHdrPPS(AcessUnit<VQS_HEVC::HEVCHdrPPS>* unit) {
    AddUnit(*unit, kRangePictParSet, keep_parameter_sets_);
}

void PictureCollectorHEVC::VisitHEVCHdrSPS(AcessUnit<VQS_HEVC::HEVCHdrSPS>* unit) {
    sps_ = unit->header;
    // HEVC has no picture-structure factor, so the picture after it takes its timing too.
    if (sps_.HasTimingInfo()) {
        base_duration_ = next_duration_ = static_cast<uint32_t>(sps_.GetFrameDuration());
    }
    AddUnit(*unit, kRangeSeqParSet, keep_parameter_sets_);
}

void PictureCollectorHEVC::VisitHEVCHdrVPS(AcessUnit<VQS_HEVC::HEVCHdrVPS>* unit) {
    // A parameter set left out of the sample still offers its time to the next picture.
    AddUnit(*unit, kRangeVideoParSet, keep_parameter_sets_);
}

}  // namespace ZOLTMUX
