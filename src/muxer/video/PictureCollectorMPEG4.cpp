#include "muxer/video/PictureCollectorMPEG4.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <numeric>

#include "streamparser/mpeg4/MPEG4VideoHeaders.h"

namespace ZOLTMUX {

namespace {

// `time` moved by the clock's `from` to `to`, held inside the range of times.
REFERENCE_TIME Along(REFERENCE_TIME time, int64_t from, int64_t to) {
    constexpr REFERENCE_TIME kLatest = std::numeric_limits<REFERENCE_TIME>::max() / 2;
    // The clock stays within 2^32 seconds, so the difference cannot overflow.
    const int64_t moved = to - from;
    return std::clamp(time, -kLatest, kLatest) + moved;
}

}  // namespace

void PictureCollectorMPEG4::Collect(const std::vector<AcessUnitBase*>& units) {
    pending_time_ = kNoTime;
    for (AcessUnitBase* const unit : units) {
        unit->Accept(this);
    }
    ClosePicture();
    TimePictures();
    for (auto& picture : pictures_) {
        gop_->AddPicture(std::move(picture));
    }
    pictures_.clear();
    clocks_.clear();
}

void PictureCollectorMPEG4::TimePictures() {
    if (pictures_.empty()) {
        return;
    }
    Mpeg4Timeline& timeline = *timeline_;
    if (timeline.input == kNoTime && pictures_.front()->time == kNoTime) {
        // An untimed stream begins with the first VOP that it shows.
        timeline.input = timeline.start;
        timeline.clock = *std::ranges::min_element(clocks_);
    }
    for (size_t i = 0; i < pictures_.size(); ++i) {
        PictureBase& picture = *pictures_[i];
        if (picture.time != kNoTime) {
            int64_t clock = clocks_[i];
            // A buffer that packs a B-VOP behind the VOP that it opens carries one time for
            // both, which a source takes from either: an AVI source from the frame slot, the
            // B-VOP's time. The time goes to the VOP whose place on the clock it keeps nearer.
            const bool packed = i + 1 < pictures_.size() && pictures_[i + 1]->time == kNoTime &&
                                clocks_[i + 1] < clocks_[i];
            if (packed && timeline.input != kNoTime) {
                const REFERENCE_TIME opened = Along(timeline.input, timeline.clock, clocks_[i]);
                const REFERENCE_TIME behind = Along(timeline.input, timeline.clock, clocks_[i + 1]);
                if (std::abs(picture.time - behind) < std::abs(picture.time - opened)) {
                    clock = clocks_[i + 1];
                }
            }
            timeline.input = picture.time;
            timeline.clock = clock;
            picture.time = Along(timeline.input, timeline.clock, clocks_[i]);
        } else if (timeline.input != kNoTime) {
            picture.time = Along(timeline.input, timeline.clock, clocks_[i]);
        }
    }

    // Shown in the order of their times, VOPs of one time in decode order.
    std::vector<size_t> order(pictures_.size());
    std::iota(order.begin(), order.end(), 0);
    std::ranges::stable_sort(order, {}, [this](size_t i) { return pictures_[i]->time; });
    for (size_t rank = 0; rank < order.size(); ++rank) {
        pictures_[order[rank]]->display_key = static_cast<int64_t>(rank);
    }
    if (order.size() > 1) {
        const int64_t last_step = clocks_[order.back()] - clocks_[order[order.size() - 2]];
        if (last_step > 0) {
            timeline.step = last_step;
        }
    }
    // The GOP lasts each picture until the next one shown; the last one until the next GOP, or
    // for this.
    const REFERENCE_TIME duration =
        timeline.fixed_step != kNoTime ? timeline.fixed_step : timeline.step;
    for (auto& picture : pictures_) {
        picture->duration = duration;
    }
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
    clocks_.push_back(open_clock_);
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

void PictureCollectorMPEG4::VisitOther(AcessUnitBase* unit) {
    if (unit->type == kUnitMPEG4GOV) {
        CaptureTime(*unit);
        AddNal(unit->position, unit->size);
    }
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
    open_->time = pending_time_;
    open_->sync = unit->header.codingType == VQS_MPEG4::kVopI;
    open_->decoder_config_index = unit->decoder_config_index;
    open_clock_ = unit->header.displayTime;
    closing_allowed_ = true;
    pending_time_ = kNoTime;
    ClosePicture();
}

}  // namespace ZOLTMUX
