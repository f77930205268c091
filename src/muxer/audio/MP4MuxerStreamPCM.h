// The PCM track: every input buffer is one sample to the writer and one chunk in the file, and
// every PCM frame (one sample of each channel) is one sample of the track, of one byte in the
// sample-size table as the QuickTime sound entries count them.
#pragma once

#include "muxer/audio/AudioFormat.h"
#include "muxer/audio/MP4MuxerStreamAudio.h"

namespace ZOLTMUX {

class MP4MuxerStreamPCM : public MP4MuxerStreamAudio {
public:
    // The sample entry of a bit depth. 8-bit WAVE PCM is unsigned, the deeper forms signed
    // little-endian.
    struct Encoding {
        uint16_t bits_per_sample;
        uint32_t entry_type;
    };
    static const Encoding* FindEncoding(uint16_t bits_per_sample);

    explicit MP4MuxerStreamPCM(MP4MuxerStreamList* owner)
        : MP4MuxerStreamAudio("PCM", owner, CodecId::PCM) {}

    // Refuses a type without a WAVEFORMATEX, a malformed one, and one whose rate, byte rate or
    // frame size is 0 or whose bit depth has no sample entry.
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT Receive(const uint8_t* data, uint32_t length, REFERENCE_TIME start, REFERENCE_TIME stop,
                    REFERENCE_TIME media_start) override;
    HRESULT BuildTrack(ZOLT_BOX::BOX_TRAK* trak) override;
    HRESULT BuildSampleDescription(ZOLT_BOX::BOX_TRAK* trak) override;

    // Bytes of one PCM frame.
    uint32_t FrameSize() const;

private:
    WaveFormat format_;
};

}  // namespace ZOLTMUX
