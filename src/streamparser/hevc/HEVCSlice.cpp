/*
 * Parses slice segment headers as far as the picture order count bits, and extends those bits to
 * full counts. A slice is read twice: ParsePPSId finds which PPS it names, the caller looks up the
 * sets, and Parse then starts again from the first byte with them. HEVCStateSlices derives each
 * count from the one before, so slices have to be added in decoding order.
 */
#include "streamparser/hevc/HEVCSlice.h"

#include <algorithm>
#include <bit>

namespace VQS_HEVC {
namespace {

using VQS::BitstreamReader;

constexpr uint32_t kFirstIrapType = 16;
constexpr uint32_t kLastIrapType = 21;

// The payload pointer must lie within the unit, since its offset from the start decides where
// reading begins.
BitstreamReader PayloadReader(ByteView unit, const uint8_t* payload) {
    return BitstreamReader(unit.subspan(static_cast<size_t>(payload - unit.data())), true);
}

// Ceil(Log2(n)), 0 for n up to 1.
uint32_t CeilLog2(uint32_t n) {
    // 510 and 512 both give 9, and 513 gives 10. The test for n <= 1 also keeps n - 1 from
    // wrapping at 0.
    return n <= 1 ? 0 : static_cast<uint32_t>(std::bit_width(n - 1));
}

}  // namespace

bool HEVCHdrSlice::IsIRAP(uint32_t nal_unit_type) {
    return nal_unit_type >= kFirstIrapType && nal_unit_type <= kLastIrapType;
}

// Leaves the reader just after the PPS id, where Parse goes on. The end check rejects an id made
// up from missing bits.
bool HEVCHdrSlice::ParseStart(ByteView unit, BitstreamReader& reader) {
    const uint8_t* const payload = ParseNalHeader(*this, unit);
    if (payload == nullptr || !IsSliceNalType(nal_unit_type)) {
        return false;
    }
    reader = PayloadReader(unit, payload);
    first_slice_segment_in_pic_flag = reader.GetBit();
    if (IsIRAP(nal_unit_type)) {
        reader.SkipBits(1);  // no_output_of_prior_pics_flag
    }
    slice_pic_parameter_set_id = reader.GetUE();
    return slice_pic_parameter_set_id <= kMaxPpsId && !reader.IsPastEnd();
}

bool HEVCHdrSlice::ParsePPSId(ByteView unit) {
    // Only Parse can make the record valid; after this call, fields beyond the PPS id still belong
    // to an earlier slice.
    valid = false;
    BitstreamReader reader{ByteView{}};
    return ParseStart(unit, reader);
}

// slice_segment_header (7.3.6.1).
bool HEVCHdrSlice::Parse(ByteView unit, const HEVCHdrSPS& sps, const HEVCHdrPPS& pps) {
    valid = false;
    BitstreamReader reader{ByteView{}};
    // ParseStart has to run before the ids are compared, because it reads the slice's id.
    if (!sps.IsValid() || !pps.IsValid() || !ParseStart(unit, reader) ||
        slice_pic_parameter_set_id != pps.pps_pic_parameter_set_id) {
        return false;
    }
    log2_max_pic_order_cnt_lsb = sps.log2_max_pic_order_cnt_lsb;
    frame_duration = sps.GetFrameDuration();

    dependent_slice_segment_flag = 0;
    if (!first_slice_segment_in_pic_flag && pps.dependent_slice_segments_enabled_flag) {
        dependent_slice_segment_flag = reader.GetBit();
    }
    if (sps.max_cu_width == 0 || sps.max_cu_height == 0) {
        return false;
    }
    // Partial blocks at the right and bottom edges count as whole ones: 1920x1080 with 64-sample
    // blocks gives 30 x 17 = 510. The address then takes 9 bits, which can also hold 510 and 511,
    // so it needs the range check below.
    const uint32_t PicWidthInCtbsY =
        (sps.pic_width_in_luma_samples + sps.max_cu_width - 1) / sps.max_cu_width;
    const uint32_t PicHeightInCtbsY =
        (sps.pic_height_in_luma_samples + sps.max_cu_height - 1) / sps.max_cu_height;
    const uint32_t PicSizeInCtbsY = PicWidthInCtbsY * PicHeightInCtbsY;
    slice_segment_address = 0;
    if (!first_slice_segment_in_pic_flag) {
        slice_segment_address = reader.GetBits(CeilLog2(PicSizeInCtbsY));
        // A segment that would begin outside the picture (7.4.7.1).
        if (slice_segment_address >= PicSizeInCtbsY) {
            return false;
        }
    }
    // A dependent segment does not carry these fields, so the record keeps the values it already
    // has from the earlier slice.
    if (!dependent_slice_segment_flag) {
        reader.SkipBits(pps.num_extra_slice_header_bits);  // slice_reserved_flag
        const uint32_t type = reader.GetUE();
        // Checked before the cast, which would turn 256 into 0.
        if (type > kSliceI) {
            return false;
        }
        slice_type = static_cast<uint8_t>(type);
        pic_output_flag = pps.output_flag_present_flag ? reader.GetBit() : 1;
        if (sps.separate_colour_plane_flag) {
            reader.SkipBits(2);  // colour_plane_id
        }
        // IDR slices do not code these bits; their value is 0.
        slice_pic_order_cnt_lsb = nal_unit_type == kNalIdrWRadl || nal_unit_type == kNalIdrNLp
                                      ? 0
                                      : reader.GetBits(log2_max_pic_order_cnt_lsb);
    }
    // One check at the end covers all the reads above.
    if (reader.IsPastEnd()) {
        return false;
    }
    valid = true;
    return true;
}

bool HEVCHdrAccessUD::Parse(ByteView unit) {
    valid = ParseNalHeader(*this, unit) != nullptr && nal_unit_type == kNalAccessUnitDelimiter;
    return valid;
}

// PicOrderCntMsb and PicOrderCntVal (8.3.1, equation 8-1).
void HEVCStateSlices::AddSlice(const HEVCHdrSlice& slice) {
    last_slice_ = slice;
    const int64_t MaxPicOrderCntLsb =
        int64_t{1} << std::min(slice.log2_max_pic_order_cnt_lsb, kMaxLog2MaxPicOrderCntLsb);
    // With 256 values for the low bits, 250 followed by 4 is a drop of 246, at least half the
    // range, so the high part rises by 256 and the count is 260. From 260, low bits of 250 step
    // back to 250.
    const int64_t prevPicOrderCntLsb = pic_order_cnt_ % MaxPicOrderCntLsb;
    const int64_t prevPicOrderCntMsb = pic_order_cnt_ - prevPicOrderCntLsb;
    const int64_t lsb = slice.slice_pic_order_cnt_lsb % MaxPicOrderCntLsb;
    int64_t PicOrderCntMsb = prevPicOrderCntMsb;
    if (lsb < prevPicOrderCntLsb && prevPicOrderCntLsb - lsb >= MaxPicOrderCntLsb / 2) {
        PicOrderCntMsb = prevPicOrderCntMsb + MaxPicOrderCntLsb;
    } else if (lsb > prevPicOrderCntLsb && lsb - prevPicOrderCntLsb > MaxPicOrderCntLsb / 2) {
        PicOrderCntMsb = prevPicOrderCntMsb - MaxPicOrderCntLsb;
    }
    // A stream that steps beyond the 32-bit range (which 8.3.1 forbids) wraps around.
    pic_order_cnt_ = static_cast<int32_t>(static_cast<uint32_t>(PicOrderCntMsb + lsb));
}

// The next slice is measured from 0: with 256 values, low bits of 4 give 4 and 250 gives -6.
void HEVCStateSlices::Reset() {
    pic_order_cnt_ = 0;
    last_slice_ = HEVCHdrSlice();
}

}  // namespace VQS_HEVC
