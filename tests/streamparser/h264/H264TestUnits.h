// Parameter sets and slices spelt field by field, for the H.264 tests.
#pragma once

#include <functional>
#include <vector>

#include "streamparser/h264/H264Slice.h"
#include "support/TestBytes.h"

namespace VQS_H264::test_units {

// The defaults describe a frame of 120 x 68 macroblocks, which is 1920 x 1088 luma samples, with
// no cropping. A crop_bottom of 4 with cropping on would make that 1080 rows, since a 4:2:0 frame
// counts the offset in pairs of rows.
struct SpsFields {
    uint32_t profile_idc = 66;
    uint32_t chroma_format_idc = 1;  // written by the high profiles only
    uint32_t seq_parameter_set_id = 0;
    uint32_t log2_max_frame_num_minus4 = 0;
    uint32_t pic_order_cnt_type = 0;
    uint32_t log2_max_pic_order_cnt_lsb_minus4 = 0;
    std::vector<int32_t> offset_for_ref_frame = {};  // type 1
    uint32_t pic_width_in_mbs_minus1 = 119;
    uint32_t pic_height_in_map_units_minus1 = 67;
    bool frame_mbs_only_flag = true;
    bool frame_cropping_flag = false;
    uint32_t crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;
    // Writes vui_parameters(); none when empty.
    std::function<void(test::Bits&)> vui = nullptr;
};

// Fields carry no tags in the bitstream, so the order and the conditions here must match the
// standard's syntax: one bit too many shifts whatever follows.
inline test::Bits SpsBits(const SpsFields& f) {
    test::Bits bits;
    bits.U(8, f.profile_idc).U(8, 0).U(8, 40).UE(f.seq_parameter_set_id);
    if (f.profile_idc == 100 || f.profile_idc == 122 || f.profile_idc == 244 ||
        f.profile_idc == 144 || f.profile_idc == 83 || f.profile_idc == 118) {
        bits.UE(f.chroma_format_idc);
        if (f.chroma_format_idc == 3) {
            bits.U(1, 0);
        }
        // Bit depths of 8, no transform bypass and no scaling matrices.
        bits.UE(0).UE(0).U(1, 0).U(1, 0);
    }
    bits.UE(f.log2_max_frame_num_minus4).UE(f.pic_order_cnt_type);
    if (f.pic_order_cnt_type == 0) {
        bits.UE(f.log2_max_pic_order_cnt_lsb_minus4);
    } else if (f.pic_order_cnt_type == 1) {
        // The count of offsets comes from the vector, so it cannot disagree with the loop below.
        // Type 2 has no fields and writes nothing.
        bits.U(1, 0).SE(-1).SE(0).UE(static_cast<uint32_t>(f.offset_for_ref_frame.size()));
        for (const int32_t offset : f.offset_for_ref_frame) {
            bits.SE(offset);
        }
    }
    bits.UE(1).U(1, 0).UE(f.pic_width_in_mbs_minus1).UE(f.pic_height_in_map_units_minus1);
    bits.U(1, f.frame_mbs_only_flag);
    // With field coding allowed, a map unit covers two macroblock rows, so the default height
    // stands for 2176 rows.
    if (!f.frame_mbs_only_flag) {
        bits.U(1, 0);
    }
    bits.U(1, 1).U(1, f.frame_cropping_flag);
    if (f.frame_cropping_flag) {
        bits.UE(f.crop_left).UE(f.crop_right).UE(f.crop_top).UE(f.crop_bottom);
    }
    bits.U(1, f.vui ? 1 : 0);
    if (f.vui) {
        f.vui(bits);
    }
    return bits;
}

// The start code and NAL header are given as hex text and joined as they are; only the bits after
// them go through ToNalPayload().
inline Bytes Unit(std::string_view start_code_and_header, const test::Bits& bits) {
    return test::Join({test::Hex(start_code_and_header), bits.ToNalPayload()});
}

inline Bytes SpsUnit(const SpsFields& fields) {
    return Unit("00 00 00 01 67", SpsBits(fields));
}

// The result of Parse() is dropped, so a refused set is returned as well and the test has to ask
// the object.
inline H264HdrSeqParSet ParsedSps(const SpsFields& fields) {
    H264HdrSeqParSet sps;
    sps.Parse(SpsUnit(fields));
    return sps;
}

struct PpsFields {
    uint32_t pic_parameter_set_id = 0;
    uint32_t seq_parameter_set_id = 0;
    bool bottom_field_pic_order_in_frame_present_flag = false;
    uint32_t num_ref_idx_l0_default_active_minus1 = 2;
};

inline test::Bits PpsBits(const PpsFields& f) {
    test::Bits bits;
    bits.UE(f.pic_parameter_set_id).UE(f.seq_parameter_set_id).U(1, 0);
    bits.U(1, f.bottom_field_pic_order_in_frame_present_flag).UE(0);
    bits.UE(f.num_ref_idx_l0_default_active_minus1).UE(0).U(1, 0).U(2, 0);
    bits.SE(0).SE(0).SE(0).U(1, 1).U(1, 0).U(1, 0);
    return bits;
}

inline Bytes PpsUnit(const PpsFields& fields) {
    return Unit("00 00 01 68", PpsBits(fields));
}

inline H264HdrPictParSet ParsedPps(const PpsFields& fields) {
    H264HdrPictParSet pps;
    pps.Parse(PpsUnit(fields));
    return pps;
}

// A slice of an SPS with pic_order_cnt_type 0 and frame_mbs_only_flag 1 and 4-bit fields.
struct SliceFields {
    bool idr = false;
    uint32_t nal_ref_idc = 1;
    uint32_t first_mb_in_slice = 0;
    uint32_t slice_type = 0;
    uint32_t pic_parameter_set_id = 0;
    uint32_t frame_num = 0;
    uint32_t idr_pic_id = 0;
    uint32_t pic_order_cnt_lsb = 0;
};

// The 4-bit widths of frame_num and pic_order_cnt_lsb fit an SPS whose two log2 fields are 0, and
// limit both values to 0 to 15.
inline Bytes SliceUnit(const SliceFields& f) {
    test::Bits bits;
    bits.UE(f.first_mb_in_slice).UE(f.slice_type).UE(f.pic_parameter_set_id);
    bits.U(4, f.frame_num);
    if (f.idr) {
        bits.UE(f.idr_pic_id);
    }
    bits.U(4, f.pic_order_cnt_lsb);
    // Types 0 and 5 are P slices, which carry num_ref_idx_active_override_flag; 0 keeps the count
    // of the PPS.
    if (f.slice_type % 5 == 0) {
        bits.U(1, 0);
    }
    bits.U(8, 0xAA);  // the rest of the slice
    // With nal_ref_idc 1, an IDR slice gets 0x25 and another slice 0x21.
    const uint8_t header = static_cast<uint8_t>(f.nal_ref_idc << 5 | (f.idr ? 5 : 1));
    return test::Join({test::Hex("00 00 01"), Bytes{header}, bits.ToNalPayload()});
}

}  // namespace VQS_H264::test_units
