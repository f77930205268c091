// Units of an ISO/IEC 13818-2 video stream spelt field by field, for the tests of its parsers.
#pragma once

#include "support/TestBytes.h"

namespace VQS_VES::units {

// Puts the start code prefix and code in front of the packed fields. The braces in
// Bytes{start_code} make a vector of one byte with that value, not one of that length.
inline Bytes Unit(uint8_t start_code, const test::Bits& fields) {
    return test::Join({test::Hex("00 00 01"), Bytes{start_code}, fields.ToBytes()});
}

// sequence_header (6.2.2.1) without quantiser matrices.
inline Bytes SeqHdr(uint32_t aspect, uint32_t frame_rate_code, uint32_t marker = 1) {
    // The fields add up to 64 bits, so the unit is 12 bytes long. The picture is 720 by 576, and
    // the last two zero bits are the flags for the matrices. A marker of 0 makes a header that
    // strict checks refuse.
    return Unit(0xB3, test::Bits()
                          .U(12, 720)
                          .U(12, 576)
                          .U(4, aspect)
                          .U(4, frame_rate_code)
                          .U(18, 5000)
                          .U(1, marker)
                          .U(10, 112)
                          .U(1, 0)
                          .U(1, 0)
                          .U(1, 0));
}

// sequence_extension (6.2.2.3) of a 4:2:0 stream.
inline Bytes SeqExt(uint32_t profile_and_level_indication, uint32_t progressive_sequence = 1) {
    // The leading 4 is the width of the extension identifier, 1. The size extensions are 0, so the
    // 12-bit width and height of the sequence header stand as they are. An indication of 0x48 is
    // Main profile (4) at Main level (8).
    return Unit(0xB5, test::Bits()
                          .U(4, 1)
                          .U(8, profile_and_level_indication)
                          .U(1, progressive_sequence)
                          .U(2, 1)
                          .U(2, 0)
                          .U(2, 0)
                          .U(12, 0)
                          .U(1, 1)
                          .U(8, 0)
                          .U(1, 0)
                          .U(2, 0)
                          .U(5, 0));
}

inline Bytes Gop(uint32_t hours, uint32_t minutes, uint32_t seconds, uint32_t pictures,
                 uint32_t marker = 1) {
    // The marker bit splits the time code between minutes and seconds. The fields fill 32 bits, so
    // no padding is needed.
    return Unit(0xB8, test::Bits()
                          .U(1, 0)
                          .U(5, hours)
                          .U(6, minutes)
                          .U(1, marker)
                          .U(6, seconds)
                          .U(6, pictures)
                          .U(1, 1)
                          .U(1, 0)
                          .U(5, 0));
}

// picture_header (6.2.3); the bits after vbv_delay are ones, so that an I picture that read
// vector fields would show them.
inline Bytes PictureHdr(uint32_t temporal_reference, uint32_t type, uint32_t f_code = 7) {
    test::Bits bits;
    bits.U(10, temporal_reference).U(3, type).U(16, 0xFFFF);
    // P and B pictures (2 and 3) carry a forward vector flag and f_code; a B picture adds the
    // backward pair.
    if (type == 2 || type == 3) {
        bits.U(1, 0).U(3, f_code);
    }
    if (type == 3) {
        bits.U(1, 0).U(3, f_code);
    }
    bits.U(8, 0xFF);
    return Unit(0x00, bits);
}

// picture_coding_extension (6.2.3.1) of a progressive frame, with all four f_codes alike.
inline Bytes PictureCodingExt(uint32_t f_code, uint32_t picture_structure = 3,
                              uint32_t composite_display_flag = 0) {
    test::Bits bits;
    // Identifier 8 comes first. A picture_structure of 3 is a whole frame, 1 a top field.
    bits.U(4, 8).U(4, f_code).U(4, f_code).U(4, f_code).U(4, f_code);
    bits.U(2, 0).U(2, picture_structure);
    // top_field_first ... progressive_frame
    bits.U(1, 1).U(1, 1).U(1, 0).U(1, 0).U(1, 0).U(1, 0).U(1, 1).U(1, 1).U(1, 1);
    bits.U(1, composite_display_flag);
    // These 20 bits exist only behind a set flag, so the unit grows from 34 bits to 54 before
    // padding.
    if (composite_display_flag != 0) {
        bits.U(1, 1).U(3, 5).U(1, 0).U(7, 100).U(8, 200);
    }
    return Unit(0xB5, bits);
}

}  // namespace VQS_VES::units
