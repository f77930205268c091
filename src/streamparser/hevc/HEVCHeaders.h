// The NAL unit header and the video, sequence and picture parameter sets of ITU-T H.265, parsed
// into plain records that the consumer keeps by id and the MP4 writer reads for its track.
#pragma once

#include <array>

#include "platform/Bytes.h"
#include "platform/ReferenceTime.h"
#include "streamparser/BaseHeader.h"
#include "streamparser/BitstreamReader.h"

namespace VQS_HEVC {

// nal_unit_type values (ITU-T H.265 Table 7-1) that this library tells apart.
enum NalUnitType : uint8_t {
    kNalIdrWRadl = 19,
    kNalIdrNLp = 20,
    kNalCra = 21,
    kNalVps = 32,
    kNalSps = 33,
    kNalPps = 34,
    kNalAccessUnitDelimiter = 35,
    kNalEndOfSequence = 36,
    kNalFiller = 38,
    kNalPrefixSei = 39,
    kNalSuffixSei = 40,
};

// Limits of ITU-T H.265 clause 7.4.3 that bound tables, loops and bit widths.
inline constexpr uint32_t kMaxSubLayers = 7;  // sps_max_sub_layers_minus1 <= 6
inline constexpr uint32_t kMaxVpsId = 15;
inline constexpr uint32_t kMaxSpsId = 15;
inline constexpr uint32_t kMaxPpsId = 63;
inline constexpr uint32_t kMaxShortTermRefPicSets = 64;
inline constexpr uint32_t kMaxLongTermRefPicsSps = 32;
inline constexpr uint32_t kMaxDpbSize = 16;
inline constexpr uint32_t kMaxCpbCount = 32;
inline constexpr uint32_t kMaxLog2MaxPicOrderCntLsb = 16;
// The coded size accepted for a picture, in luma samples per side.
inline constexpr uint32_t kMinPicSide = 32;
inline constexpr uint32_t kMaxPicSide = 10000;

// The two-byte NAL unit header (7.3.1.2), the base of every HEVC header.
class HEVCNalUnit : public VQS::BaseHeaderSimple {
public:
    // Reads the start code and the NAL unit header into `header`. Returns the first byte after
    // the header, or null when the unit has no start code, is too short or has a bad header.
    static const uint8_t* ParseNalHeader(HEVCNalUnit& header, ByteView unit);

    uint32_t nal_unit_type = 0;
    uint8_t start_code_length = 0;  // 3 or 4; 0 when no start code was found
};

// 3 for 00 00 01, 4 for 00 00 00 01, else 0.
uint32_t GetStartCodeLength(ByteView unit);
// The VCL types that this library takes for slices: 0..9 and the IRAP types 16..21.
bool IsSliceNalType(uint32_t nal_unit_type);

// profile_tier_level (7.3.3) with profilePresentFlag 1.
struct HEVCProfileTierLevel {
    // Reads the general part, and skips the sub-layer parts.
    void Parse(VQS::BitstreamReader& reader, uint32_t max_sub_layers);

    uint8_t general_profile_space = 0;
    uint8_t general_tier_flag = 0;
    uint8_t general_profile_idc = 0;
    uint32_t general_profile_compatibility_flags = 0;  // flag 0 in the most significant bit
    uint8_t general_progressive_source_flag = 0;
    uint8_t general_interlaced_source_flag = 0;
    uint8_t general_non_packed_constraint_flag = 0;
    uint8_t general_frame_only_constraint_flag = 0;
    // The 48 bits from general_progressive_source_flag to general_inbld_flag or its reserved
    // bit, the first in bit 47: the general_constraint_indicator_flags of the hvcC record.
    uint64_t general_constraint_indicator_flags = 0;
    uint8_t general_level_idc = 0;
    std::array<uint8_t, kMaxSubLayers - 1> sub_layer_profile_present_flag{};
    std::array<uint8_t, kMaxSubLayers - 1> sub_layer_level_present_flag{};

    // The first eight of the 48 constraint bits.
    uint8_t FirstConstraintByte() const {
        return static_cast<uint8_t>(general_constraint_indicator_flags >> 40);
    }
};

// video_parameter_set_rbsp (7.3.2.1), up to vps_num_hrd_parameters.
class HEVCHdrVPS : public HEVCNalUnit {
public:
    bool Parse(ByteView unit);

