// Pictures and groups of pictures. A picture collector walks the access units of a GOP and
// builds pictures: which byte ranges each sample holds, its display key, time, duration, sync
// flag and sample description. The GOP keeps them in decode order and by display key, and gives
// them presentation times in presentation order. PictureCollector holds what the NAL-unit codecs'
// collectors share; a codec adds its visits.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "muxer/MP4MuxerStream.h"
#include "muxer/video/AccessUnit.h"
#include "platform/ReferenceTime.h"

namespace ZOLTMUX {

// The kinds of byte range of an H.264 or HEVC sample.
enum NalRangeKind : uint32_t {
    kRangeSlice = 0,
    kRangeSEI = 1,
    kRangeVideoParSet = 2,
    kRangeSeqParSet = 3,
    kRangePictParSet = 4,
    kRangeAccessUD = 5,
    // An HEVC suffix SEI, which stays with the picture that it follows.
    kRangeSuffixSEI = 6,
};

struct PictureBase {
    // Picture order count (H.264, HEVC), temporal_reference (MPEG-2), or 0 (MPEG-4 Part 2, which
    // is presented in decode order).
    // Wider than the codecs' keys, so that the key given to a repeated one cannot overflow.
    int64_t display_key = 0;
    // The input time, or kNoTime.
    REFERENCE_TIME time = kNoTime;
    REFERENCE_TIME presentation_time = 0;
    // In 100 ns, like the times: a picture before a pause lasts the whole pause.
    REFERENCE_TIME duration = 0;
    // Where the picture's bytes begin (MPEG-2).
    int64_t start_position = 0;
    bool sync = false;
    uint32_t decoder_config_index = 1;
    // In the order they are written into the sample.
    std::vector<NalRangeRecord> ranges;
};

class PictureGopBase {
public:
    virtual ~PictureGopBase() = default;

    // Takes the picture. A display key the GOP already holds becomes the largest key + 1, so
    // the picture is presented last rather than lost.
    virtual void AddPicture(std::unique_ptr<PictureBase> picture);

    // Gives each picture, in presentation order, its own time when it has one and otherwise the
    // end of the one before, and lasts each until the next. The last one lasts until `end` when
    // that is set. Returns the presentation end, with the last picture's own duration.
    REFERENCE_TIME AssignTimes(REFERENCE_TIME start, REFERENCE_TIME end);

    // In decode order.
    const std::deque<std::unique_ptr<PictureBase>>& Pictures() const { return pictures_; }
    size_t size() const { return pictures_.size(); }
    bool empty() const { return pictures_.empty(); }

private:
    std::deque<std::unique_ptr<PictureBase>> pictures_;
    std::map<int64_t, PictureBase*> by_display_key_;
};

// The collection that the H.264 and HEVC collectors share: units before a picture's first slice
// open it, its slices follow, and units after its last slice belong to the next picture.
class PictureCollector : public AcessUnitVisitor {
public:
    explicit PictureCollector(PictureGopBase* gop, uint32_t default_duration)
        : gop_(gop), base_duration_(default_duration), next_duration_(default_duration) {}

    // Appends a byte range to the open picture, opening one when there is none.
    void AddNal(int64_t position, uint32_t size, uint32_t kind);
    // Hands the open picture, once it has a slice, to the GOP. Ranges after its last slice move
    // to a new picture, but for the suffix SEI units right behind it.
    void ClosePicture();

protected:
    // Before the units of a GOP.
    void Begin(bool keep_parameter_sets, uint32_t frame_duration) {
        keep_parameter_sets_ = keep_parameter_sets;
        pending_time_ = kNoTime;
        base_duration_ = next_duration_ = frame_duration;
    }
    // Every non-slice unit offers its time to the next picture.
    void CaptureTime(const AcessUnitBase& unit);
    // A unit that every codec treats alike: time, then its range when it is written.
    void AddUnit(const AcessUnitBase& unit, uint32_t kind, bool written = true);
    // A slice of the open picture: a time between two slices of one picture is dropped.
    void ContinuePicture(const AcessUnitBase& slice);
    // The first slice of a new picture.
    void OpenPicture(const AcessUnitBase& slice, int32_t display_key, bool sync);

    PictureGopBase* gop_;
    uint32_t base_duration_;
    uint32_t next_duration_;
    bool keep_parameter_sets_ = true;

private:
    std::unique_ptr<PictureBase> open_;
    // The open picture has its first slice.
    bool picture_open_ = false;
    REFERENCE_TIME pending_time_ = kNoTime;
};

}  // namespace ZOLTMUX
