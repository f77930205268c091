// What is known of an H.264 stream outside its byte stream: its parameter sets (and a slice
// header), from a media type's avcC record or from a scan of the first bytes, to prime a consumer.
#pragma once

#include <memory>

#include "streamparser/BaseStreamDescriptor.h"
#include "streamparser/h264/H264Slice.h"
#include "streamparser/mpeg4/MPEG4Configs.h"

namespace VQS_H264 {

class H264StreamDescriptor : public VQS::BaseStreamDescriptor {
public:
    H264StreamDescriptor() = default;
    // The scan position is not copied.
    H264StreamDescriptor(const H264StreamDescriptor& other);
    H264StreamDescriptor& operator=(const H264StreamDescriptor& other);

    std::unique_ptr<VQS::BaseStreamDescriptor> Clone() const override;

    // The record's first SPS and PPS; the blob becomes each behind its 16-bit length.
    bool LoadAvcConfig(const VQS_MPEG4::MPEG4ConfigAVCSpecific& config);
    // Whether the SEI carried picture timing; its pic_struct then tells of interlacing.
    bool UpdateFromSei(const H264HdrSEI& sei);
    // Finds an SPS, a PPS and the first slices in a byte stream. A non-zero `mode` accepts a
    // buffer that ends after an intra slice; `match_ids` skips a PPS of another SPS.
    bool Detect(ByteView data, uint64_t mode, bool match_ids);

    const uint8_t* GetScanPosition() const { return scan_position_; }

    H264HdrSeqParSet sps;
    H264HdrPictParSet pps;
    H264HdrSlice slice;
    uint8_t interlaced = 0;
    uint8_t top_field_first = 0;
    uint32_t nal_length_size = 0;  // bytes of each length prefix

private:
    void CopyRecords(const H264StreamDescriptor& other);

    const uint8_t* scan_position_ = nullptr;
};

}  // namespace VQS_H264
