/*
 * Groups the byte ranges of NAL units into pictures and gives a finished group its presentation
 * times. A codec's visitor feeds units in decode order: ranges gather in open_, OpenPicture closes
 * the picture before and fills in the new one's fields, and ClosePicture passes it to the GOP.
 * AssignTimes then walks the pictures by display key, so it belongs after the last AddPicture.
 */
#include "muxer/video/Picture.h"

#include <algorithm>

namespace ZOLTMUX {

void PictureGopBase::AddPicture(std::unique_ptr<PictureBase> picture) {
    if (by_display_key_.contains(picture->display_key)) {
        picture->display_key = by_display_key_.rbegin()->first + 1;
    }
    // The map only borrows the pointer, which has to be taken before the move below empties
    // `picture`; pictures_ owns the object.
    by_display_key_[picture->display_key] = picture.get();
    pictures_.push_back(std::move(picture));
}

REFERENCE_TIME PictureGopBase::AssignTimes(REFERENCE_TIME start, REFERENCE_TIME end) {
    REFERENCE_TIME running = start;
    PictureBase* previous = nullptr;
    // With start 0, durations of 40 and input times none, 100, none, the pictures start at 0, 100
    // and 140 and the first two last 100 and 40. An `end` of 200 makes the last one 60 long, yet
    // 180 is returned. An empty GOP returns `start`.
    for (const auto& [key, picture] : by_display_key_) {
        picture->presentation_time = picture->time != kNoTime ? picture->time : running;
        running = picture->presentation_time + picture->duration;
        if (previous != nullptr) {
            previous->duration = picture->presentation_time - previous->presentation_time;
        }
        previous = picture;
    }
    if (previous != nullptr && end != kNoTime) {
        previous->duration = end - previous->presentation_time;
    }
    return running;
}

void PictureCollector::AddNal(int64_t position, uint32_t size, uint32_t kind) {
    if (open_ == nullptr) {
        open_ = std::make_unique<PictureBase>();
        picture_open_ = false;
    }
    open_->ranges.push_back({.position = position, .size = size, .kind = kind});
}

void PictureCollector::ClosePicture() {
    if (open_ == nullptr || !picture_open_) {
        return;
    }
    // Moving open_ out first lets AddNal below start a fresh picture for the trailing ranges.
    std::unique_ptr<PictureBase> picture = std::move(open_);
    picture_open_ = false;
    auto& ranges = picture->ranges;
    // The base of the reverse match is the range right after the last slice. From SEI, slice,
    // slice, suffix SEI, delimiter, only the delimiter moves on.
    auto moved = std::find_if(ranges.rbegin(), ranges.rend(), [](const auto& range) {
                     return range.kind == kRangeSlice;
                 }).base();
    while (moved != ranges.end() && moved->kind == kRangeSuffixSEI) {
        ++moved;
    }
    for (auto range = moved; range != ranges.end(); ++range) {
        AddNal(range->position, range->size, range->kind);
    }
    ranges.erase(moved, ranges.end());
    gop_->AddPicture(std::move(picture));
}

void PictureCollector::CaptureTime(const AcessUnitBase& unit) {
    if (pending_time_ == kNoTime && unit.time != kNoTime) {
        pending_time_ = unit.time;
    }
}

void PictureCollector::AddUnit(const AcessUnitBase& unit, uint32_t kind, bool written) {
    CaptureTime(unit);
    if (written) {
        AddNal(unit.position, unit.size, kind);
    }
}

void PictureCollector::ContinuePicture(const AcessUnitBase& slice) {
    pending_time_ = kNoTime;
    AddNal(slice.position, slice.size, kRangeSlice);
}

void PictureCollector::OpenPicture(const AcessUnitBase& slice, int32_t display_key, bool sync) {
    // Closing comes before AddNal, or this slice would join the old picture. Units that trailed
    // the old one are then already in open_, ahead of the slice.
    if (picture_open_) {
        ClosePicture();
    }
    // The slice's own time wins over one captured from the units before it.
    if (slice.time != kNoTime) {
        pending_time_ = slice.time;
    }
    AddNal(slice.position, slice.size, kRangeSlice);
    open_->display_key = display_key;
    open_->duration = next_duration_;
    open_->time = pending_time_;
    open_->sync = sync;
    open_->decoder_config_index = slice.decoder_config_index;
    picture_open_ = true;
    // A stretched duration serves one picture only.
    next_duration_ = base_duration_;
    pending_time_ = kNoTime;
}

}  // namespace ZOLTMUX
