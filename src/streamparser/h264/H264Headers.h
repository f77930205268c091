// The NAL unit header, sequence parameter set and picture parameter set of ITU-T H.264, parsed
// into plain records that the consumer keeps by id and the engine copies into its access units.
#pragma once

#include <array>

#include "platform/Bytes.h"
#include "platform/ReferenceTime.h"
#include "streamparser/BaseHeader.h"
#include "streamparser/BitstreamReader.h"

namespace VQS_H264 {

// nal_unit_type values (ITU-T H.264 Table 7-1) that this library tells apart.
enum NalUnitType : uint8_t {
    kNalSlice = 1,
    kNalIdrSlice = 5,
    kNalSei = 6,
    kNalSps = 7,
    kNalPps = 8,
    kNalAccessUnitDelimiter = 9,
    kNalFiller = 12,
    kNalPrefix = 14,
    kNalSubsetSps = 15,
    kNalSliceExtension = 20,
};

// Limits of ITU-T H.264 clause 7.4.2 that bound tables and bit widths.
inline constexpr uint32_t kMaxSpsId = 31;
inline constexpr uint32_t kMaxPpsId = 255;
inline constexpr uint32_t kMaxLog2Minus4 = 12;  // log2_max_frame_num and log2_max_pic_order_cnt_lsb
inline constexpr uint32_t kMaxRefFramesInPicOrderCntCycle = 255;
inline constexpr uint32_t kMaxCpbCount = 32;
inline constexpr uint32_t kMaxRefIdxActive = 32;

// The NAL unit header (7.3.1), the base of every H.264 header.
class H264HdrNU : public VQS::BaseHeaderSimple {
public:
    // A unit given with its start code: the header byte alone is read.
    virtual bool Parse(ByteView unit);

    // Reads the start code and the header byte, neither checking them further nor setting valid.
    // False without a start code and header byte, or when `expected_type` (unless 0) differs.
    bool ParseNalHeader(ByteView unit, uint32_t expected_type);
    bool ForbiddenBitSet() const { return forbidden_zero_bit != 0; }
    // The bytes after the header byte of a unit that ParseNalHeader accepted.
    ByteView Payload(ByteView unit) const { return unit.subspan(start_code_length + 1u); }

    uint8_t start_code_length = 0;  // 3 or 4; 0 for a unit given without start code
    uint8_t nal_ref_idc = 0;
    uint8_t nal_unit_type = 0;
    uint8_t forbidden_zero_bit = 0;

protected:
    // A unit given without start code: the first byte is the header byte. False when empty.
    bool ReadHeaderByte(ByteView nal);
};

// hrd_parameters (E.1.2).
struct H264HrdParameters {
    // False, with the record partly written, when the data run out or cpb_cnt_minus1 > 31.
    bool Parse(VQS::BitstreamReader& reader);

    uint32_t cpb_cnt_minus1 = 0;
    uint32_t bit_rate_scale = 0;
    uint32_t cpb_size_scale = 0;
    std::array<uint32_t, kMaxCpbCount> bit_rate_value_minus1{};
    std::array<uint32_t, kMaxCpbCount> cpb_size_value_minus1{};
    std::array<uint8_t, kMaxCpbCount> cbr_flag{};
    uint32_t initial_cpb_removal_delay_length_minus1 = 0;
    uint32_t cpb_removal_delay_length_minus1 = 0;
    uint32_t dpb_output_delay_length_minus1 = 0;
    uint32_t time_offset_length = 0;
};

// The cropped picture, in luma samples.
struct H264Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool operator==(const H264Rect&) const = default;
};

// The outcome of one scaling list (7.3.2.1.1.1).
enum ScalingListOutcome : uint8_t {
    kScalingListExplicit = 0,
    kScalingListDefault = 1,  // useDefaultScalingMatrixFlag
    kScalingListTruncated = 0xFF,
};

