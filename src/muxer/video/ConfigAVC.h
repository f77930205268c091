// How an H.264 input is framed, read from its media type: Annex B start codes or NAL units behind
// big-endian lengths, and the sequence and picture parameter sets that the format block carries
// (an MPEG2VIDEOINFO, ISO/IEC 14496-15 style for 'avc1').
#pragma once

#include <vector>

#include "platform/Bytes.h"
#include "platform/MediaType.h"
#include "streamparser/h264/H264Headers.h"

namespace ZOLTMUX {

class ConfigAVC {
public:
    // Samples hold NAL units behind 4-byte lengths, whatever the input framing.
    static constexpr uint32_t kOutputLengthSize = 4;
    static constexpr uint32_t kMaxInputLengthSize = 4;

    virtual ~ConfigAVC() = default;

    // Refuses a format block that is short or contradicts itself, or whose parameter sets do not
    // parse. The caller's block is only read.
    HRESULT InitFromMediaType(const AM_MEDIA_TYPE* type);

    // Both kinds of set came with the media type and parsed.
    bool HasParameterSets() const { return !sps_bytes.empty() && !pps_bytes.empty(); }

    bool annex_b = true;
    uint32_t input_length_size = kMaxInputLengthSize;
    uint32_t output_length_size = kOutputLengthSize;
    // Every set of the format block, in its order; the bytes are the NAL units without start
    // code or length, and the headers those parsed.
    std::vector<VQS_H264::H264HdrSeqParSet> sps;
    std::vector<VQS_H264::H264HdrPictParSet> pps;
    std::vector<Bytes> sps_bytes;
    std::vector<Bytes> pps_bytes;

private:
    HRESULT ParseAnnexB(ByteView header);
    HRESULT ParseLengthPrefixed(ByteView header);
    // Keeps an SPS or PPS that parses; other units are passed over. False for a set that does
    // not parse, which is then not kept.
    bool AddSet(ByteView nal_unit);
};

}  // namespace ZOLTMUX
