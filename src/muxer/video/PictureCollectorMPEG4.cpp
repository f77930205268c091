#include "muxer/video/PictureCollectorMPEG4.h"

#include <algorithm>
#include <numeric>

#include "streamparser/mpeg4/MPEG4VideoHeaders.h"

namespace ZOLTMUX {

void PictureCollectorMPEG4::Collect(const std::vector<AcessUnitBase*>& units) {
    pending_time_ = kNoTime;
    for (AcessUnitBase* const unit : units) {
        unit->Accept(this);
    }
    ClosePicture();
    const bool all_timed = std::ranges::all_of(
        pictures_, [](const auto& picture) { return picture->time != kNoTime; });
    if (all_timed) {
        std::vector<size_t> order(pictures_.size());
        std::iota(order.begin(), order.end(), 0);
        std::ranges::stable_sort(order, {}, [this](size_t i) { return pictures_[i]->time; });
        for (size_t rank = 0; rank < order.size(); ++rank) {
            pictures_[order[rank]]->display_key = static_cast<int32_t>(rank);
        }
    }
    // With display keys all 0 the GOP numbers the pictures in decode order.
    for (auto& picture : pictures_) {
        gop_->AddPicture(std::move(picture));
    }
    pictures_.clear();
}

void PictureCollectorMPEG4::AddNal(int64_t position, uint32_t size) {
    if (open_ == nullptr) {
        open_ = std::make_unique<PictureBase>();
        closing_allowed_ = false;
    }
    open_->ranges.push_back({.position = position, .size = size, .kind = kRangeSlice});
}

void PictureCollectorMPEG4::ClosePicture() {
    if (open_ == nullptr || !closing_allowed_) {
        return;
    }
    closing_allowed_ = false;
    pictures_.push_back(std::move(open_));
}

void PictureCollectorMPEG4::CaptureTime(const AcessUnitBase& unit) {
    if (pending_time_ == kNoTime && unit.time != kNoTime) {
        pending_time_ = unit.time;
    }
}

void PictureCollectorMPEG4::VisitMPEG4HdrVisObjSeqStart(
    AcessUnit<VQS_MPEG4::MPEG4HdrVisObjSeqStart>* unit) {
    CaptureTime(*unit);
}

void PictureCollectorMPEG4::VisitMPEG4HdrOther(AcessUnitBase* unit) {
    CaptureTime(*unit);
}

void PictureCollectorMPEG4::VisitMPEG4HdrVidObjLayer(
    AcessUnit<VQS_MPEG4::MPEG4HdrVidObjLayer>* unit) {
    CaptureTime(*unit);
    AddNal(unit->position, unit->size);
}

void PictureCollectorMPEG4::VisitMPEG4HdrVidObjPlane(
    AcessUnit<VQS_MPEG4::MPEG4HdrVidObjPlane>* unit) {
    if (unit->time != kNoTime) {
        pending_time_ = unit->time;
    }
    AddNal(unit->position, unit->size);
    open_->duration = kFrameDuration;
    open_->time = pending_time_;
    open_->sync = unit->header.codingType == VQS_MPEG4::kVopI;
    open_->decoder_config_index = unit->decoder_config_index;
    open_->display_key = 0;
    closing_allowed_ = true;
    pending_time_ = kNoTime;
    ClosePicture();
}

}  // namespace ZOLTMUX
