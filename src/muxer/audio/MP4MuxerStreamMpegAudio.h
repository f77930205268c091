// The MPEG audio track (ISO/IEC 11172-3 and 13818-3, Layers I to III): frames cut at their sync
// words, each whole frame one sample, described by an 'mp4a' entry with the objectTypeIndication
// of MPEG-1 or MPEG-2 audio.
#pragma once

#include "muxer/audio/AudioFormat.h"
#include "muxer/audio/MP4MuxerStreamAudio.h"
#include "streamparser/aes/AESHdr.h"

namespace ZOLTMUX {

class MP4MuxerStreamMpegAudio : public MP4MuxerStreamAudio {
public:
    // ISO/IEC 14496-1 Table 5.
    static constexpr uint8_t kObjectTypeMpeg1Audio = 0x6B;
    static constexpr uint8_t kObjectTypeMpeg2Audio = 0x69;
    static constexpr uint16_t kSampleSize = 16;
    // MPEG1WAVEFORMAT: WAVE_FORMAT_MPEG's block of 40 bytes, whose fwHeadLayer follows the
    // WAVEFORMATEX.
    static constexpr uint16_t kWaveFormatMpeg = 0x0050;
    static constexpr size_t kMpeg1WaveFormatBytes = 40;
    static constexpr uint16_t kHeadLayer1 = 1;
    static constexpr uint16_t kHeadLayer2 = 2;

    explicit MP4MuxerStreamMpegAudio(MP4MuxerStreamList* owner)
        : MP4MuxerStreamAudio("MpegAudio", owner, CodecId::MpegAudio) {}

    // Refuses a type without a WAVEFORMATEX, a malformed one, and one without a sampling rate.
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT Receive(const uint8_t* data, uint32_t length, REFERENCE_TIME start, REFERENCE_TIME stop,
                    REFERENCE_TIME media_start) override;
    HRESULT BuildSampleDescription(ZOLT_BOX::BOX_TRAK* trak) override;

    // The objectTypeIndication of the media type's rate and layer.
    uint8_t ObjectTypeIndication() const;

protected:
    VQS::SyncWordParser* FrameScanner() override { return &scanner_; }
    bool ParseFrameHeader(ByteView data, AudioFrame* frame) override;

private:
    VQS_AES::AESParser scanner_;
    VQS_AES::AESHdr header_;
    WaveFormat format_;
    uint16_t layer_ = 0;
};

}  // namespace ZOLTMUX
