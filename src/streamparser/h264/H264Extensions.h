// The NAL units of scalable (ITU-T H.264 Annex G) and multiview (Annex H) streams that the
// consumer recognises: the subset SPS, the prefix NAL unit and the coded slice extension.
#pragma once

#include "streamparser/h264/H264Slice.h"

namespace VQS_H264 {

// nal_unit_header_svc_extension (G.7.3.1.1).
struct H264SvcNalHeader {
    void Parse(VQS::BitstreamReader& reader);

    uint8_t idr_flag = 0;
    uint8_t priority_id = 0;
    uint8_t no_inter_layer_pred_flag = 0;
    uint8_t dependency_id = 0;
    uint8_t quality_id = 0;
    uint8_t temporal_id = 0;
    uint8_t use_ref_base_pic_flag = 0;
    uint8_t discardable_flag = 0;
    uint8_t output_flag = 0;
    uint8_t reserved_three_2bits = 0;
};

// One entry of svc_vui_parameters_extension (G.14.1).
struct H264SvcVuiEntry {
    uint8_t vui_ext_dependency_id = 0;
    uint8_t vui_ext_quality_id = 0;
    uint8_t vui_ext_temporal_id = 0;
    uint8_t vui_ext_timing_info_present_flag = 0;
    uint32_t vui_ext_num_units_in_tick = 0;
    uint32_t vui_ext_time_scale = 0;
    uint8_t vui_ext_fixed_frame_rate_flag = 0;
    uint8_t vui_ext_nal_hrd_parameters_present_flag = 0;
    H264HrdParameters nal_hrd;
    uint8_t vui_ext_vcl_hrd_parameters_present_flag = 0;
    H264HrdParameters vcl_hrd;
    uint8_t vui_ext_low_delay_hrd_flag = 0;
    uint8_t vui_ext_pic_struct_present_flag = 0;
};

inline constexpr uint32_t kStoredSvcVuiEntries = 16;

// subset_seq_parameter_set_rbsp (7.3.2.1.3): the SPS data, then the SVC or MVC extension.
class H264HdrSubSetSPS : public H264HdrNU {
public:
    bool Parse(ByteView unit) override;
    bool ParseNalUnit(ByteView nal);
    // num_views_minus1 of seq_parameter_set_mvc_extension (H.7.3.2.1.4).
    void SetNumViews(VQS::BitstreamReader& reader) { num_views_minus1 = reader.GetUE(); }

    H264HdrSeqParSet sps;
    uint8_t inter_layer_deblocking_filter_control_present_flag = 0;
    uint8_t extended_spatial_scalability_idc = 0;
    uint8_t chroma_phase_x_plus1_flag = 0;
    uint8_t chroma_phase_y_plus1 = 0;
    uint8_t seq_ref_layer_chroma_phase_x_plus1_flag = 0;
    uint8_t seq_ref_layer_chroma_phase_y_plus1 = 0;
    int32_t seq_scaled_ref_layer_left_offset = 0;
    int32_t seq_scaled_ref_layer_top_offset = 0;
    int32_t seq_scaled_ref_layer_right_offset = 0;
    int32_t seq_scaled_ref_layer_bottom_offset = 0;
    uint8_t seq_tcoeff_level_prediction_flag = 0;
    uint8_t adaptive_tcoeff_level_prediction_flag = 0;
    uint8_t slice_header_restriction_flag = 0;
    uint8_t svc_vui_parameters_present_flag = 0;
    uint32_t vui_ext_num_entries_minus1 = 0;
    // Entries past the last one stored overwrite it.
    std::array<H264SvcVuiEntry, kStoredSvcVuiEntries> vui_ext_entries{};
    uint32_t num_views_minus1 = 0;

private:
    void ParseSvcExtension(VQS::BitstreamReader& reader);
    bool ParseSvcVuiExtension(VQS::BitstreamReader& reader);
};

// prefix_nal_unit (nal_unit_type 14): its SVC header extension; the RBSP is not read.
class H264HdrNalPrev : public H264HdrNU {
public:
    bool Parse(ByteView unit) override;
    bool ParseNalUnit(ByteView nal);

    H264SvcNalHeader svc;
};

// coded_slice_extension (nal_unit_type 20) of an SVC stream: the header extension and the slice
// header up to the picture order count.
class H264HdrSliceExt : public H264HdrNU {
public:
    bool Parse(ByteView) override { return false; }
    // Without parameter sets only the first three slice fields are read, to find them.
    bool Parse(ByteView unit, const H264HdrSeqParSet* sps, const H264HdrPictParSet* pps);

    uint8_t svc_extension_flag = 0;
    H264SvcNalHeader svc;
    H264HdrSlice slice;
};

}  // namespace VQS_H264
