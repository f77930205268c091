/*
 * Writes small H.264 parameter sets and slices bit by bit, each as a one-byte NAL header followed
 * by its payload, without a start code or length. The three functions depend on each other's
 * choices: the slice header has just the fields that the SPS and PPS made here call for. A change
 * to a flag or field width in one set therefore has to be followed in MakeSlice.
 */
#include "muxer/video/H264TestUnits.h"

#include "support/TestBytes.h"

namespace test {

namespace {

// The low five bits are the NAL unit type, 7 for an SPS and 8 for a PPS; the two bits above them
// mark the unit as needed for reference.
constexpr uint8_t kSpsHeader = 0x67;
constexpr uint8_t kPpsHeader = 0x68;
constexpr uint8_t kProfileBaseline = 66;
constexpr uint32_t kMacroblock = 16;

}  // namespace

// Sizes are stored as macroblock counts less one: 176 by 144 gives 10 and 8. A side must be a
// multiple of 16 and at least 16, as the division drops any remainder and 0 would wrap round.
// Picture order type 2 takes the output order from frame_num, so slices carry no order fields.
Bytes MakeSps(uint32_t seq_parameter_set_id, uint8_t level_idc, uint32_t width, uint32_t height) {
    const Bytes payload = Bits()
                              .U(8, kProfileBaseline)
                              .U(8, 0)  // constraint flags
                              .U(8, level_idc)
                              .UE(seq_parameter_set_id)
                              .UE(0)  // log2_max_frame_num_minus4
                              .UE(2)  // pic_order_cnt_type
                              .UE(1)  // max_num_ref_frames
                              .U(1, 0)
                              .UE(width / kMacroblock - 1)   // pic_width_in_mbs_minus1
                              .UE(height / kMacroblock - 1)  // pic_height_in_map_units_minus1
                              .U(1, 1)                       // frame_mbs_only_flag
                              .U(1, 1)                       // direct_8x8_inference_flag
                              .U(1, 0)                       // frame_cropping_flag
                              .U(1, 0)                       // vui_parameters_present_flag
                              .ToNalPayload();
    return Join({Bytes{kSpsHeader}, payload});
}

// The qp is stored as a signed offset from 26, so 5 means a starting value of 31. It changes the
// bytes and leaves both ids alone. The deblocking flag is 1, which obliges each slice header to
// carry its own deblocking field.
Bytes MakePps(uint32_t pic_parameter_set_id, uint32_t seq_parameter_set_id, int32_t qp) {
    const Bytes payload = Bits()
                              .UE(pic_parameter_set_id)
                              .UE(seq_parameter_set_id)
                              .U(1, 0)  // entropy_coding_mode_flag
                              .U(1, 0)  // bottom_field_pic_order_in_frame_present_flag
                              .UE(0)    // num_slice_groups_minus1
                              .UE(0)    // num_ref_idx_l0_default_active_minus1
                              .UE(0)    // num_ref_idx_l1_default_active_minus1
                              .U(1, 0)  // weighted_pred_flag
                              .U(2, 0)  // weighted_bipred_idc
                              .SE(qp)   // pic_init_qp_minus26
                              .SE(0)    // pic_init_qs_minus26
                              .SE(0)    // chroma_qp_index_offset
                              .U(1, 1)  // deblocking_filter_control_present_flag
                              .U(1, 0)  // constrained_intra_pred_flag
                              .U(1, 0)  // redundant_pic_cnt_present_flag
                              .ToNalPayload();
    return Join({Bytes{kPpsHeader}, payload});
}

// The frame_num field is four bits wide, so values run from 0 to 15.
Bytes MakeSlice(uint32_t frame_num, uint32_t pic_parameter_set_id, size_t data_bytes,
                uint32_t first_mb_in_slice) {
    constexpr uint8_t kIdrHeader = 0x65;
    constexpr uint8_t kNonIdrHeader = 0x41;
    // Slice types from 5 up say that all slices of the picture have the same type.
    constexpr uint32_t kSliceI = 7;
    constexpr uint32_t kSliceP = 5;
    const bool idr = frame_num == 0;
    Bits bits;
    bits.UE(first_mb_in_slice)
        .UE(idr ? kSliceI : kSliceP)
        .UE(pic_parameter_set_id)
        .U(4, frame_num);  // log2_max_frame_num = 4
    if (idr) {
        bits.UE(0);  // idr_pic_id
    } else {
        bits.U(1, 0)   // num_ref_idx_active_override_flag
            .U(1, 0);  // ref_pic_list_modification_flag_l0
    }
    // An IDR slice has two marking bits here and a P slice has one; the second write is zero bits
    // wide for P and adds nothing. Deblocking is switched off with 1, so no filter offsets have to
    // follow.
    bits.U(1, 0)            // no_output_of_prior_pics_flag, or adaptive_ref_pic_marking_mode_flag
        .U(idr ? 1 : 0, 0)  // long_term_reference_flag
        .SE(0)              // slice_qp_delta
        .UE(1);             // disable_deblocking_filter_idc
    Bytes slice = Join({Bytes{idr ? kIdrHeader : kNonIdrHeader}, bits.ToNalPayload()});
    // Slice data that no start code can appear in.
    slice.insert(slice.end(), data_bytes, 0x5A);
    return slice;
}

}  // namespace test
