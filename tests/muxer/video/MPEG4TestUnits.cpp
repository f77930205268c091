/*
 * Builds small MPEG-4 Visual units as byte strings, some from fixed bytes and the others bit by
 * bit. The bitwise ones count their bits alongside the writing, because Stuffed needs that count
 * to reach the byte boundary; a field added without raising the count would misalign the unit.
 * Both kinds of VOP share VopStart, which hands its count on through a pointer.
 */
#include "muxer/video/MPEG4TestUnits.h"

#include "support/TestBytes.h"

namespace test {

namespace {

// Must fit kMpeg4Resolution: with 25 ticks a second the increments run from 0 to 24, which takes 5
// bits.
constexpr uint32_t kIncrementBits = 5;
constexpr uint8_t kTexture = 0x5A;

// next_start_code() (5.2.4): a 0 bit, then 1 bits up to the byte boundary.
Bytes Stuffed(Bits bits, size_t count) {
    // The 0 bit is written even on a byte boundary, so 56 bits gain a whole byte, 0 and seven 1s.
    // The 52 bits of a GOV gain 0111 and end at 56.
    bits.U(1, 0);
    while (++count % 8 != 0) {
        bits.U(1, 1);
    }
    return bits.ToBytes();
}

// The VOP up to vop_coded.
Bits VopStart(char type, uint32_t increment, uint32_t modulo, uint32_t coded, size_t* count) {
    const uint32_t coding_type = type == 'I' ? 0 : type == 'P' ? 1 : 2;
    Bits bits;
    bits.U(32, 0x000001B6).U(2, coding_type);
    // One 1 bit for each whole second; the 0 written after the loop ends the run.
    for (uint32_t i = 0; i < modulo; ++i) {
        bits.U(1, 1);
    }
    bits.U(1, 0).U(1, 1).U(kIncrementBits, increment).U(1, 1).U(1, coded);
    *count = 32 + 2 + modulo + 1 + 1 + kIncrementBits + 1 + 1;
    return bits;
}

}  // namespace

Bytes MakeVisualObjectSequence() {
    return Hex("00 00 01 B0 01");
}

Bytes MakeVisualObject() {
    // is_visual_object_identifier 0, visual_object_type 1, video_signal_type 0, stuffing.
    return Hex("00 00 01 B5 09");
}

Bytes MakeVideoObject() {
    return Hex("00 00 01 00");
}

Bytes MakeVol(uint32_t width, uint32_t height) {
    Bits bits;
    bits.U(32, 0x00000120)
        .U(1, 0)  // random_accessible_vol
        .U(8, 1)  // video_object_type_indication: Simple
        .U(1, 0)  // is_object_layer_identifier
        .U(4, 1)  // aspect_ratio_info: square
        .U(1, 0)  // vol_control_parameters
        .U(2, 0)  // video_object_layer_shape: rectangular
        .U(1, 1)  // marker
        .U(16, kMpeg4Resolution)
        .U(1, 1)  // marker
        .U(1, 0)  // fixed_vop_rate
        .U(1, 1)  // marker
        .U(13, width)
        .U(1, 1)  // marker
        .U(13, height)
        .U(1, 1)   // marker
        .U(1, 0)   // interlaced
        .U(1, 1)   // obmc_disable
        .U(1, 0)   // sprite_enable
        .U(1, 0)   // not_8_bit
        .U(1, 0)   // quant_type
        .U(1, 1)   // complexity_estimation_disable
        .U(1, 1)   // resync_marker_disable
        .U(1, 0)   // data_partitioned
        .U(1, 0);  // scalability
    // The closing 9 stands for the one-bit flags from interlaced to scalability. The sum is 106
    // bits, which stuffing brings to 14 bytes.
    return Stuffed(bits, 32 + 1 + 8 + 1 + 4 + 1 + 2 + 1 + 16 + 1 + 1 + 1 + 13 + 1 + 13 + 1 + 9);
}

Bytes MakeGov() {
    // time_code 00:00:00 with its marker, closed_gov 1, broken_link 0.
    return Stuffed(Bits().U(32, 0x000001B3).U(5, 0).U(6, 0).U(1, 1).U(6, 0).U(1, 1).U(1, 0),
                   32 + 20);
}

Bytes MakeUserData(uint8_t tag) {
    return {0x00, 0x00, 0x01, 0xB2, tag, tag};
}

Bytes MakeVop(char type, uint32_t increment, size_t data_bytes, uint32_t modulo) {
    size_t count = 0;
    Bits bits = VopStart(type, increment, modulo, 1, &count);
    // Only a P-VOP has this bit here, so its header is 47 bits before stuffing and that of an
    // I-VOP 46, with modulo 0. Both end up as 6 bytes.
    if (type == 'P') {
        bits.U(1, 0);  // vop_rounding_type
        ++count;
    }
    bits.U(3, 0);  // intra_dc_vlc_thr
    count += 3;
    Bytes vop = Stuffed(bits, count);
    vop.insert(vop.end(), data_bytes, kTexture);
    return vop;
}

Bytes MakeNotCodedVop(uint32_t increment) {
    size_t count = 0;
    // With vop_coded 0 the header ends here, so the fields that MakeVop adds must not follow. The
    // 43 bits are stuffed to 6 bytes.
    const Bits bits = VopStart('P', increment, 0, 0, &count);
    return Stuffed(bits, count);
}

}  // namespace test
