// Builds the pictures of an MPEG-2 video GOP (ISO/IEC 13818-2) from its access units. A sample is
// one coded frame as a single byte range: from the first sequence header, sequence extension or
// GOP header before its picture header (or the picture header itself) up to the first such unit
// of the next frame. Its display key follows the temporal_reference, its duration the frame
// duration of the sequence header in force, stretched by the repeat flags of its coding extension.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "muxer/video/Picture.h"
#include "streamparser/mpeg2/VESHeaders.h"

namespace ZOLTMUX {

// Tells the second field picture of a coded frame from a picture of its own. The two fields of a
// frame follow each other and share their temporal_reference (13818-2, 6.1.1.4 and 6.3.9), so the
// second one belongs to the first one's sample.
class FieldPairing {
public:
    // For the picture header that comes next: whether it completes the frame of a lone field.
    bool IsSecondField(const VQS_VES::VESPictureHdr& header) const {
        return first_field_open_ && header.temporal_reference == temporal_reference_;
    }
    void OnPictureHdr(const VQS_VES::VESPictureHdr& header) {
        second_field_ = IsSecondField(header);
        first_field_open_ = false;
        temporal_reference_ = header.temporal_reference;
    }
    void OnPictureCodingExt(const VQS_VES::VESPictureCodingExt& extension) {
        first_field_open_ = !second_field_ && extension.picture_structure != kFramePicture;
    }
    void Reset() { *this = {}; }

private:
    // picture_structure (13818-2, Table 6-14).
    static constexpr uint8_t kFramePicture = 3;

    bool first_field_open_ = false;
    bool second_field_ = false;
    uint16_t temporal_reference_ = 0;
};

// Display keys from temporal_reference, which counts frames modulo 1024 from the last GOP header
// (13818-2, 6.3.9). Each key runs on from the last one by the nearest step, so that a group of
// more than 1024 frames keeps its order; after a GOP header the keys start past every key given.
class DisplayKeys {
public:
    int64_t Next(uint16_t temporal_reference) {
        int64_t key = temporal_reference;
        if (keyed_ && restart_) {
            key = greatest_ + 1 + temporal_reference;
        } else if (keyed_) {
            // The step from the last reference, in [-512, 511].
            const int64_t step =
                (temporal_reference - last_reference_ + kModulus + kModulus / 2) % kModulus -
                kModulus / 2;
            key = last_ + step;
        }
        keyed_ = true;
        restart_ = false;
        last_reference_ = temporal_reference;
        last_ = key;
        greatest_ = std::max(greatest_, key);
        return key;
    }
    void OnGop() { restart_ = true; }

private:
    static constexpr int64_t kModulus = 1024;

    bool keyed_ = false;
    bool restart_ = false;
    uint16_t last_reference_ = 0;
    int64_t last_ = 0;
    int64_t greatest_ = 0;
};

class PictureCollectorMPEG2 : public AcessUnitVisitor {
public:
    // When no sequence header is known: 30000/1001 frames a second, rounded down.
    static constexpr uint32_t kDefaultFrameDuration = 333333;

    explicit PictureCollectorMPEG2(PictureGopBase* gop) : gop_(gop) {}

    // The sequence header in force before the first unit, whose timing a GOP without a sequence
    // header of its own takes.
    void SetSeqHdr(const VQS_VES::VESSeqHdr& seq_hdr) { seq_hdr_ = seq_hdr; }
    // The one in force after the last unit visited.
    const VQS_VES::VESSeqHdr& GetSeqHdr() const { return seq_hdr_; }

    // Where a collection stopped: the rest of a group that was handed on in part goes on from it.
    struct State {
        VQS_VES::VESSeqHdr seq_hdr;
        bool progressive_sequence = false;
        FieldPairing fields;
        DisplayKeys keys;
    };
    State SaveState() const { return {seq_hdr_, progressive_sequence_, fields_, keys_}; }
    void RestoreState(const State& state) {
        seq_hdr_ = state.seq_hdr;
        progressive_sequence_ = state.progressive_sequence;
        fields_ = state.fields;
        keys_ = state.keys;
    }

    // Visits the units in order; the last picture ends at `end_position`.
    void Collect(const std::vector<AcessUnitBase*>& units, int64_t end_position);

    void VisitVESSeqHdr(AcessUnit<VQS_VES::VESSeqHdr>* unit) override;
    void VisitVESSeqExt(AcessUnit<VQS_VES::VESSeqExt>* unit) override;
    void VisitVESGop(AcessUnit<VQS_VES::VESGop>* unit) override;
    void VisitVESPictureHdr(AcessUnit<VQS_VES::VESPictureHdr>* unit) override;
    void VisitVESPictureCodingExt(AcessUnit<VQS_VES::VESPictureCodingExt>* unit) override;

private:
    // A unit in front of a picture header: the next picture starts at the first of them.
    void NotePending(const AcessUnitBase& unit);
    // Hands the open picture, which ends at `end`, to the GOP.
    void ClosePicture(int64_t end);

    PictureGopBase* gop_;
    VQS_VES::VESSeqHdr seq_hdr_;
    uint32_t frame_duration_ = kDefaultFrameDuration;
    bool progressive_sequence_ = false;
    std::unique_ptr<PictureBase> open_;
    FieldPairing fields_;
    DisplayKeys keys_;
    int64_t pending_start_ = MP4MuxerStream::kNoPosition;
    REFERENCE_TIME pending_time_ = kNoTime;
};

}  // namespace ZOLTMUX
