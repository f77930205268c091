// The decoder configurations of an H.264 track: the distinct sequence and picture parameter sets
// of the stream, and the numbered configurations formed from them, which become one 'avc1'
// sample entry with an 'avcC' box each (ISO/IEC 14496-15, 5.4). The number of the configuration
// that is current when a picture's first slice arrives is that picture's sample-description
// index.
#pragma once

#include <vector>

#include "muxer/video/MP4DecoderConfigBase.h"
#include "streamparser/h264/H264Headers.h"

namespace ZOLT_BOX {
class BOX_STSD;
}

namespace ZOLTMUX {

class MP4AVCDecoderConfig : public MP4DecoderConfigBase {
public:
    enum Kind : size_t { kSeqParSet = 0, kPictParSet = 1, kKinds = 2 };

    // An avcC entry holds its set behind a 16-bit length.
    static constexpr size_t kMaxSetSize = 0xFFFF;

    MP4AVCDecoderConfig() : MP4DecoderConfigBase(kKinds) {}

    void Reset() override;

    // Starts afresh with the media type's sets as configuration 1, every one of them: slices may
    // name any.
    void Build(const std::vector<Bytes>& sps, const std::vector<Bytes>& pps);

    // One SPS or PPS NAL unit of the stream (without start code or prefix) with its id. A new
    // SPS only becomes current; a new PPS forms a configuration with the current SPS.
    void AddSeqParSet(uint64_t position, ByteView nal_unit, uint32_t seq_parameter_set_id);
    void AddPictParSet(uint64_t position, ByteView nal_unit, uint32_t pic_parameter_set_id);

    // One 'avc1' entry per configuration (only the first when `only_first`), in number order, so
    // that entry n is configuration n. An entry's size, profile and level are those of the first
    // SPS in its avcC; `fallback` stands in for an SPS that does not parse.
    HRESULT BuildAvcC(ZOLT_BOX::BOX_STSD* stsd, const VQS_H264::H264HdrSeqParSet& fallback,
                      uint32_t length_size, bool only_first) const;
    // The first SPS of the first configuration with one, which the track starts with. False when
    // there is none, or it does not parse.
    bool FirstSeqParSet(VQS_H264::H264HdrSeqParSet* sps) const;

private:
    // Store positions; -1 while none is stored.
    int64_t current_sps_ = -1;
    int64_t current_pps_ = -1;
};

}  // namespace ZOLTMUX