    uint8_t vps_video_parameter_set_id = 0;
    uint8_t max_sub_layers = 0;  // vps_max_sub_layers_minus1 + 1
    uint8_t vps_temporal_id_nesting_flag = 0;
    HEVCProfileTierLevel profile_tier_level;
    uint8_t vps_sub_layer_ordering_info_present_flag = 0;
    std::array<uint32_t, kMaxSubLayers> vps_max_dec_pic_buffering_minus1{};
    std::array<uint32_t, kMaxSubLayers> vps_max_num_reorder_pics{};
    std::array<uint32_t, kMaxSubLayers> vps_max_latency_increase_plus1{};
    uint8_t vps_max_layer_id = 0;
    uint32_t num_layer_sets = 0;  // vps_num_layer_sets_minus1 + 1
    uint8_t vps_timing_info_present_flag = 0;
    uint32_t vps_num_units_in_tick = 0;
    uint32_t vps_time_scale = 0;
    uint8_t vps_poc_proportional_to_timing_flag = 0;
    uint32_t vps_num_ticks_poc_diff_one_minus1 = 0;
    uint32_t vps_num_hrd_parameters = 0;
};

// The cropped picture, in luma samples.
struct HEVCRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool operator==(const HEVCRect&) const = default;
};

// seq_parameter_set_rbsp (7.3.2.2) up to its VUI (E.2.1) and HRD (E.2.2).
class HEVCHdrSPS : public HEVCNalUnit {
public:
    bool Parse(ByteView unit);

    // 100-ns units: from the VUI timing when it is plausible, else 30 000/1 000 pictures a second.
    REFERENCE_TIME GetFrameDuration() const;
    bool HasTimingInfo() const;
    // The picture within the conformance window.
    HEVCRect GetDisplayRect() const;

    uint8_t sps_video_parameter_set_id = 0;
    uint8_t max_sub_layers = 0;  // sps_max_sub_layers_minus1 + 1
    HEVCProfileTierLevel profile_tier_level;
    uint32_t sps_seq_parameter_set_id = 0;
    uint32_t chroma_format_idc = 0;
    uint8_t sps_temporal_id_nesting_flag = 0;
    uint8_t separate_colour_plane_flag = 0;
    uint32_t pic_width_in_luma_samples = 0;
    uint32_t pic_height_in_luma_samples = 0;
    uint8_t conformance_window_flag = 0;
    uint32_t conf_win_left_offset = 0;
    uint32_t conf_win_right_offset = 0;
    uint32_t conf_win_top_offset = 0;
    uint32_t conf_win_bottom_offset = 0;
    uint8_t bit_depth_luma = 0;               // bit_depth_luma_minus8 + 8
    uint8_t bit_depth_chroma = 0;             // bit_depth_chroma_minus8 + 8
    uint32_t log2_max_pic_order_cnt_lsb = 0;  // log2_max_pic_order_cnt_lsb_minus4 + 4
    std::array<uint32_t, kMaxSubLayers> sps_max_dec_pic_buffering_minus1{};
    std::array<uint32_t, kMaxSubLayers> sps_max_num_reorder_pics{};
    std::array<uint32_t, kMaxSubLayers> sps_max_latency_increase_plus1{};
    uint32_t MinCbLog2SizeY = 0;
    uint32_t CtbLog2SizeY = 0;
    uint32_t max_cu_width = 0;  // both the CTB size, 1 << CtbLog2SizeY
    uint32_t max_cu_height = 0;
    uint32_t max_cu_depth = 0;
    uint32_t log2_min_transform_size = 0;
    uint32_t log2_max_transform_size = 0;
    uint32_t max_transform_hierarchy_depth_inter_plus1 = 0;
    uint32_t max_transform_hierarchy_depth_intra_plus1 = 0;
    uint8_t scaling_list_enabled_flag = 0;
    uint8_t sps_scaling_list_data_present_flag = 0;
    uint32_t num_short_term_ref_pic_sets = 0;
    uint8_t vui_parameters_present_flag = 0;