// seq_parameter_set_rbsp (7.3.2.1.1) with its VUI (E.1.1).
class H264HdrSeqParSet : public H264HdrNU {
public:
    bool Parse(ByteView unit) override;
    // A unit without start code, as avcC records and length-prefixed streams hold it.
    bool ParseNalUnit(ByteView nal);
    // seq_parameter_set_data after the header byte; the subset SPS shares it.
    bool ParseBody(VQS::BitstreamReader& reader);

    // 100-ns units: from the VUI timing when it is plausible, else from the frame height.
    REFERENCE_TIME GetFrameDuration() const;
    bool HasTimingInfo() const;
    H264Rect GetDisplayRect() const;
    // The width scaled by the sample aspect ratio.
    int32_t ApplySampleAspectRatio(int32_t width) const;
    uint32_t GetBitRate() const;
    // ChromaArrayType as the standard derives it (7.4.2.1.1), whichever profile the set has.
    uint32_t DerivedChromaArrayType() const;

    uint8_t profile_idc = 0;
    uint8_t constraint_byte = 0;
    uint8_t constraint_set0_flag = 0;
    uint8_t constraint_set1_flag = 0;
    uint8_t constraint_set2_flag = 0;
    uint8_t constraint_set3_flag = 0;
    uint8_t constraint_set4_flag = 0;
    uint8_t constraint_set5_flag = 0;
    uint8_t reserved_zero_2bits = 0;
    uint8_t level_idc = 0;
    uint32_t seq_parameter_set_id = 0;
    uint32_t log2_max_frame_num_minus4 = 0;
    uint8_t pic_order_cnt_type = 0;
    uint32_t log2_max_pic_order_cnt_lsb_minus4 = 0;
    uint8_t delta_pic_order_always_zero_flag = 0;
    int32_t offset_for_non_ref_pic = 0;
    int32_t offset_for_top_to_bottom_field = 0;
    uint32_t num_ref_frames_in_pic_order_cnt_cycle = 0;
    std::array<int32_t, kMaxRefFramesInPicOrderCntCycle> offset_for_ref_frame{};
    uint32_t max_num_ref_frames = 0;
    uint8_t gaps_in_frame_num_value_allowed_flag = 0;
    uint32_t pic_width_in_mbs_minus1 = 0;
    uint32_t pic_height_in_map_units_minus1 = 0;
    uint8_t frame_mbs_only_flag = 0;
    uint8_t mb_adaptive_frame_field_flag = 0;
    uint8_t direct_8x8_inference_flag = 0;
    uint8_t frame_cropping_flag = 0;
    uint32_t frame_crop_left_offset = 0;
    uint32_t frame_crop_right_offset = 0;
    uint32_t frame_crop_top_offset = 0;
    uint32_t frame_crop_bottom_offset = 0;
    uint8_t vui_parameters_present_flag = 0;
    uint32_t chroma_format_idc = 0;
    uint32_t bit_depth_luma_minus8 = 0;
    uint32_t bit_depth_chroma_minus8 = 0;
    uint8_t qpprime_y_zero_transform_bypass_flag = 0;
    uint8_t separate_colour_plane_flag = 0;
    uint8_t seq_scaling_matrix_present_flag = 0;
    std::array<uint8_t, 12> seq_scaling_list_present_flag{};
    // Indexed in raster order: entry 4 * x + y (8 * x + y) holds the coefficient at (x, y).
    std::array<std::array<uint16_t, 16>, 6> scaling_list_4x4{};
    std::array<std::array<uint16_t, 64>, 6> scaling_list_8x8{};
    std::array<uint8_t, 12> scaling_list_outcome{};

