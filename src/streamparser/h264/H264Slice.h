// The H.264 units that the engine groups into pictures: the slice header with a snapshot of its
// parameter sets for the picture tracker, SEI messages, the access unit delimiter and filler data.
#pragma once

#include "streamparser/h264/H264Headers.h"

namespace VQS_H264 {

// slice_header (7.3.3) up to num_ref_idx_active_override_flag, for nal_unit_type 1 and 5.
class H264HdrSlice : public H264HdrNU {
public:
    // A slice needs its parameter sets.
    bool Parse(ByteView) override { return false; }
    bool Parse(ByteView unit, const H264HdrSeqParSet* sps, const H264HdrPictParSet* pps);
    bool ParseNalUnit(ByteView nal, const H264HdrSeqParSet* sps, const H264HdrPictParSet* pps);
    // Reads first_mb_in_slice, slice_type and pic_parameter_set_id, to find the parameter sets.
    bool ParseSliceStart(ByteView unit);
    static bool IsSliceNal(ByteView unit);

    bool IsIDR() const { return nal_unit_type == kNalIdrSlice; }
    bool IsIntra() const { return IsIDR() || IsISlice(); }
    bool IsBSlice() const { return slice_type % 5 == 1; }
    bool IsISlice() const { return slice_type % 5 == 2 || slice_type % 5 == 4; }
    bool IsPSlice() const { return slice_type % 5 == 0 || slice_type % 5 == 3; }
    // A place where a user of the library may look at each slice; it does nothing here.
    void EmptyHook() const {}

    // The later parts of slice_header, from a reader placed at them (7.3.3.1 to 7.3.3.3).
    bool ParseRefPicListModification(VQS::BitstreamReader& reader);
    bool ParsePredWeightTable(VQS::BitstreamReader& reader, uint32_t chroma_array_type);
    bool ParseDecRefPicMarking(VQS::BitstreamReader& reader);

    uint32_t first_mb_in_slice = 0;
    uint8_t slice_type = 0;
    uint32_t pic_parameter_set_id = 0;
    uint8_t colour_plane_id = 0;
    uint32_t frame_num = 0;
    uint8_t field_pic_flag = 0;
    uint8_t bottom_field_flag = 0;
    uint32_t idr_pic_id = 0;
    uint32_t pic_order_cnt_lsb = 0;
    int32_t delta_pic_order_cnt_bottom = 0;
    std::array<int32_t, 2> delta_pic_order_cnt{};
    uint32_t redundant_pic_cnt = 0;
    uint8_t direct_spatial_mv_pred_flag = 0;
    uint8_t num_ref_idx_active_override_flag = 0;
    uint32_t num_ref_idx_l0_active_minus1 = 0;
    uint32_t num_ref_idx_l1_active_minus1 = 0;

    uint8_t ref_pic_list_modification_flag_l0 = 0;
    uint8_t modification_of_pic_nums_idc = 0;
    uint8_t abs_diff_pic_num_minus1 = 0;
    uint8_t long_term_pic_num = 0;
    uint8_t ref_pic_list_modification_flag_l1 = 0;
    uint8_t luma_log2_weight_denom = 0;
    uint8_t chroma_log2_weight_denom = 0;
    uint8_t no_output_of_prior_pics_flag = 0;
    uint8_t long_term_reference_flag = 0;
    uint8_t adaptive_ref_pic_marking_mode_flag = 0;

    // The active parameter sets as the picture tracker needs them.
    uint32_t log2_max_pic_order_cnt_lsb_minus4 = 0;
    uint32_t log2_max_frame_num_minus4 = 0;
    uint32_t pic_order_cnt_type = 0;
    uint32_t num_ref_frames_in_pic_order_cnt_cycle = 0;
    std::array<int32_t, kMaxRefFramesInPicOrderCntCycle> offset_for_ref_frame{};
    int32_t offset_for_non_ref_pic = 0;
    int32_t offset_for_top_to_bottom_field = 0;
    uint8_t gaps_in_frame_num_value_allowed_flag = 0;
    uint8_t bottom_field_pic_order_in_frame_present_flag = 0;  // set by the slice extension
    uint8_t delta_pic_order_always_zero_flag = 0;              // set by the slice extension
    uint32_t frame_duration = 0;                               // 100-ns units