    uint8_t aspect_ratio_info_present_flag = 0;
    uint8_t aspect_ratio_idc = 0;
    uint16_t sar_width = 0;
    uint16_t sar_height = 0;
    uint8_t overscan_info_present_flag = 0;
    uint8_t overscan_appropriate_flag = 0;
    uint8_t video_signal_type_present_flag = 0;
    uint8_t video_format = 0;
    uint8_t video_full_range_flag = 0;
    uint8_t colour_description_present_flag = 0;
    uint8_t colour_primaries = 0;
    uint8_t transfer_characteristics = 0;
    uint8_t matrix_coeffs = 0;
    uint8_t chroma_loc_info_present_flag = 0;
    uint32_t chroma_sample_loc_type_top_field = 0;
    uint32_t chroma_sample_loc_type_bottom_field = 0;
    uint8_t neutral_chroma_indication_flag = 0;
    uint8_t field_seq_flag = 0;
    uint8_t frame_field_info_present_flag = 0;
    uint8_t default_display_window_flag = 0;
    uint32_t def_disp_win_left_offset = 0;
    uint32_t def_disp_win_right_offset = 0;
    uint32_t def_disp_win_top_offset = 0;
    uint32_t def_disp_win_bottom_offset = 0;
    uint8_t vui_timing_info_present_flag = 0;
    uint32_t vui_num_units_in_tick = 0;
    uint32_t vui_time_scale = 0;
    uint8_t vui_poc_proportional_to_timing_flag = 0;
    uint32_t vui_num_ticks_poc_diff_one_minus1 = 0;
    uint8_t vui_hrd_parameters_present_flag = 0;

    uint8_t nal_hrd_parameters_present_flag = 0;
    uint8_t vcl_hrd_parameters_present_flag = 0;
    uint8_t sub_pic_hrd_params_present_flag = 0;
    uint8_t tick_divisor_minus2 = 0;
    uint8_t du_cpb_removal_delay_increment_length_minus1 = 0;
    uint8_t sub_pic_cpb_params_in_pic_timing_sei_flag = 0;
    uint8_t dpb_output_delay_du_length_minus1 = 0;
    uint8_t bit_rate_scale = 0;
    uint8_t cpb_size_scale = 0;
    uint8_t cpb_size_du_scale = 0;
    uint8_t initial_cpb_removal_delay_length_minus1 = 0;
    uint8_t au_cpb_removal_delay_length_minus1 = 0;
    uint8_t dpb_output_delay_length_minus1 = 0;
    std::array<uint8_t, kMaxSubLayers> fixed_pic_rate_general_flag{};
    std::array<uint8_t, kMaxSubLayers> fixed_pic_rate_within_cvs_flag{};
    std::array<uint16_t, kMaxSubLayers> elemental_duration_in_tc_minus1{};  // 0..2047
    std::array<uint8_t, kMaxSubLayers> low_delay_hrd_flag{};
    std::array<uint8_t, kMaxSubLayers> cpb_cnt_minus1{};

private:
    bool ParseScalingListData(VQS::BitstreamReader& reader);
    bool ParseShortTermRefPicSet(VQS::BitstreamReader& reader, uint32_t stRpsIdx,
                                 std::array<uint32_t, kMaxShortTermRefPicSets>& NumDeltaPocs);
    bool ParseVUI(VQS::BitstreamReader& reader);
    bool ParseHRD(VQS::BitstreamReader& reader);
    static bool ParseSubLayerHRD(VQS::BitstreamReader& reader, uint32_t CpbCnt,
                                 bool sub_pic_hrd_params_present);
};

// pic_parameter_set_rbsp (7.3.2.3.1), its first seven fields: all that slice headers need.
class HEVCHdrPPS : public HEVCNalUnit {
public:
    bool Parse(ByteView unit);

    uint32_t pps_pic_parameter_set_id = 0;
    uint32_t pps_seq_parameter_set_id = 0;
    uint8_t dependent_slice_segments_enabled_flag = 0;
    uint8_t output_flag_present_flag = 0;
    uint8_t num_extra_slice_header_bits = 0;
    uint8_t sign_data_hiding_enabled_flag = 0;
    uint8_t cabac_init_present_flag = 0;
};

}  // namespace VQS_HEVC
