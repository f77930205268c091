// The track of a DV input. Every input buffer is one DV frame (IEC 61834, SMPTE 314M) and becomes
// one sync sample, written unchanged; the sample entry's code follows the input subtype and has no
// configuration box. No units are parsed and no pictures collected: the frames are queued as they
// come, and the durations come from their end times, as an audio track's do.
#pragma once

#include <cstdint>

#include "muxer/video/MP4MuxerStreamVideo.h"

namespace ZOLTMUX {

class MP4MuxerStreamDV : public MP4MuxerStreamVideo {
public:
    explicit MP4MuxerStreamDV(MP4MuxerStreamList* owner);
    ~MP4MuxerStreamDV() override;

    // Fails unless the type is FORMAT_VideoInfo with a whole VIDEOINFOHEADER of a picture size
    // and one of the DV subtypes.
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    // A buffer without times follows the previous frame and lasts the format's frame time.
    HRESULT Receive(const uint8_t* data, uint32_t length, REFERENCE_TIME start, REFERENCE_TIME stop,
                    REFERENCE_TIME media_start) override;
    HRESULT BuildTrack(ZOLT_BOX::BOX_TRAK* trak) override;
    HRESULT BuildSampleDescription(ZOLT_BOX::BOX_TRAK* trak) override;
    // Every frame is queued when it arrives: there is nothing to flush.
    HRESULT FlushPicture(bool intra, bool flush, REFERENCE_TIME time) override;

    uint32_t SampleEntryCode() const { return sample_entry_; }
    VideoSize PictureSize() const { return size_; }
    REFERENCE_TIME FrameTime() const { return frame_time_; }

private:
    void ParseUnit(const CutUnit&) override {}
    void CollectPictures(const std::vector<AcessUnitBase*>&, bool, PictureGopBase*) override {}

    uint32_t sample_entry_ = 0;
    VideoSize size_;
    REFERENCE_TIME frame_time_ = 0;
};

}  // namespace ZOLTMUX
