// The AAC track. The input is either ADTS, cut into frames whose samples leave the ADTS header
// out, or raw frames, one per input buffer, described by the AudioSpecificConfig of the media type.
// The first buffer decides which, unless the media type did.
#pragma once

#include <array>

#include "muxer/audio/MP4MuxerStreamAudio.h"
#include "streamparser/aac/AACAudioSpecificConfig.h"
#include "streamparser/aac/AACHdr.h"

namespace ZOLTMUX {

// The stream's AudioSpecificConfig (ISO/IEC 14496-3 1.6.2.1), from the media type or from the
// latest ADTS header, and how the input is framed.
class ConfigAAC {
public:
    enum Framing : uint32_t { kUndecided = 0, kAdts = 1, kRaw = 2 };
    static constexpr size_t kMaxEncodedBytes = 128;

    virtual ~ConfigAAC() = default;

    // S_OK with a configuration from the format block (an ADTS header or an AudioSpecificConfig);
    // S_FALSE without one, and ADTS framing for a type without a WAVEFORMATEX; E_FAIL for a
    // format block that contradicts itself or a configuration without a sampling frequency.
    HRESULT FromMediaType(const AM_MEDIA_TYPE* type);
    // ADTS when an ADTS header parses at the start of the first buffer, raw otherwise.
    void DetectFraming(ByteView data);
    void FromAdtsHeader(const VQS_AAC::AACHdr& header);
    // The configuration's bytes for the `esds`.
    ByteView Encode();

    bool valid = false;
    Framing framing = kUndecided;
    VQS_AAC::AACAudioSpecificConfig config;
    std::array<uint8_t, kMaxEncodedBytes> encoded{};
    size_t encoded_length = 0;
};

class MP4MuxerStreamAAC : public MP4MuxerStreamAudio {
public:
    // ISO/IEC 14496-1 Table 5: objectTypeIndication of MPEG-4 audio.
    static constexpr uint8_t kObjectTypeMpeg4Audio = 0x40;
    static constexpr uint16_t kSampleSize = 16;

    explicit MP4MuxerStreamAAC(MP4MuxerStreamList* owner)
        : MP4MuxerStreamAudio("AAC", owner, CodecId::AAC) {}

    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT Receive(const uint8_t* data, uint32_t length, REFERENCE_TIME start, REFERENCE_TIME stop,
                    REFERENCE_TIME media_start) override;
    HRESULT BuildSampleDescription(ZOLT_BOX::BOX_TRAK* trak) override;

    const ConfigAAC& config() const { return config_; }

protected:
    VQS::SyncWordParser* FrameScanner() override;
    bool ParseFrameHeader(ByteView data, AudioFrame* frame) override;
    void KeepFrameHeader() override { config_.FromAdtsHeader(header_); }

private:
    ConfigAAC config_;
    VQS_AAC::AACParser scanner_;
    VQS_AAC::AACHdr header_;
};

}  // namespace ZOLTMUX