    // The snapshot fields from the SPS.
    void TakeSnapshot(const H264HdrSeqParSet& sps);
    // first_mb_in_slice, slice_type and pic_parameter_set_id; false on an out-of-range value.
    bool ParseSliceStartFields(VQS::BitstreamReader& reader);
    // frame_num to the picture order count fields, shared with the slice extension.
    bool ParsePictureFields(VQS::BitstreamReader& reader, const H264HdrSeqParSet& sps,
                            const H264HdrPictParSet& pps, bool idr);

private:
    bool ParseNal(ByteView nal, const H264HdrSeqParSet* sps, const H264HdrPictParSet* pps);
    bool ParseBody(VQS::BitstreamReader& reader, const H264HdrSeqParSet& sps,
                   const H264HdrPictParSet& pps);
};

// clock_timestamp of pic_timing (D.1.3).
struct H264ClockTimestamp {
    uint8_t clock_timestamp_flag = 0;
    uint8_t ct_type = 0;
    uint8_t nuit_field_based_flag = 0;
    uint8_t counting_type = 0;
    uint8_t full_timestamp_flag = 0;
    uint8_t discontinuity_flag = 0;
    uint8_t cnt_dropped_flag = 0;
    uint8_t n_frames = 0;
    uint8_t seconds_flag = 0;
    uint8_t seconds_value = 0;
    uint8_t minutes_flag = 0;
    uint8_t minutes_value = 0;
    uint8_t hours_flag = 0;
    uint8_t hours_value = 0;
    uint32_t time_offset = 0;
};

struct H264PicTiming {
    uint8_t valid = 0;
    uint8_t pic_struct_present_flag = 0;
    uint32_t cpb_removal_delay = 0;
    uint32_t dpb_output_delay = 0;
    int32_t pic_struct = -1;  // -1 when not read
    int32_t NumClockTS = 0;
    float frames_factor = 0;  // the picture's duration in frames, from pic_struct
    std::array<H264ClockTimestamp, 3> clock_timestamps{};
};

struct H264BufferingPeriod {
    uint32_t valid = 0;
    uint32_t seq_parameter_set_id = 0;
    uint32_t nal_count = 0;
    std::array<uint32_t, kMaxCpbCount> nal_initial_cpb_removal_delay{};
    std::array<uint32_t, kMaxCpbCount> nal_initial_cpb_removal_delay_offset{};
    uint32_t vcl_count = 0;
    std::array<uint32_t, kMaxCpbCount> vcl_initial_cpb_removal_delay{};
    std::array<uint32_t, kMaxCpbCount> vcl_initial_cpb_removal_delay_offset{};
};

struct H264PanScanRect {
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;
};

struct H264PanScan {
    uint8_t valid = 0;
    uint32_t pan_scan_rect_id = 0;
    uint8_t pan_scan_rect_cancel_flag = 0;
    uint32_t pan_scan_cnt_minus1 = 0;
    std::array<H264PanScanRect, 3> rects{};
    uint32_t pan_scan_rect_repetition_period = 0;
};

// One layer of scalability_info (G.13.1.1). Lists repeated within a layer keep their last value.
struct H264ScalabilityLayer {
    uint8_t layer_id = 0;
    uint8_t priority_id = 0;
    uint8_t discardable_flag = 0;
    uint8_t dependency_id = 0;
    uint8_t quality_id = 0;
    uint8_t temporal_id = 0;
    uint8_t sub_pic_layer_flag = 0;
    uint8_t sub_region_layer_flag = 0;
    uint8_t iroi_division_info_present_flag = 0;
    uint8_t profile_level_info_present_flag = 0;
    uint8_t bitrate_info_present_flag = 0;
    uint8_t frm_rate_info_present_flag = 0;
    uint8_t frm_size_info_present_flag = 0;
    uint8_t layer_dependency_info_present_flag = 0;
    uint8_t parameter_sets_info_present_flag = 0;
    uint8_t bitstream_restriction_info_present_flag = 0;
    uint8_t exact_inter_layer_pred_flag = 0;
    uint8_t exact_sample_value_match_flag = 0;
    uint8_t layer_conversion_flag = 0;
    uint8_t layer_output_flag = 0;
    uint32_t layer_profile_level_idc = 0;
    uint16_t avg_bitrate = 0;
    uint16_t max_bitrate_layer = 0;
    uint16_t max_bitrate_layer_representation = 0;
    uint16_t max_bitrate_calc_window = 0;
    uint8_t constant_frm_rate_idc = 0;
    uint16_t avg_frm_rate = 0;
    uint32_t frm_width_in_mbs_minus1 = 0;
    uint32_t frm_height_in_mbs_minus1 = 0;
    uint32_t base_region_layer_id = 0;
    uint8_t dynamic_rect_flag = 0;
    uint16_t horizontal_offset = 0;
    uint16_t vertical_offset = 0;
    uint16_t region_width = 0;
    uint16_t region_height = 0;
    uint32_t roi_id = 0;
    uint8_t iroi_grid_flag = 0;
    uint32_t grid_width_in_mbs_minus1 = 0;
    uint32_t grid_height_in_mbs_minus1 = 0;
    uint32_t num_rois_minus1 = 0;
    uint32_t first_mb_in_roi = 0;
    uint32_t roi_width_in_mbs_minus1 = 0;
    uint32_t roi_height_in_mbs_minus1 = 0;
    uint32_t num_directly_dependent_layers = 0;
    uint32_t directly_dependent_layer_id_delta_minus1 = 0;
    uint32_t layer_dependency_info_src_layer_id_delta = 0;
    uint32_t num_seq_parameter_sets = 0;
    uint32_t seq_parameter_set_id_delta = 0;
    uint32_t num_subset_seq_parameter_sets = 0;
    uint32_t subset_seq_parameter_set_id_delta = 0;
    uint32_t num_pic_parameter_sets_minus1 = 0;
    uint32_t pic_parameter_set_id_delta = 0;
    uint32_t parameter_sets_info_src_layer_id_delta = 0;
    uint8_t motion_vectors_over_pic_boundaries_flag = 0;
    uint32_t max_bytes_per_pic_denom = 0;
    uint32_t max_bits_per_mb_denom = 0;
    uint32_t log2_max_mv_length_horizontal = 0;
    uint32_t log2_max_mv_length_vertical = 0;
    uint32_t max_num_reorder_frames = 0;
    uint32_t max_dec_frame_buffering = 0;
    uint32_t conversion_type_idc = 0;
    uint8_t rewriting_info_flag = 0;
    uint32_t rewriting_profile_level_idc = 0;
    uint16_t rewriting_avg_bitrate = 0;
    uint16_t rewriting_max_bitrate = 0;
};

inline constexpr uint32_t kMaxScalabilityLayers = 32;
inline constexpr uint32_t kMaxQualityLayerEntries = 8;

struct H264ScalabilityInfo {
    uint8_t temporal_id_nesting_flag = 0;
    uint8_t priority_layer_info_present_flag = 0;
    uint8_t priority_id_setting_flag = 0;
    int32_t num_layers_minus1 = 0;
    std::array<H264ScalabilityLayer, kMaxScalabilityLayers> layers{};
};

// sei_rbsp (7.3.2.3) and the messages of Annex D (and some of Annexes G and H) that the engine
// or a descriptor may use. Each group keeps what the last message of its type said.
class H264HdrSEI : public H264HdrNU {
public:
    void Reset() override;
    // The messages that depend on the active SPS need it.
    bool Parse(ByteView) override { return false; }
    bool Parse(ByteView unit, const H264HdrSeqParSet* active_sps);
    bool ParseNalUnit(ByteView nal, const H264HdrSeqParSet* active_sps);
    // The bytes after the header byte, whose header the caller has read.
    bool ParsePayloads(ByteView rbsp, const H264HdrSeqParSet* active_sps);

