// The AC-3 track: sync frames cut at their sync words, each whole frame one sample, described by
// an 'ac-3' sample entry whose `dac3` carries the latest frame header's values (ETSI TS 102 366,
// Annex F).
#pragma once

#include "muxer/audio/MP4MuxerStreamAudio.h"
#include "streamparser/ac3/AC3Hdr.h"

namespace ZOLTMUX {

class MP4MuxerStreamAC3 : public MP4MuxerStreamAudio {
public:
    static constexpr uint16_t kSampleSize = 16;
    // Where an AC-3 media type's format block holds a sync frame header; its values describe the
    // track until the first frame arrives.
    static constexpr size_t kFormatHeaderOffset = 23;

    explicit MP4MuxerStreamAC3(MP4MuxerStreamList* owner)
        : MP4MuxerStreamAudio("AC3", owner, CodecId::AC3) {}

    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT Receive(const uint8_t* data, uint32_t length, REFERENCE_TIME start, REFERENCE_TIME stop,
                    REFERENCE_TIME media_start) override;
    HRESULT BuildSampleDescription(ZOLT_BOX::BOX_TRAK* trak) override;

    const VQS_AC3::AC3Hdr& header() const { return header_; }

protected:
    VQS::SyncWordParser* FrameScanner() override { return &scanner_; }
    bool ParseFrameHeader(ByteView data, AudioFrame* frame) override;
    void KeepFrameHeader() override { header_ = candidate_; }

private:
    VQS_AC3::AC3Parser scanner_;
    // The header of the latest queued frame, which the sample entry describes.
    VQS_AC3::AC3Hdr header_;
    VQS_AC3::AC3Hdr candidate_;
};

}  // namespace ZOLTMUX
