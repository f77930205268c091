/*
 * Cuts an MPEG-2 stream into one byte range per coded frame. Headers ahead of a picture header set
 * the pending start and time; the picture header closes the open frame at that start and opens the
 * next, unless it is a second field. The coding extension that follows settles the duration.
 * Sequence state, field pairing and display keys carry over between calls to Collect.
 */
#include "muxer/video/PictureCollectorMPEG2.h"

#include <algorithm>

namespace ZOLTMUX {

namespace {

// The one byte range of a sample, which holds the whole coded frame.
constexpr uint32_t kRangeCodedFrame = 0;

uint32_t FrameDuration(const VQS_VES::VESSeqHdr& seq_hdr) {
    return seq_hdr.IsValid() ? static_cast<uint32_t>(seq_hdr.frame_duration)
                             : PictureCollectorMPEG2::kDefaultFrameDuration;
}

// How long a frame is displayed by its repeat flags (ISO/IEC 13818-2, 6.3.10): a progressive
// sequence repeats the whole frame once or twice, an interlaced one repeats its first field.
uint32_t DisplayDuration(uint32_t frame_duration, bool progressive_sequence,
                         const VQS_VES::VESPictureCodingExt& extension) {
    // For a frame duration of 400000, a progressive sequence gives 800000, or 1200000 with
    // top_field_first set, and an interlaced one 600000.
    if (extension.progressive_frame == 0 || extension.repeat_first_field == 0) {
        return frame_duration;
    }
    if (progressive_sequence) {
        return frame_duration * (extension.top_field_first != 0 ? 3 : 2);
    }
    return static_cast<uint32_t>(frame_duration * 1.5);
}

}  // namespace

void PictureCollectorMPEG2::Collect(const std::vector<AcessUnitBase*>& units,
                                    int64_t end_position) {
    pending_start_ = MP4MuxerStream::kNoPosition;
    pending_time_ = kNoTime;
    frame_duration_ = FrameDuration(seq_hdr_);
    for (AcessUnitBase* const unit : units) {
        unit->Accept(this);
    }
    ClosePicture(end_position);
}

void PictureCollectorMPEG2::NotePending(const AcessUnitBase& unit) {
    // The first unit fixes the start, but the time comes from the first unit that has one.
    if (pending_start_ == MP4MuxerStream::kNoPosition) {
        pending_start_ = unit.position;
    }
    if (pending_time_ == kNoTime) {
        pending_time_ = unit.time;
    }
}

void PictureCollectorMPEG2::VisitVESSeqHdr(AcessUnit<VQS_VES::VESSeqHdr>* unit) {
    seq_hdr_ = unit->header;
    frame_duration_ = FrameDuration(seq_hdr_);
    NotePending(*unit);
}

void PictureCollectorMPEG2::VisitVESSeqExt(AcessUnit<VQS_VES::VESSeqExt>* unit) {
    progressive_sequence_ = unit->header.progressive_sequence != 0;
    NotePending(*unit);
}

void PictureCollectorMPEG2::VisitVESGop(AcessUnit<VQS_VES::VESGop>* unit) {
    keys_.OnGop();
    NotePending(*unit);
}

void PictureCollectorMPEG2::VisitVESPictureHdr(AcessUnit<VQS_VES::VESPictureHdr>* unit) {
    const VQS_VES::VESPictureHdr& header = unit->header;
    // Asked before OnPictureHdr, which clears the open first field that the answer depends on.
    const bool second_field = fields_.IsSecondField(header);
    fields_.OnPictureHdr(header);
    // A second field with no open frame to join gets a picture of its own.
    if (!(second_field && open_ != nullptr)) {
        // Noting this header first guarantees a start for the new frame, which is also the end of
        // the old one. With a sequence header at 1000 and the picture header at 1100, the old
        // frame ends and the new one starts at 1000.
        NotePending(*unit);
        ClosePicture(pending_start_);
        open_ = std::make_unique<PictureBase>();
        open_->display_key = keys_.Next(header.temporal_reference);
        open_->time = pending_time_;
        open_->duration = frame_duration_;
        open_->start_position = pending_start_;
        open_->sync = header.picture_type == VQS_VES::kPictureI;
    }
    // The second field keeps its frame's time; a time of its own would be half a frame late.
    pending_start_ = MP4MuxerStream::kNoPosition;
    pending_time_ = kNoTime;
}

void PictureCollectorMPEG2::VisitVESPictureCodingExt(
    AcessUnit<VQS_VES::VESPictureCodingExt>* unit) {
    fields_.OnPictureCodingExt(unit->header);
    if (open_ != nullptr) {
        // Replaces the plain frame duration set at the picture header, since the repeat flags
        // arrive only now.
        open_->duration = DisplayDuration(frame_duration_, progressive_sequence_, unit->header);
    }
}

void PictureCollectorMPEG2::ClosePicture(int64_t end) {
    if (open_ == nullptr) {
        return;
    }
    const int64_t start = open_->start_position;
    // An end before the start gives an empty range rather than a wrapped size.
    open_->ranges.push_back({.position = start,
                             .size = static_cast<uint32_t>(std::max<int64_t>(end - start, 0)),
                             .kind = kRangeCodedFrame});
    // The move leaves open_ null, so closing again does nothing.
    gop_->AddPicture(std::move(open_));
}

}  // namespace ZOLTMUX
