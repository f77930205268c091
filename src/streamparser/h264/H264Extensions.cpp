/*
 * Reads the H.264 NAL units that scalable and multiview streams add: the subset SPS, the prefix
 * unit and the slice extension. The subset SPS hands its first part to the ordinary SPS parser and
 * goes on with the same bit reader, so the extension starts exactly where the SPS data end. The
 * prefix unit and the slice extension share one header parser, H264SvcNalHeader. The slice
 * extension then drives an embedded H264HdrSlice and needs the matching parameter sets for the
 * later fields.
 */
#include "streamparser/h264/H264Extensions.h"

#include <algorithm>

namespace VQS_H264 {
namespace {

using VQS::BitstreamReader;

constexpr uint8_t kSvcBaselineProfile = 83;
constexpr uint8_t kSvcHighProfile = 86;
constexpr uint8_t kMvcHighProfile = 118;
constexpr uint8_t kStereoHighProfile = 128;
constexpr uint32_t kMaxSvcVuiEntriesMinus1 = 1023;  // G.14.2

}  // namespace

// Reads 23 bits. With the svc_extension_flag that the caller consumes first, they fill the three
// bytes after the NAL header byte.
void H264SvcNalHeader::Parse(BitstreamReader& reader) {
    idr_flag = reader.GetBit();
    priority_id = reader.GetBits<uint8_t>(6);
    no_inter_layer_pred_flag = reader.GetBit();
    dependency_id = reader.GetBits<uint8_t>(3);
    quality_id = reader.GetBits<uint8_t>(4);
    temporal_id = reader.GetBits<uint8_t>(3);
    use_ref_base_pic_flag = reader.GetBit();
    discardable_flag = reader.GetBit();
    output_flag = reader.GetBit();
    reserved_three_2bits = reader.GetBits<uint8_t>(2);
}

bool H264HdrSubSetSPS::Parse(ByteView unit) {
    Reset();
    if (!ParseNalHeader(unit, kNalSubsetSps) || ForbiddenBitSet() ||
        !ParseNalUnit(unit.subspan(start_code_length))) {
        return false;
    }
    // ParseBody starts after the NAL header byte and leaves these two fields of the embedded SPS
    // alone, so they are copied from this unit.
    sps.nal_ref_idc = nal_ref_idc;
    sps.nal_unit_type = nal_unit_type;
    return true;
}

// Takes the unit without its start code; Parse strips the start code and comes here.
bool H264HdrSubSetSPS::ParseNalUnit(ByteView nal) {
    Reset();
    const uint8_t kept_ref_idc = nal_ref_idc;
    if (!ReadHeaderByte(nal) || nal_unit_type != kNalSubsetSps || ForbiddenBitSet()) {
        return false;
    }
    nal_ref_idc = kept_ref_idc;
    BitstreamReader reader(nal.subspan(1), true);
    // The reader is passed on by reference and afterwards stands on the first bit of the
    // extension. A failure has to end the parse, since that position would then be unknown.
    if (!sps.ParseBody(reader)) {
        return false;
    }
    // The profile decides which extension follows. With any other profile the set is accepted on
    // its SPS data alone.
    switch (sps.profile_idc) {
        case kSvcBaselineProfile:
        case kSvcHighProfile:
            ParseSvcExtension(reader);
            svc_vui_parameters_present_flag = reader.GetBit();
            if (svc_vui_parameters_present_flag && !ParseSvcVuiExtension(reader)) {
                return false;
            }
            break;
        case kMvcHighProfile:
        case kStereoHighProfile:
            // When the bit is 0 the number of views is not read, and the set still counts as
            // valid.
            if (reader.GetBit()) {  // bit_equal_to_one
                SetNumViews(reader);
            }
            break;
        default:
            break;
    }
    valid = true;
    return true;
}

// seq_parameter_set_svc_extension (G.7.3.2.1.4).
void H264HdrSubSetSPS::ParseSvcExtension(BitstreamReader& reader) {
    inter_layer_deblocking_filter_control_present_flag = reader.GetBit();
    extended_spatial_scalability_idc = reader.GetBits<uint8_t>(2);
    const uint32_t chroma_array_type = sps.ChromaArrayType;
    // The chroma phase fields exist only for subsampled directions: 4:2:0 (1) has both, 4:2:2 (2)
    // only the horizontal one, and monochrome and 4:4:4 have none.
    if (chroma_array_type == 1 || chroma_array_type == 2) {
        chroma_phase_x_plus1_flag = reader.GetBit();
    }
    if (chroma_array_type == 1) {
        chroma_phase_y_plus1 = reader.GetBits<uint8_t>(2);
    }
    // Only the value 1 puts the reference layer offsets in this set. They are signed, so the
    // scaled area may reach outside the picture.
    if (extended_spatial_scalability_idc == 1) {
        if (chroma_array_type != 0) {
            seq_ref_layer_chroma_phase_x_plus1_flag = reader.GetBit();
            seq_ref_layer_chroma_phase_y_plus1 = reader.GetBits<uint8_t>(2);
        }
        seq_scaled_ref_layer_left_offset = reader.GetSE();
        seq_scaled_ref_layer_top_offset = reader.GetSE();
        seq_scaled_ref_layer_right_offset = reader.GetSE();
        seq_scaled_ref_layer_bottom_offset = reader.GetSE();
    }
    seq_tcoeff_level_prediction_flag = reader.GetBit();
    if (seq_tcoeff_level_prediction_flag) {
        adaptive_tcoeff_level_prediction_flag = reader.GetBit();
    }
    slice_header_restriction_flag = reader.GetBit();
}

// svc_vui_parameters_extension (G.14.1).
bool H264HdrSubSetSPS::ParseSvcVuiExtension(BitstreamReader& reader) {
    vui_ext_num_entries_minus1 = reader.GetUE();
    // Checked before the loop, so a corrupt count cannot make it run for billions of rounds.
    if (vui_ext_num_entries_minus1 > kMaxSvcVuiEntriesMinus1) {
        return false;
    }
    for (uint32_t i = 0; i <= vui_ext_num_entries_minus1; ++i) {
        // The entries vary in length, so those beyond the array must still be parsed to find the
        // next one. Entry 20, for instance, is written to slot 15.
        H264SvcVuiEntry& entry = vui_ext_entries[std::min(i, kStoredSvcVuiEntries - 1)];
        entry.vui_ext_dependency_id = reader.GetBits<uint8_t>(3);
        entry.vui_ext_quality_id = reader.GetBits<uint8_t>(4);
        entry.vui_ext_temporal_id = reader.GetBits<uint8_t>(3);
        entry.vui_ext_timing_info_present_flag = reader.GetBit();
        if (entry.vui_ext_timing_info_present_flag) {
            entry.vui_ext_num_units_in_tick = reader.GetBits(32);
            entry.vui_ext_time_scale = reader.GetBits(32);
            entry.vui_ext_fixed_frame_rate_flag = reader.GetBit();
        }
        entry.vui_ext_nal_hrd_parameters_present_flag = reader.GetBit();
        // An HRD that fails leaves the reader at an unknown bit, so the remaining entries cannot
        // be read.
        if (entry.vui_ext_nal_hrd_parameters_present_flag && !entry.nal_hrd.Parse(reader)) {
            return false;
        }
        entry.vui_ext_vcl_hrd_parameters_present_flag = reader.GetBit();
        if (entry.vui_ext_vcl_hrd_parameters_present_flag && !entry.vcl_hrd.Parse(reader)) {
            return false;
        }
        if (entry.vui_ext_nal_hrd_parameters_present_flag ||
            entry.vui_ext_vcl_hrd_parameters_present_flag) {
            entry.vui_ext_low_delay_hrd_flag = reader.GetBit();
        }
        entry.vui_ext_pic_struct_present_flag = reader.GetBit();
    }
    return true;
}

bool H264HdrNalPrev::Parse(ByteView unit) {
    Reset();
    return ParseNalHeader(unit, kNalPrefix) && !ForbiddenBitSet() &&
           ParseNalUnit(unit.subspan(start_code_length));
}

// Checks the type and the forbidden bit itself, so it can also be called directly with a unit that
// has no start code.
bool H264HdrNalPrev::ParseNalUnit(ByteView nal) {
    if (!ReadHeaderByte(nal) || nal_unit_type != kNalPrefix || ForbiddenBitSet()) {
        return false;
    }
    BitstreamReader reader(nal.subspan(1), true);
    reader.SkipBits(1);  // svc_extension_flag
    svc.Parse(reader);
    valid = true;
    return true;
}

// slice_header_in_scalable_extension (G.7.3.3.4), up to the picture order count.
bool H264HdrSliceExt::Parse(ByteView unit, const H264HdrSeqParSet* sps,
                            const H264HdrPictParSet* pps) {
    Reset();
    slice.Reset();
    if (!ParseNalHeader(unit, kNalSliceExtension) || ForbiddenBitSet()) {
        return false;
    }
    BitstreamReader reader(Payload(unit), true);
    svc_extension_flag = reader.GetBit();
    if (!svc_extension_flag) {
        return false;  // a multiview slice
    }
    svc.Parse(reader);
    // The unit's own type is 20 for every slice, so the embedded slice gets its IDR status from
    // the extension header: kNalIdrSlice for an IDR picture, otherwise 0.
    slice.nal_unit_type = svc.idr_flag ? kNalIdrSlice : 0;
    if (!slice.ParseSliceStartFields(reader)) {
        return false;
    }
    // Lets a caller work in two passes: parse without sets, look up the sets that the slice names,
    // then parse again with them. This return comes before valid is set, so true alone does not
    // mean a complete header.
    if (sps == nullptr || pps == nullptr) {
        return true;
    }
    if (!sps->IsValid() || !pps->IsValid()) {
        return false;
    }
    // The values taken from the parameter sets are stored in the slice before ParsePictureFields
    // runs.
    slice.TakeSnapshot(*sps);
    slice.bottom_field_pic_order_in_frame_present_flag =
        pps->bottom_field_pic_order_in_frame_present_flag;
    slice.delta_pic_order_always_zero_flag = sps->delta_pic_order_always_zero_flag;
    if (!slice.ParsePictureFields(reader, *sps, *pps, svc.idr_flag != 0)) {
        return false;
    }
    // Both flags are set last, after the picture fields have been read.
    slice.valid = true;
    valid = true;
    return true;
}

}  // namespace VQS_H264