    bool HasPayloadType(uint32_t type) const { return (payload_type_mask >> (type % 64) & 1) != 0; }

    H264PicTiming pic_timing;
    H264BufferingPeriod buffering_period;
    H264PanScan pan_scan;
    uint8_t itu_t_t35_country_code = 0;
    uint8_t itu_t_t35_country_code_extension_byte = 0;
    uint8_t last_registered_payload_byte = 0;
    std::array<uint8_t, 16> uuid_iso_iec_11578{};
    uint32_t recovery_frame_cnt = 0;
    uint8_t exact_match_flag = 0;
    uint8_t broken_link_flag = 0;
    uint8_t changing_slice_group_idc = 0;
    uint8_t scene_info_present_flag = 0;
    uint32_t scene_id = 0;
    uint32_t scene_transition_type = 0;
    uint32_t second_scene_id = 0;
    H264ScalabilityInfo scalability_info;
    uint32_t sub_pic_layer_id = 0;
    uint8_t layer_dependency_layer_id_in_range = 0;
    uint32_t layer_dependency_layer_id = 0;
    uint8_t num_info_entries_minus1 = 0;
    std::array<uint8_t, kMaxQualityLayerEntries> entry_dependency_id{};
    std::array<uint8_t, kMaxQualityLayerEntries> quality_layer_crc{};  // low 8 bits
    uint32_t parallel_decoding_seq_parameter_set_id = 0;
    uint32_t num_operation_points = 0;
    // Bit t tells that the last unit carried a message of payloadType t, for t up to 45.
    uint64_t payload_type_mask = 0;
    // Messages in the last unit, of whatever type.
    uint32_t message_count = 0;

private:
    void ParseMessage(uint32_t type, VQS::BitstreamReader& reader, const H264HdrSeqParSet* sps);
    void ParseBufferingPeriod(VQS::BitstreamReader& reader, const H264HdrSeqParSet* sps);
    void ParsePicTiming(VQS::BitstreamReader& reader, const H264HdrSeqParSet* sps);
    void ParsePanScanRect(VQS::BitstreamReader& reader);
    void ParseScalabilityInfo(VQS::BitstreamReader& reader);
    void ParseQualityLayerIntegrity(VQS::BitstreamReader& reader);
};

// access_unit_delimiter_rbsp (7.3.2.4); primary_pic_type is not read.
class H264HdrAccessUD : public H264HdrNU {
public:
    bool Parse(ByteView unit) override;
    bool ParseNalUnit(ByteView nal);
};

// filler_data_rbsp (7.3.2.7); the filler bytes are not read.
class H264HdrFiller : public H264HdrNU {
public:
    bool Parse(ByteView unit) override;
};

}  // namespace VQS_H264
