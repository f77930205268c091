/*
 * Turns one HEVC VPS, SPS or PPS unit, start code included, into a record of its header fields,
 * and works out frame duration and display size from a parsed SPS. A Parse resets its record, has
 * ParseNalHeader check the start code and type, then reads fields strictly in bitstream order from
 * a reader placed after the header. Exp-Golomb fields have no fixed length, so even unwanted ones
 * must be read for the next to be found. The SPS helpers share that one reader and lean on fields
 * read before them, such as max_sub_layers. A record's valid flag is set last, so a false return
 * can leave fields partly filled.
 */
#include "streamparser/hevc/HEVCHeaders.h"

#include <algorithm>

namespace VQS_HEVC {
namespace {

using VQS::BitstreamReader;

constexpr size_t kNalHeaderBytes = 2;
// Types 0 to 9 are the slices of ordinary pictures; 10 to 15 are reserved, so IsSliceNalType
// resumes at the IRAP types 16 to 21.
constexpr uint32_t kLastSliceTypeOfBaseSet = 9;
constexpr uint32_t kFirstIrapType = 16;
constexpr uint32_t kLastIrapType = 21;

constexpr uint32_t kVpsBaseLayerFlags = 3;  // internal and available
constexpr uint32_t kVpsReserved16Bits = 0xFFFF;
// The standard keeps layer id 63 in reserve, so 62 is the highest a VPS may announce.
constexpr uint32_t kMaxLayerId = 62;
constexpr uint32_t kMaxLayerSets = 1024;

constexpr uint32_t kChroma444 = 3;
constexpr uint32_t kMaxChromaFormatIdc = 3;
constexpr uint32_t kMaxBitDepthMinus8 = 8;
// This bounds the coded value, which is 4 less than the real one, so it can be tested before the 4
// is added.
constexpr uint32_t kMaxLog2MaxPicOrderCntLsbMinus4 = kMaxLog2MaxPicOrderCntLsb - 4;
constexpr uint32_t kMinCbLog2 = 3;
constexpr uint32_t kMinCtbLog2 = 4;
constexpr uint32_t kMaxCtbLog2 = 6;
constexpr uint32_t kMinTbLog2 = 2;
constexpr uint32_t kMaxTbLog2 = 5;
// Both fields are coded minus one and must lie below 2^15, hence the >= in the tests that use
// this.
constexpr uint32_t kMaxDeltaPoc = 1u << 15;  // delta_poc_s0_minus1 and abs_delta_rps_minus1
constexpr uint32_t kMaxElementalDurationMinus1 = 2047;
constexpr uint32_t kExtendedSar = 255;

// scaling_list_data (7.3.4).
constexpr uint32_t kScalingSizeIds = 4;
constexpr uint32_t kScalingMatrixIds = 6;
constexpr uint32_t kLargestSizeId = 3;
// The largest size codes matrices 0 and 3 alone, one for intra and one for inter, where the
// smaller sizes code six.
constexpr uint32_t kLargestSizeIdMatrixStep = 3;
constexpr uint32_t kMaxScalingCoefficients = 64;
// With the 8 added back, the two limits give DC coefficients from 1 to 255.
constexpr int32_t kMinScalingDcCoefMinus8 = -7;
constexpr int32_t kMaxScalingDcCoefMinus8 = 247;
constexpr int32_t kMinScalingDeltaCoef = -128;
constexpr int32_t kMaxScalingDeltaCoef = 127;

// A thirtieth of a second in the 100 ns units of REFERENCE_TIME, used when the stream gives no
// usable timing.
constexpr REFERENCE_TIME kDefaultFrameDuration = 333333;
// Timing of 107 seconds a picture or more is taken to be a bad VUI.
constexpr uint64_t kMaxTickQuotient = 214;

// SubWidthC and SubHeightC of Table 6-1, by chroma_format_idc.
struct ChromaSubsampling {
    uint32_t width;
    uint32_t height;
};
// Entries stand for monochrome, 4:2:0, 4:2:2 and 4:4:4 in that order. Conformance window offsets
// count in these steps, so an offset of 4 in 4:2:0 cuts 8 luma samples. Check the index against
// kMaxChromaFormatIdc first.
constexpr std::array<ChromaSubsampling, kMaxChromaFormatIdc + 1> kChromaSubsampling = {{
    {1, 1},
    {2, 2},
    {2, 1},
    {1, 1},
}};

// The reader of the RBSP after the NAL unit header, without emulation-prevention bytes.
BitstreamReader PayloadReader(ByteView unit, const uint8_t* payload) {
    // The payload must point into the unit. After a 4-byte start code and the 2-byte header the
    // subspan begins at offset 6.
    return BitstreamReader(unit.subspan(static_cast<size_t>(payload - unit.data())), true);
}

}  // namespace

// Zero means the unit does not begin with a start code, which ParseNalHeader treats as failure.
// The two forms cannot be confused, since the third byte is 1 in one and 0 in the other.
uint32_t GetStartCodeLength(ByteView unit) {
    if (unit.size() >= 3 && unit[0] == 0 && unit[1] == 0 && unit[2] == 1) {
        return 3;
    }
    if (unit.size() >= 4 && unit[0] == 0 && unit[1] == 0 && unit[2] == 0 && unit[3] == 1) {
        return 4;
    }
    return 0;
}

// Covers types 0 to 9 and 16 to 21. Parameter sets, SEI and the reserved types between the ranges
// give false.
bool IsSliceNalType(uint32_t nal_unit_type) {
    return nal_unit_type <= kLastSliceTypeOfBaseSet ||
           (nal_unit_type >= kFirstIrapType && nal_unit_type <= kLastIrapType);
}

// nal_unit_header (7.3.1.2). forbidden_zero_bit and the top bit of nuh_layer_id must be clear:
// this library reads the base layer only.
const uint8_t* HEVCNalUnit::ParseNalHeader(HEVCNalUnit& header, ByteView unit) {
    // The length is stored even when the call then fails, whereas nal_unit_type is written only on
    // success. The size test comes before the header byte is touched, so a bare start code gives
    // null.
    header.start_code_length = static_cast<uint8_t>(GetStartCodeLength(unit));
    if (header.start_code_length == 0 || unit.size() < header.start_code_length + kNalHeaderBytes) {
        return nullptr;
    }
    const uint8_t first = unit[header.start_code_length];
    // 0x80 is forbidden_zero_bit and 0x01 the top bit of nuh_layer_id, whose other five bits sit
    // in the second byte.
    if ((first & 0x81) != 0) {
        return nullptr;
    }
    // The type is the six bits between those two: 0x42 >> 1 is 33, an SPS, and 0x40 gives 32, a
    // VPS.
    header.nal_unit_type = (first >> 1) & 0x3F;
    return unit.data() + header.start_code_length + kNalHeaderBytes;
}

// profile_tier_level (7.3.3) with profilePresentFlag 1. reserved_zero_2bits is ignored, as
// decoders must (7.4.4).
void HEVCProfileTierLevel::Parse(BitstreamReader& reader, uint32_t max_sub_layers) {
    // max_sub_layers must be at least 1, because the code below subtracts 1 from it unsigned. Both
    // callers range-check the coded value and add 1 before calling.
    general_profile_space = reader.GetBits<uint8_t>(2);
    general_tier_flag = reader.GetBits<uint8_t>(1);
    general_profile_idc = reader.GetBits<uint8_t>(5);
    general_profile_compatibility_flags = reader.GetBits(32);
    // The 48 constraint bits are read as 16 and 32 and joined. The four named flags are the top
    // bits of the first part: 0x9000 has bits 15 and 12 set, so it means progressive source and
    // frame-only.
    const uint64_t high = reader.GetBits(16);
    general_constraint_indicator_flags = high << 32 | reader.GetBits(32);
    general_progressive_source_flag = static_cast<uint8_t>(high >> 15 & 1);
    general_interlaced_source_flag = static_cast<uint8_t>(high >> 14 & 1);
    general_non_packed_constraint_flag = static_cast<uint8_t>(high >> 13 & 1);
    general_frame_only_constraint_flag = static_cast<uint8_t>(high >> 12 & 1);
    general_level_idc = reader.GetBits<uint8_t>(8);

    const uint32_t lower = max_sub_layers - 1;
    // The present flags of the lower sub-layers come as one block ahead of the data they announce,
    // so they are stored here and used in the second loop.
    for (uint32_t i = 0; i < lower; ++i) {
        sub_layer_profile_present_flag[i] = reader.GetBit();
        sub_layer_level_present_flag[i] = reader.GetBit();
    }
    if (lower > 0) {
        // Flag pairs are padded to eight whenever a lower sub-layer exists. With three sub-layers,
        // two pairs are coded and 2 * (8 - 2) = 12 bits are skipped, 16 in all. With a single
        // sub-layer there is no padding.
        reader.SkipBits(2 * (8 - lower));  // reserved_zero_2bits
    }
    for (uint32_t i = 0; i < lower; ++i) {
        if (sub_layer_profile_present_flag[i]) {
            // Profile and level are present independently of each other, so a sub-layer may take
            // 0, 8, 88 or 96 bits. A wrong count here would shift whatever the caller reads next.
            reader.SkipBits(88);  // sub_layer_profile_space to sub_layer_inbld_flag
        }
        if (sub_layer_level_present_flag[i]) {
            reader.SkipBits(8);  // sub_layer_level_idc
        }
    }
}

// video_parameter_set_rbsp (7.3.2.1), up to vps_num_hrd_parameters.
bool HEVCHdrVPS::Parse(ByteView unit) {
    *this = HEVCHdrVPS();
    // The record itself receives the header fields. A unit of another type is refused here, which
    // lets a caller try Parse on unit after unit to find a VPS.
    const uint8_t* const payload = ParseNalHeader(*this, unit);
    if (payload == nullptr || nal_unit_type != kNalVps) {
        return false;
    }
    BitstreamReader reader = PayloadReader(unit, payload);
    vps_video_parameter_set_id = reader.GetBits<uint8_t>(4);
    // The six bits are vps_max_layers_minus1, so a stream that declares more than one layer is
    // refused.
    if (reader.GetBits(2) != kVpsBaseLayerFlags || reader.GetBits(6) != 0) {
        return false;
    }
    const uint32_t vps_max_sub_layers_minus1 = reader.GetBits(3);
    vps_temporal_id_nesting_flag = reader.GetBit();
    // The sub-layer count is bounded before it indexes the arrays below. The 16 bits have a fixed
    // value in the standard, which helps to turn away data that merely resembles a VPS.
    if (vps_max_sub_layers_minus1 >= kMaxSubLayers || reader.GetBits(16) != kVpsReserved16Bits) {
        return false;
    }
    max_sub_layers = static_cast<uint8_t>(vps_max_sub_layers_minus1 + 1);
    profile_tier_level.Parse(reader, max_sub_layers);

    vps_sub_layer_ordering_info_present_flag = reader.GetBit();
    // Without the flag one entry is coded, for the highest sub-layer: with
    // vps_max_sub_layers_minus1 at 2, the loop runs for i = 2 alone. The lower entries then keep
    // their reset values; the SPS parser fills its own in.
    for (uint32_t i = vps_sub_layer_ordering_info_present_flag ? 0 : vps_max_sub_layers_minus1;
         i <= vps_max_sub_layers_minus1; ++i) {
        vps_max_dec_pic_buffering_minus1[i] = reader.GetUE();
        vps_max_num_reorder_pics[i] = reader.GetUE();
        vps_max_latency_increase_plus1[i] = reader.GetUE();
    }

    vps_max_layer_id = reader.GetBits<uint8_t>(6);
    const uint32_t vps_num_layer_sets_minus1 = reader.GetUE();
    // These limits also keep the product below small: at most 1023 * 63 flags.
    if (vps_max_layer_id > kMaxLayerId || vps_num_layer_sets_minus1 >= kMaxLayerSets) {
        return false;
    }
    num_layer_sets = vps_num_layer_sets_minus1 + 1;
    // layer_id_included_flag: skipped, and only when the unit holds them.
    const int64_t included_flags = int64_t{vps_num_layer_sets_minus1} * (vps_max_layer_id + 1);
    // Set 0 has no coded flags, so 3 further sets with a highest layer id of 0 take 3 * 1 bits.
    // Testing against the bits left rejects an impossible count before the skip.
    if (included_flags > reader.GetBitsLeft()) {
        return false;
    }
    reader.SkipBits(static_cast<uint64_t>(included_flags));

    vps_timing_info_present_flag = reader.GetBit();
    if (vps_timing_info_present_flag) {
        vps_num_units_in_tick = reader.GetBits(32);
        vps_time_scale = reader.GetBits(32);
        vps_poc_proportional_to_timing_flag = reader.GetBit();
        if (vps_poc_proportional_to_timing_flag) {
            vps_num_ticks_poc_diff_one_minus1 = reader.GetUE();
        }
        // The HRD count is coded only inside the timing block. It may not exceed the number of
        // layer sets, and the HRD structures after it are left unread.
        vps_num_hrd_parameters = reader.GetUE();
        if (vps_num_hrd_parameters > num_layer_sets) {
            return false;
        }
    }
    // The reads above are not checked one by one; this test rejects a truncated unit before it is
    // marked valid.
    if (reader.IsPastEnd()) {
        return false;
    }
    valid = true;
    return true;
}

// seq_parameter_set_rbsp (7.3.2.2.1), up to the VUI.
bool HEVCHdrSPS::Parse(ByteView unit) {
    *this = HEVCHdrSPS();
    const uint8_t* const payload = ParseNalHeader(*this, unit);
    if (payload == nullptr || nal_unit_type != kNalSps) {
        return false;
    }
    BitstreamReader reader = PayloadReader(unit, payload);
    sps_video_parameter_set_id = reader.GetBits<uint8_t>(4);
    const uint32_t sps_max_sub_layers_minus1 = reader.GetBits(3);
    sps_temporal_id_nesting_flag = reader.GetBit();
    // Must precede the profile parse and the ordering loop, which both index per-sub-layer arrays
    // with this count.
    if (sps_max_sub_layers_minus1 >= kMaxSubLayers) {
        return false;
    }
    max_sub_layers = static_cast<uint8_t>(sps_max_sub_layers_minus1 + 1);
    profile_tier_level.Parse(reader, max_sub_layers);

    sps_seq_parameter_set_id = reader.GetUE();
    chroma_format_idc = reader.GetUE();
    // Besides refusing bad ids, this keeps chroma_format_idc within kChromaSubsampling for the
    // window check further down.
    if (sps_seq_parameter_set_id > kMaxSpsId || chroma_format_idc > kMaxChromaFormatIdc) {
        return false;
    }
    // The flag is coded for 4:4:4 alone. When set, the three planes are coded like monochrome
    // pictures, so window offsets then count in single samples.
    if (chroma_format_idc == kChroma444) {
        separate_colour_plane_flag = reader.GetBit();
    }
    pic_width_in_luma_samples = reader.GetUE();
    pic_height_in_luma_samples = reader.GetUE();
    conformance_window_flag = reader.GetBit();
    if (conformance_window_flag) {
        conf_win_left_offset = reader.GetUE();
        conf_win_right_offset = reader.GetUE();
        conf_win_top_offset = reader.GetUE();
        conf_win_bottom_offset = reader.GetUE();
    }
    const uint32_t bit_depth_luma_minus8 = reader.GetUE();
    const uint32_t bit_depth_chroma_minus8 = reader.GetUE();
    const uint32_t log2_max_pic_order_cnt_lsb_minus4 = reader.GetUE();
    // The coded values are tested before 8 and 4 are added, so a huge Exp-Golomb value can neither
    // wrap nor be cut down to a plausible uint8_t.
    if (bit_depth_luma_minus8 > kMaxBitDepthMinus8 ||
        bit_depth_chroma_minus8 > kMaxBitDepthMinus8 ||
        log2_max_pic_order_cnt_lsb_minus4 > kMaxLog2MaxPicOrderCntLsbMinus4) {
        return false;
    }
    bit_depth_luma = static_cast<uint8_t>(bit_depth_luma_minus8 + 8);
    bit_depth_chroma = static_cast<uint8_t>(bit_depth_chroma_minus8 + 8);
    log2_max_pic_order_cnt_lsb = log2_max_pic_order_cnt_lsb_minus4 + 4;

    // Without ordering info only the highest sub-layer is coded; the others take its values.
    const bool sps_sub_layer_ordering_info_present_flag = reader.GetBit();
    for (uint32_t i = sps_sub_layer_ordering_info_present_flag ? 0 : sps_max_sub_layers_minus1;
         i <= sps_max_sub_layers_minus1; ++i) {
        sps_max_dec_pic_buffering_minus1[i] = reader.GetUE();
        sps_max_num_reorder_pics[i] = reader.GetUE();
        sps_max_latency_increase_plus1[i] = reader.GetUE();
        // The buffer bound matters later too: ParseShortTermRefPicSet takes it as its picture
        // limit. Pictures waiting for reordering occupy the buffer, so they cannot outnumber its
        // coded size.
        if (sps_max_dec_pic_buffering_minus1[i] >= kMaxDpbSize ||
            sps_max_num_reorder_pics[i] > sps_max_dec_pic_buffering_minus1[i]) {
            return false;
        }
    }
    if (!sps_sub_layer_ordering_info_present_flag) {
        // ParseShortTermRefPicSet reads the highest entry, which is already set; this copy serves
        // readers of the lower ones. With one sub-layer the loop does nothing.
        for (uint32_t i = 0; i < sps_max_sub_layers_minus1; ++i) {
            sps_max_dec_pic_buffering_minus1[i] =
                sps_max_dec_pic_buffering_minus1[sps_max_sub_layers_minus1];
            sps_max_num_reorder_pics[i] = sps_max_num_reorder_pics[sps_max_sub_layers_minus1];
            sps_max_latency_increase_plus1[i] =
                sps_max_latency_increase_plus1[sps_max_sub_layers_minus1];
        }
    }

    const uint32_t log2_min_luma_coding_block_size_minus3 = reader.GetUE();
    const uint32_t log2_diff_max_min_luma_coding_block_size = reader.GetUE();
    const uint32_t log2_min_luma_transform_block_size_minus2 = reader.GetUE();
    const uint32_t log2_diff_max_min_luma_transform_block_size = reader.GetUE();
    const uint32_t max_transform_hierarchy_depth_inter = reader.GetUE();
    const uint32_t max_transform_hierarchy_depth_intra = reader.GetUE();
    // 7.4.3.2.1: 8 <= MinCbSizeY <= CtbSizeY, 16 <= CtbSizeY <= 64, 4 <= MinTbSizeY < MinCbSizeY,
    // MaxTbSizeY <= Min(CtbSizeY, 32), and hierarchy depths up to CtbLog2SizeY - MinTbLog2SizeY.
    if (log2_min_luma_coding_block_size_minus3 > kMaxCtbLog2 - kMinCbLog2 ||
        log2_diff_max_min_luma_coding_block_size > kMaxCtbLog2 - kMinCbLog2 ||
        log2_min_luma_transform_block_size_minus2 > kMaxTbLog2 - kMinTbLog2 ||
        log2_diff_max_min_luma_transform_block_size > kMaxTbLog2 - kMinTbLog2) {
        return false;
    }
    // The terms are at most 3 each by now, so the sums cannot wrap. Coded values 0, 3, 0, 3 give a
    // smallest coding block of 2^3, a coding tree block of 2^6 and transforms from 2^2 to 2^5;
    // max_cu_depth below becomes 3 + 3 - 2 = 4.
    MinCbLog2SizeY = log2_min_luma_coding_block_size_minus3 + kMinCbLog2;
    CtbLog2SizeY = MinCbLog2SizeY + log2_diff_max_min_luma_coding_block_size;
    log2_min_transform_size = log2_min_luma_transform_block_size_minus2 + kMinTbLog2;
    log2_max_transform_size = log2_min_transform_size + log2_diff_max_min_luma_transform_block_size;
    // The order of the tests matters: once the smallest transform is known to be below the
    // smallest coding block, and so below the tree block, the subtractions for the hierarchy
    // depths cannot go negative. For 64x64 tree blocks and 4x4 transforms the depth limit is 6 - 2
    // = 4.
    if (CtbLog2SizeY < kMinCtbLog2 || CtbLog2SizeY > kMaxCtbLog2 ||
        log2_min_transform_size >= MinCbLog2SizeY ||
        log2_max_transform_size > std::min(CtbLog2SizeY, kMaxTbLog2) ||
        max_transform_hierarchy_depth_inter > CtbLog2SizeY - log2_min_transform_size ||
        max_transform_hierarchy_depth_intra > CtbLog2SizeY - log2_min_transform_size) {
        return false;
    }
    max_cu_width = 1u << CtbLog2SizeY;
    max_cu_height = 1u << CtbLog2SizeY;
    max_transform_hierarchy_depth_inter_plus1 = max_transform_hierarchy_depth_inter + 1;
    max_transform_hierarchy_depth_intra_plus1 = max_transform_hierarchy_depth_intra + 1;
    // The coding-tree depth, and beneath it the splits from the smallest coding block down to
    // the smallest transform block.
    max_cu_depth =
        log2_diff_max_min_luma_coding_block_size + MinCbLog2SizeY - log2_min_transform_size;

    if (pic_width_in_luma_samples < kMinPicSide || pic_width_in_luma_samples > kMaxPicSide ||
        pic_height_in_luma_samples < kMinPicSide || pic_height_in_luma_samples > kMaxPicSide) {
        return false;
    }
    // The window must leave a picture (7.4.3.2.1).
    const ChromaSubsampling sub = separate_colour_plane_flag
                                      ? ChromaSubsampling{1, 1}
                                      : kChromaSubsampling[chroma_format_idc];
    // The offsets are unchecked 32-bit values, so the sums and products are made in 64 bits. For
    // 4:2:0 at 1920x1088 with a bottom offset of 4, 2 * (0 + 4) = 8 is below 1088 and passes; a
    // window that would cut the whole side fails. GetDisplayRect relies on this.
    if (uint64_t{sub.width} * (uint64_t{conf_win_left_offset} + conf_win_right_offset) >=
            pic_width_in_luma_samples ||
        uint64_t{sub.height} * (uint64_t{conf_win_top_offset} + conf_win_bottom_offset) >=
            pic_height_in_luma_samples) {
        return false;
    }

    scaling_list_enabled_flag = reader.GetBit();
    if (scaling_list_enabled_flag) {
        sps_scaling_list_data_present_flag = reader.GetBit();
        // The list data is coded only when its own flag is set; scaling enabled without it means
        // the standard's default lists.
        if (sps_scaling_list_data_present_flag && !ParseScalingListData(reader)) {
            return false;
        }
    }
    reader.SkipBits(2);  // amp_enabled_flag, sample_adaptive_offset_enabled_flag
    const bool pcm_enabled_flag = reader.GetBit();
    if (pcm_enabled_flag) {
        // Two 4-bit fields. The sizes after them are read for position and their values dropped.
        reader.SkipBits(8);  // pcm_sample_bit_depth_luma_minus1, pcm_sample_bit_depth_chroma_minus1
        reader.GetUE();      // log2_min_pcm_luma_coding_block_size_minus3
        reader.GetUE();      // log2_diff_max_min_pcm_luma_coding_block_size
        reader.SkipBits(1);  // pcm_loop_filter_disabled_flag
    }

    num_short_term_ref_pic_sets = reader.GetUE();
    // Must come before the loop, since the set number indexes NumDeltaPocs.
    if (num_short_term_ref_pic_sets > kMaxShortTermRefPicSets) {
        return false;
    }
    // Carries the picture count of each set to the next one, which may be coded as a difference
    // from it.
    std::array<uint32_t, kMaxShortTermRefPicSets> NumDeltaPocs{};
    for (uint32_t i = 0; i < num_short_term_ref_pic_sets; ++i) {
        if (!ParseShortTermRefPicSet(reader, i, NumDeltaPocs)) {
            return false;
        }
    }
    const bool long_term_ref_pics_present_flag = reader.GetBit();
    if (long_term_ref_pics_present_flag) {
        const uint32_t num_long_term_ref_pics_sps = reader.GetUE();
        if (num_long_term_ref_pics_sps > kMaxLongTermRefPicsSps) {
            return false;
        }
        // lt_ref_pic_poc_lsb_sps and used_by_curr_pic_lt_sps_flag
        reader.SkipBits(uint64_t{num_long_term_ref_pics_sps} * (log2_max_pic_order_cnt_lsb + 1));
    }
    reader.SkipBits(2);  // sps_temporal_mvp_enabled_flag, strong_intra_smoothing_enabled_flag
    vui_parameters_present_flag = reader.GetBit();
    // ParseVUI does not itself report a unit that ends early outside the HRD, so the end test
    // below has to stay after it.
    if (vui_parameters_present_flag && !ParseVUI(reader)) {
        return false;
    }
    // A unit that ends before the fields above were all read is truncated.
    if (reader.IsPastEnd()) {
        return false;
    }
    valid = true;
    return true;
}

// scaling_list_data (7.3.4), skipped; the values are checked against the ranges of 7.4.5.
bool HEVCHdrSPS::ParseScalingListData(BitstreamReader& reader) {
    // Nothing is stored, but the lists must be walked because their length depends on their
    // contents.
    for (uint32_t sizeId = 0; sizeId < kScalingSizeIds; ++sizeId) {
        const uint32_t step = sizeId == kLargestSizeId ? kLargestSizeIdMatrixStep : 1;
        for (uint32_t matrixId = 0; matrixId < kScalingMatrixIds; matrixId += step) {
            const bool scaling_list_pred_mode_flag = reader.GetBit();
            if (!scaling_list_pred_mode_flag) {
                // The delta counts back over the matrices coded for this size, so it may not reach
                // before the first. For the largest size matrix 3 is the second one, and 3 / 3 = 1
                // is its limit; for matrix 0 only delta 0 is allowed.
                if (reader.GetUE() > matrixId / step) {  // scaling_list_pred_matrix_id_delta
                    return false;
                }
                continue;
            }
            // The shift gives 16, 64, 256 and 1024 for the four sizes, and the cap turns the last
            // two into 64: larger matrices are coded as 8x8 and upsampled.
            const uint32_t coefNum = std::min(kMaxScalingCoefficients, 1u << (4 + (sizeId << 1)));
            // Only 16x16 and 32x32 lists carry a separate DC value, which replaces the upsampled
            // one.
            if (sizeId > 1) {
                const int32_t scaling_list_dc_coef_minus8 = reader.GetSE();
                if (scaling_list_dc_coef_minus8 < kMinScalingDcCoefMinus8 ||
                    scaling_list_dc_coef_minus8 > kMaxScalingDcCoefMinus8) {
                    return false;
                }
            }
            for (uint32_t i = 0; i < coefNum; ++i) {
                const int32_t scaling_list_delta_coef = reader.GetSE();
                if (scaling_list_delta_coef < kMinScalingDeltaCoef ||
                    scaling_list_delta_coef > kMaxScalingDeltaCoef) {
                    return false;
                }
            }
        }
    }
    return true;
}

// st_ref_pic_set (7.3.7) as the SPS carries it, keeping only NumDeltaPocs. Each set may hold no
// more pictures than the decoded picture buffer of the highest sub-layer (7.4.8).
bool HEVCHdrSPS::ParseShortTermRefPicSet(
    BitstreamReader& reader, uint32_t stRpsIdx,
    std::array<uint32_t, kMaxShortTermRefPicSets>& NumDeltaPocs) {
    // Needs max_sub_layers and the ordering info, both set earlier in Parse. Bounding the counts
    // by it also bounds the loops here and in the next predicted set.
    const uint32_t max_pictures = sps_max_dec_pic_buffering_minus1[max_sub_layers - 1u];
    // Set 0 has no earlier set to be predicted from, so its flag is not coded, and the short
    // circuit keeps the reader from taking a bit for it.
    const bool inter_ref_pic_set_prediction_flag = stRpsIdx != 0 && reader.GetBit();
    if (inter_ref_pic_set_prediction_flag) {
        reader.SkipBits(1);                    // delta_rps_sign
        if (reader.GetUE() >= kMaxDeltaPoc) {  // abs_delta_rps_minus1
            return false;
        }
        // Within an SPS the reference is the set just before this one; a distance to an older set
        // is coded only in slice headers.
        const uint32_t RefRpsIdx = stRpsIdx - 1;
        uint32_t count = 0;
        // The bound is inclusive because the reference set's own picture gets an entry after its
        // NumDeltaPocs pictures. If that set held 2, three entries follow: bits 1, 01 and 00 keep
        // the first two and drop the third, giving a count of 2.
        for (uint32_t j = 0; j <= NumDeltaPocs[RefRpsIdx]; ++j) {
            const bool used_by_curr_pic_flag = reader.GetBit();
            // The second bit is coded only when the first is 0; when it is absent the picture
            // counts as kept, which the || below accounts for.
            const bool use_delta_flag = !used_by_curr_pic_flag && reader.GetBit();
            count += used_by_curr_pic_flag || use_delta_flag ? 1 : 0;
        }
        if (count > max_pictures) {
            return false;
        }
        NumDeltaPocs[stRpsIdx] = count;
        return true;
    }
    const uint32_t num_negative_pics = reader.GetUE();
    if (num_negative_pics > max_pictures) {
        return false;
    }
    const uint32_t num_positive_pics = reader.GetUE();
    // Comparing with the room left avoids adding two unchecked values. With a limit of 4 and 3
    // negative pictures, at most 1 positive one passes.
    if (num_positive_pics > max_pictures - num_negative_pics) {
        return false;
    }
    // Negative and positive entries have the same layout, one Exp-Golomb value and one flag, so a
    // single loop reads both groups.
    for (uint32_t i = 0; i < num_negative_pics + num_positive_pics; ++i) {
        if (reader.GetUE() >= kMaxDeltaPoc) {  // delta_poc_s0_minus1 or delta_poc_s1_minus1
            return false;
        }
        reader.SkipBits(1);  // used_by_curr_pic_s0_flag or used_by_curr_pic_s1_flag
    }
    NumDeltaPocs[stRpsIdx] = num_negative_pics + num_positive_pics;
    return true;
}

// vui_parameters (E.2.1), up to the HRD; bitstream_restriction_flag and on are not read.
bool HEVCHdrSPS::ParseVUI(BitstreamReader& reader) {
    aspect_ratio_info_present_flag = reader.GetBit();
    if (aspect_ratio_info_present_flag) {
        aspect_ratio_idc = reader.GetBits<uint8_t>(8);
        // 255 says that the sample aspect ratio is written out as width and height; other values
        // are an index into the standard's table and leave both at their reset values.
        if (aspect_ratio_idc == kExtendedSar) {
            sar_width = reader.GetBits<uint16_t>(16);
            sar_height = reader.GetBits<uint16_t>(16);
        }
    }
    overscan_info_present_flag = reader.GetBit();
    if (overscan_info_present_flag) {
        overscan_appropriate_flag = reader.GetBit();
    }
    video_signal_type_present_flag = reader.GetBit();
    if (video_signal_type_present_flag) {
        video_format = reader.GetBits<uint8_t>(3);
        video_full_range_flag = reader.GetBit();
        // Nested in the signal type block: without video_signal_type_present_flag there is no
        // colour description either.
        colour_description_present_flag = reader.GetBit();
        if (colour_description_present_flag) {
            colour_primaries = reader.GetBits<uint8_t>(8);
            transfer_characteristics = reader.GetBits<uint8_t>(8);
            matrix_coeffs = reader.GetBits<uint8_t>(8);
        }
    }
    chroma_loc_info_present_flag = reader.GetBit();
    if (chroma_loc_info_present_flag) {
        chroma_sample_loc_type_top_field = reader.GetUE();
        chroma_sample_loc_type_bottom_field = reader.GetUE();
    }
    neutral_chroma_indication_flag = reader.GetBit();
    field_seq_flag = reader.GetBit();
    frame_field_info_present_flag = reader.GetBit();
    default_display_window_flag = reader.GetBit();
    if (default_display_window_flag) {
        // Kept in the record, but GetDisplayRect does not apply this window; it crops by the
        // conformance window alone.
        def_disp_win_left_offset = reader.GetUE();
        def_disp_win_right_offset = reader.GetUE();
        def_disp_win_top_offset = reader.GetUE();
        def_disp_win_bottom_offset = reader.GetUE();
    }
    vui_timing_info_present_flag = reader.GetBit();
    if (vui_timing_info_present_flag) {
        vui_num_units_in_tick = reader.GetBits(32);
        vui_time_scale = reader.GetBits(32);
        vui_poc_proportional_to_timing_flag = reader.GetBit();
        if (vui_poc_proportional_to_timing_flag) {
            vui_num_ticks_poc_diff_one_minus1 = reader.GetUE();
        }
        // The HRD flag is coded only within the timing block, so a VUI without timing has no HRD.
        vui_hrd_parameters_present_flag = reader.GetBit();
        if (vui_hrd_parameters_present_flag && !ParseHRD(reader)) {
            return false;
        }
    }
    return true;
}

// hrd_parameters (E.2.2) with commonInfPresentFlag 1, for every sub-layer of the SPS.
bool HEVCHdrSPS::ParseHRD(BitstreamReader& reader) {
    nal_hrd_parameters_present_flag = reader.GetBit();
    vcl_hrd_parameters_present_flag = reader.GetBit();
    // The lengths and scales are shared by the NAL and VCL parameters, so they are coded once if
    // either is present. The per-sub-layer part below follows in both cases.
    if (nal_hrd_parameters_present_flag || vcl_hrd_parameters_present_flag) {
        sub_pic_hrd_params_present_flag = reader.GetBit();
        if (sub_pic_hrd_params_present_flag) {
            tick_divisor_minus2 = reader.GetBits<uint8_t>(8);
            du_cpb_removal_delay_increment_length_minus1 = reader.GetBits<uint8_t>(5);
            sub_pic_cpb_params_in_pic_timing_sei_flag = reader.GetBit();
            dpb_output_delay_du_length_minus1 = reader.GetBits<uint8_t>(5);
        }
        bit_rate_scale = reader.GetBits<uint8_t>(4);
        cpb_size_scale = reader.GetBits<uint8_t>(4);
        // This scale depends on the same flag as the block above but is coded after the two
        // general scales, so the blocks cannot be merged.
        if (sub_pic_hrd_params_present_flag) {
            cpb_size_du_scale = reader.GetBits<uint8_t>(4);
        }
        initial_cpb_removal_delay_length_minus1 = reader.GetBits<uint8_t>(5);
        au_cpb_removal_delay_length_minus1 = reader.GetBits<uint8_t>(5);
        dpb_output_delay_length_minus1 = reader.GetBits<uint8_t>(5);
    }
    for (uint32_t i = 0; i < max_sub_layers; ++i) {
        fixed_pic_rate_general_flag[i] = reader.GetBit();
        // A rate fixed in general is also fixed within the sequence, so the second flag is then
        // implied and takes no bit.
        fixed_pic_rate_within_cvs_flag[i] = fixed_pic_rate_general_flag[i] ? 1 : reader.GetBit();
        if (fixed_pic_rate_within_cvs_flag[i]) {
            const uint32_t duration = reader.GetUE();
            if (duration > kMaxElementalDurationMinus1) {
                return false;
            }
            elemental_duration_in_tc_minus1[i] = static_cast<uint16_t>(duration);
        } else {
            // low_delay_hrd_flag is coded only when the rate is not fixed. A fixed-rate sub-layer
            // keeps the reset value, which decides whether a CPB count follows.
            low_delay_hrd_flag[i] = reader.GetBit();
        }
        if (!low_delay_hrd_flag[i]) {
            const uint32_t count_minus1 = reader.GetUE();
            // Tested before the value is narrowed to uint8_t, and it limits the loop in
            // ParseSubLayerHRD.
            if (count_minus1 >= kMaxCpbCount) {
                return false;
            }
            cpb_cnt_minus1[i] = static_cast<uint8_t>(count_minus1);
        }
        const uint32_t CpbCnt = cpb_cnt_minus1[i] + 1u;
        // The NAL entries come before the VCL entries, with the same count for both. The
        // left-to-right evaluation of the || is what reads them in that order.
        if ((nal_hrd_parameters_present_flag &&
             !ParseSubLayerHRD(reader, CpbCnt, sub_pic_hrd_params_present_flag)) ||
            (vcl_hrd_parameters_present_flag &&
             !ParseSubLayerHRD(reader, CpbCnt, sub_pic_hrd_params_present_flag))) {
            return false;
        }
    }
    return true;
}

// sub_layer_hrd_parameters (E.2.3), skipped. False when the unit ends within it.
bool HEVCHdrSPS::ParseSubLayerHRD(BitstreamReader& reader, uint32_t CpbCnt,
                                  bool sub_pic_hrd_params_present) {
    for (uint32_t i = 0; i < CpbCnt; ++i) {
        reader.GetUE();  // bit_rate_value_minus1
        reader.GetUE();  // cpb_size_value_minus1
        if (sub_pic_hrd_params_present) {
            reader.GetUE();  // cpb_size_du_value_minus1
            reader.GetUE();  // bit_rate_du_value_minus1
        }
        reader.SkipBits(1);  // cbr_flag
    }
    // Checked per call, so a truncated unit stops ParseHRD at this sub-layer instead of running
    // through the rest.
    return !reader.IsPastEnd();
}

// The zero tests must stay ahead of the division. The doubling is done in 64 bits and the quotient
// rounds down: 106 units at a scale of 1 give 212 and pass, while 107 give 214 and are refused.
bool HEVCHdrSPS::HasTimingInfo() const {
    return valid && vui_parameters_present_flag && vui_timing_info_present_flag &&
           vui_time_scale != 0 && vui_num_units_in_tick != 0 &&
           2 * uint64_t{vui_num_units_in_tick} / vui_time_scale < kMaxTickQuotient;
}

// One tick is one picture in HEVC (E.3.1).
REFERENCE_TIME HEVCHdrSPS::GetFrameDuration() const {
    if (!HasTimingInfo()) {
        return kDefaultFrameDuration;
    }
    // The 64-bit product has room for the largest tick count, and the result is rounded down: 1001
    // units at a scale of 24000 give 417083, about 23.976 pictures a second. HasTimingInfo has
    // already ruled out a zero scale.
    return static_cast<REFERENCE_TIME>(uint64_t{vui_num_units_in_tick} * kUnitsPerSecond /
                                       vui_time_scale);
}

// Gives the cropped size with its origin at 0,0: the offsets of both sides come off the right and
// bottom edges. A 1920x1088 picture in 4:2:0 with a bottom offset of 4 becomes 1920x1080.
HEVCRect HEVCHdrSPS::GetDisplayRect() const {
    HEVCRect rect{0, 0, static_cast<int32_t>(pic_width_in_luma_samples),
                  static_cast<int32_t>(pic_height_in_luma_samples)};
    // The format test keeps the table index in range for a record that did not come from a
    // successful Parse.
    if (conformance_window_flag && chroma_format_idc <= kMaxChromaFormatIdc) {
        const ChromaSubsampling sub = separate_colour_plane_flag
                                          ? ChromaSubsampling{1, 1}
                                          : kChromaSubsampling[chroma_format_idc];
        // After a successful Parse the amount cut is smaller than the side, so this 32-bit
        // arithmetic does not wrap and the rectangle is not empty.
        rect.right -=
            static_cast<int32_t>(sub.width * (conf_win_left_offset + conf_win_right_offset));
        rect.bottom -=
            static_cast<int32_t>(sub.height * (conf_win_top_offset + conf_win_bottom_offset));
    }
    return rect;
}

// pic_parameter_set_rbsp (7.3.2.3.1), up to cabac_init_present_flag.
bool HEVCHdrPPS::Parse(ByteView unit) {
    *this = HEVCHdrPPS();
    const uint8_t* const payload = ParseNalHeader(*this, unit);
    if (payload == nullptr || nal_unit_type != kNalPps) {
        return false;
    }
    BitstreamReader reader = PayloadReader(unit, payload);
    pps_pic_parameter_set_id = reader.GetUE();
    pps_seq_parameter_set_id = reader.GetUE();
    // The SPS id is checked for range only; whether that SPS exists, or is the one the caller
    // holds, is not looked at here.
    if (pps_pic_parameter_set_id > kMaxPpsId || pps_seq_parameter_set_id > kMaxSpsId) {
        return false;
    }
    dependent_slice_segments_enabled_flag = reader.GetBit();
    output_flag_present_flag = reader.GetBit();
    // Tells how many extra bits a slice header carries before its slice type, so slice headers
    // cannot be read correctly without the PPS they name.
    num_extra_slice_header_bits = reader.GetBits<uint8_t>(3);
    sign_data_hiding_enabled_flag = reader.GetBit();
    cabac_init_present_flag = reader.GetBit();
    // The fields after this point are left unread, so the test shows that the unit holds the
    // fields above, not that the whole PPS is intact.
    if (reader.IsPastEnd()) {
        return false;
    }
    valid = true;
    return true;
}

}  // namespace VQS_HEVC