    uint8_t aspect_ratio_info_present_flag = 0;
    uint32_t aspect_ratio_idc = 0;
    uint32_t sar_width = 0;
    uint32_t sar_height = 0;
    uint8_t overscan_info_present_flag = 0;
    uint8_t overscan_appropriate_flag = 0;
    uint8_t video_signal_type_present_flag = 0;
    uint32_t video_format = 0;
    uint8_t video_full_range_flag = 0;
    uint8_t colour_description_present_flag = 0;
    uint32_t colour_primaries = 0;
    uint32_t transfer_characteristics = 0;
    uint32_t matrix_coefficients = 0;
    uint8_t chroma_loc_info_present_flag = 0;
    uint32_t chroma_sample_loc_type_top_field = 0;
    uint32_t chroma_sample_loc_type_bottom_field = 0;
    uint8_t timing_info_present_flag = 0;
    uint32_t num_units_in_tick = 0;
    uint32_t time_scale = 0;
    uint8_t fixed_frame_rate_flag = 0;
    uint8_t nal_hrd_parameters_present_flag = 0;
    uint8_t vcl_hrd_parameters_present_flag = 0;
    uint8_t low_delay_hrd_flag = 0;
    uint8_t pic_struct_present_flag = 0;
    uint8_t bitstream_restriction_flag = 0;
    uint8_t motion_vectors_over_pic_boundaries_flag = 0;
    uint32_t max_bytes_per_pic_denom = 0;
    uint32_t max_bits_per_mb_denom = 0;
    uint32_t log2_max_mv_length_horizontal = 0;
    uint32_t log2_max_mv_length_vertical = 0;
    uint32_t max_num_reorder_frames = 0;
    uint32_t max_dec_frame_buffering = 0;
    H264HrdParameters nal_hrd;
    H264HrdParameters vcl_hrd;
    // Set only by the high profiles' branch; 0 otherwise. DerivedChromaArrayType always applies.
    uint8_t ChromaArrayType = 0;

    bool HasNalHrd() const {
        return vui_parameters_present_flag && nal_hrd_parameters_present_flag;
    }
    bool HasVclHrd() const {
        return vui_parameters_present_flag && vcl_hrd_parameters_present_flag;
    }
    uint32_t FrameHeight() const;

private:
    bool ParseScalingList(VQS::BitstreamReader& reader, uint32_t index);
    bool ParseVui(VQS::BitstreamReader& reader);
};

// pic_parameter_set_rbsp (7.3.2.2), up to redundant_pic_cnt_present_flag.
class H264HdrPictParSet : public H264HdrNU {
public:
    bool Parse(ByteView unit) override;
    bool ParseNalUnit(ByteView nal);

    uint32_t pic_parameter_set_id = 0;
    uint32_t seq_parameter_set_id = 0;
    uint8_t entropy_coding_mode_flag = 0;
    uint8_t bottom_field_pic_order_in_frame_present_flag = 0;
    int32_t num_slice_groups_minus1 = 0;
    uint8_t slice_group_map_type = 0;
    uint8_t slice_group_change_direction_flag = 0;
    uint32_t slice_group_change_rate_minus1 = 0;
    uint32_t pic_size_in_map_units_minus1 = 0;
    uint32_t num_ref_idx_l0_default_active_minus1 = 0;
    uint32_t num_ref_idx_l1_default_active_minus1 = 0;
    uint8_t weighted_pred_flag = 0;
    uint8_t weighted_bipred_idc = 0;
    int32_t pic_init_qp_minus26 = 0;
    int32_t pic_init_qs_minus26 = 0;
    int32_t chroma_qp_index_offset = 0;
    uint8_t deblocking_filter_control_present_flag = 0;
    uint8_t constrained_intra_pred_flag = 0;
    uint8_t redundant_pic_cnt_present_flag = 0;
    // Whether RBSP data (transform_8x8_mode_flag and on) follows redundant_pic_cnt_present_flag.
    uint8_t more_data_flag = 0;

private:
    bool ParseBody(VQS::BitstreamReader& reader);
    bool ParseSliceGroups(VQS::BitstreamReader& reader);
    static uint8_t MoreRbspData(VQS::BitstreamReader& reader);
};

// 1 for n below 3, else the least k with 2^k >= n: the width of slice_group_id.
uint32_t CeilLog2(uint32_t n);

}  // namespace VQS_H264
