// The HEVC slice segment header as far as picture detection and ordering need it, the access unit
// delimiter, and the slice state that turns slice headers into picture order counts.
#pragma once

#include "streamparser/hevc/HEVCHeaders.h"

namespace VQS_HEVC {

enum SliceType : uint8_t {
    kSliceB = 0,
    kSliceP = 1,
    kSliceI = 2,
};

// slice_segment_header (7.3.6.1), up to slice_pic_order_cnt_lsb.
class HEVCHdrSlice : public HEVCNalUnit {
public:
    // A dependent slice segment keeps slice_type, pic_output_flag and slice_pic_order_cnt_lsb of
    // the independent segment that was parsed into this record before it (7.4.7.1).
    bool Parse(ByteView unit, const HEVCHdrSPS& sps, const HEVCHdrPPS& pps);
    // Reads only as far as slice_pic_parameter_set_id, to find the parameter sets; leaves the
    // record invalid.
    bool ParsePPSId(ByteView unit);

    static bool IsIRAP(uint32_t nal_unit_type);
    // An IRAP picture, or an I slice.
    bool IsIntra() const { return IsIRAP(nal_unit_type) || slice_type == kSliceI; }

    uint8_t first_slice_segment_in_pic_flag = 0;
    uint32_t slice_pic_parameter_set_id = 0;
    uint8_t dependent_slice_segment_flag = 0;
    uint32_t slice_segment_address = 0;
    uint8_t slice_type = 0;
    uint8_t pic_output_flag = 0;
    uint32_t slice_pic_order_cnt_lsb = 0;
    uint32_t log2_max_pic_order_cnt_lsb = 0;  // of the SPS used for the parse
    REFERENCE_TIME frame_duration = 0;        // of the SPS used for the parse

private:
    // The fields up to slice_pic_parameter_set_id; false for a unit that is no slice.
    bool ParseStart(ByteView unit, VQS::BitstreamReader& reader);
};

// access_unit_delimiter_rbsp (7.3.2.5); pic_type is not kept.
class HEVCHdrAccessUD : public HEVCNalUnit {
public:
    bool Parse(ByteView unit);
};

// The picture order count of each slice in decode order (8.3.1), the slice added before it taking
// the place of prevTid0Pic.
class HEVCStateSlices {
public:
    void AddSlice(const HEVCHdrSlice& slice);
    int32_t GetPicOrderCnt() const { return pic_order_cnt_; }
    bool IsFirstSliceSegment() const { return last_slice_.first_slice_segment_in_pic_flag != 0; }
    const HEVCHdrSlice& GetLastSlice() const { return last_slice_; }
    void Reset();

private:
    int32_t pic_order_cnt_ = 0;
    HEVCHdrSlice last_slice_;
};

}  // namespace VQS_HEVC
