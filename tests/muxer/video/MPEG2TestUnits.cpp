/*
 * Builds MPEG-2 video headers and slices as byte strings for tests. Fields go into a Bits in
 * stream order and Unit puts the start code in front; only the sequence extension comes from
 * another helper. Picture joins a picture header, a coding extension and slices, which must agree:
 * the macroblock codes in Slices are right only for the flags that PictureCodingExt writes. No
 * state is kept between calls, so the caller chooses the order of units and the temporal
 * references.
 */
#include "muxer/video/MPEG2TestUnits.h"

#include <bit>

#include "streamparser/mpeg2/VESTestUnits.h"
#include "support/TestBytes.h"

namespace test::mpeg2 {

namespace {

constexpr uint32_t kMacroblockSize = 16;
// Every f_code of a direction that a picture does not predict from is 15 (13818-2, 6.3.10).
constexpr uint32_t kUnusedFCode = 15;
// The DC predictor starts each slice at 128 for intra_dc_precision 0 (7.2.1).
constexpr uint32_t kDcReset = 128;

Bytes Unit(uint8_t start_code, const Bits& fields) {
    return Join({Hex("00 00 01"), Bytes{start_code}, fields.ToBytes()});
}

// dct_dc_size_luminance (Table B.12) with its length, for sizes 0 to 8.
struct Code {
    // The code is right-aligned, so its leading zeros show only in the length: 0b00 with length 2
    // is two zero bits.
    uint32_t bits;
    uint32_t length;
};
// The index is the size itself, so the order of the entries matters.
constexpr Code kLuminanceDcSize[] = {{0b100, 3},   {0b00, 2},     {0b01, 2},
                                     {0b101, 3},   {0b110, 3},    {0b1110, 4},
                                     {0b11110, 5}, {0b111110, 6}, {0b1111110, 7}};
// dct_dc_size_chrominance 0 (Table B.13), and end of block in Table B.14.
constexpr Code kChrominanceDcSizeZero = {0b00, 2};
constexpr Code kEndOfBlock = {0b10, 2};
// macroblock_type Intra: Table B.2 for I pictures, B.3 and B.4 for P and B pictures.
constexpr Code kIntraInI = {0b1, 1};
constexpr Code kIntraInPOrB = {0b00011, 5};

void Put(Bits& bits, const Code& code) {
    bits.U(code.length, code.bits);
}

}  // namespace

Bytes SeqHdr(uint32_t frame_rate_code) {
    // The fields add up to 64 bits, so the unit is 12 bytes with its start code. The last two
    // zeros say that no quantiser matrix follows.
    return Unit(0xB3, Bits()
                          .U(12, kWidth)
                          .U(12, kHeight)
                          .U(4, 1)  // square pels
                          .U(4, frame_rate_code)
                          .U(18, 1000)
                          .U(1, 1)
                          .U(10, 112)
                          .U(1, 0)
                          .U(1, 0)
                          .U(1, 0));
}

Bytes SeqExt(bool progressive_sequence) {
    constexpr uint32_t kMainProfileAtMainLevel = 0x48;
    return VQS_VES::units::SeqExt(kMainProfileAtMainLevel, progressive_sequence);
}

Bytes Gop(bool closed) {
    // The time code is zero whatever the GOP's place in the stream; the 1 among its fields is the
    // marker bit.
    return Unit(0xB8, Bits().U(1, 0).U(5, 0).U(6, 0).U(1, 1).U(6, 0).U(6, 0).U(1, closed).U(1, 0));
}

Bytes PictureHdr(uint32_t temporal_reference, uint32_t type) {
    Bits bits;
    bits.U(10, temporal_reference).U(3, type).U(16, 0xFFFF);
    // full_pel_*_vector 0 and *_f_code 7, as 13818-2 has them.
    if (type == kP || type == kB) {
        bits.U(1, 0).U(3, 7);
    }
    if (type == kB) {
        bits.U(1, 0).U(3, 7);
    }
    bits.U(1, 0);  // extra_bit_picture
    return Unit(0x00, bits);
}

Bytes PictureCodingExt(uint32_t type, const Coding& coding) {
    const uint32_t forward = type == kI ? kUnusedFCode : 1;
    const uint32_t backward = type == kB ? 1 : kUnusedFCode;
    const bool frame = coding.structure == kFrame;
    // Slices relies on the zeros here: DC precision 0 sets the predictor's start to 128, no
    // concealment vectors means that intra macroblocks carry no motion vectors, and
    // intra_vlc_format 0 selects the table where end of block is 10.
    return Unit(0xB5, Bits()
                          .U(4, 8)
                          .U(4, forward)
                          .U(4, forward)
                          .U(4, backward)
                          .U(4, backward)
                          .U(2, 0)
                          .U(2, coding.structure)
                          .U(1, coding.top_field_first)
                          .U(1, frame)  // frame_pred_frame_dct: no dct_type to code
                          .U(1, 0)
                          .U(1, 0)
                          .U(1, 0)
                          .U(1, 0)
                          .U(1, coding.repeat_first_field)
                          .U(1, coding.progressive_frame)  // chroma_420_type
                          .U(1, coding.progressive_frame)
                          .U(1, 0));
}

Bytes Slices(uint32_t type, uint32_t structure, uint32_t level) {
    const uint32_t columns = kWidth / kMacroblockSize;
    // A field has half the lines of a frame: 4 rows for a frame, 2 for a field.
    const uint32_t rows = kHeight / kMacroblockSize / (structure == kFrame ? 1 : 2);
    const uint32_t difference = level - kDcReset;
    // The size is the number of bits that the difference needs. Level 200 gives 72 and size 7,
    // written as 111110 and then 1001000. Only positive differences have this plain binary form,
    // so a level below 128 cannot be coded here.
    const auto size = static_cast<uint32_t>(std::bit_width(level > kDcReset ? difference : 0));
    Bytes slices;
    for (uint32_t row = 0; row < rows; ++row) {
        Bits bits;
        bits.U(5, 8).U(1, 0);  // quantiser_scale_code, extra_bit_slice
        for (uint32_t column = 0; column < columns; ++column) {
            bits.U(1, 1);  // macroblock_address_increment 1
            Put(bits, type == kI ? kIntraInI : kIntraInPOrB);
            // Four luma blocks, then two chroma blocks whose zero difference keeps them at the
            // neutral 128. End of block straight after the DC leaves no AC coefficients.
            for (uint32_t block = 0; block < 6; ++block) {
                if (block >= 4) {
                    Put(bits, kChrominanceDcSizeZero);
                } else if (column == 0 && block == 0) {
                    // The predictor starts each slice afresh and carries the level through it.
                    Put(bits, kLuminanceDcSize[size]);
                    bits.U(size, difference);
                } else {
                    Put(bits, kLuminanceDcSize[0]);
                }
                Put(bits, kEndOfBlock);
            }
        }
        // The start code is the row counted from 1, as 00 would start a picture.
        const Bytes slice = Unit(static_cast<uint8_t>(row + 1), bits);
        slices.insert(slices.end(), slice.begin(), slice.end());
    }
    return slices;
}

Bytes Picture(uint32_t temporal_reference, uint32_t type, const Coding& coding, uint32_t level) {
    // The structure goes to both the extension and the slices, so that the row count fits the
    // declared structure.
    return Join({PictureHdr(temporal_reference, type), PictureCodingExt(type, coding),
                 Slices(type, coding.structure, level)});
}

}  // namespace test::mpeg2
