/*
 * Feeds 4-byte MPEG audio headers to AESHdr and checks the fields, the derived frame length and
 * the duration in units of 100 ns. MpegAudioHeader packs raw field codes, so the tests can also
 * pass reserved ones; other headers are given as hex. The last test fixes which changes between
 * two headers count as a difference and which do not.
 */
#include <gmock/gmock.h>

#include "streamparser/aes/AESHdr.h"
#include "support/TestBytes.h"

namespace VQS_AES {
namespace {

using test::Bits;
using test::Hex;

// header() of ISO/IEC 11172-3 2.4.1.3, with the 11-bit sync of MPEG-2.5.
Bytes MpegAudioHeader(uint32_t version, uint32_t layer, uint32_t bitrate_index,
                      uint32_t sampling_frequency, uint32_t padding_bit = 0) {
    // Version and layer are the raw codes of the bitstream, not their numbers: version 3 is MPEG-1
    // and layer 1 is Layer III. The widths add up to 32 bits, so the result is exactly four bytes.
    return Bits()
        .U(11, 0x7FF)
        .U(2, version)
        .U(2, layer)
        .U(1, 1)
        .U(4, bitrate_index)
        .U(2, sampling_frequency)
        .U(1, padding_bit)
        .U(1, 0)
        .U(2, 1)
        .U(2, 0)
        .U(1, 0)
        .U(1, 1)
        .U(2, 0)
        .ToBytes();
}

TEST(AESHdr, ParsesAnMpeg1LayerIIIHeader) {
    AESHdr header;
    ASSERT_TRUE(header.Parse(Hex("FF FB 90 64")));
    EXPECT_EQ(header.version, AESHdr::kVersionMPEG1);
    EXPECT_EQ(header.layer, AESHdr::kLayerIII);
    EXPECT_EQ(header.protection_bit, 1);
    EXPECT_EQ(header.bitRate, 128000u);
    EXPECT_EQ(header.samplingRate, 44100);
    EXPECT_EQ(header.mode, 1u);  // joint stereo
    // 144 * 128000 / 44100 is 417.96, truncated to 417. Changing 0x90 to 0x92 below sets the
    // padding bit, which adds one byte.
    EXPECT_EQ(header.frameLength, 417);
    EXPECT_EQ(header.frameDuration, 261224);
    ASSERT_TRUE(header.Parse(Hex("FF FB 92 64")));
    EXPECT_EQ(header.frameLength, 418);
}

TEST(AESHdr, FrameLengthAndDurationFollowVersionLayerAndRate) {
    constexpr uint32_t V1 = AESHdr::kVersionMPEG1, V2 = AESHdr::kVersionMPEG2,
                       V25 = AESHdr::kVersionMPEG25;
    constexpr uint32_t LI = AESHdr::kLayerI, LII = AESHdr::kLayerII, LIII = AESHdr::kLayerIII;
    struct Case {
        uint32_t version, layer, bitrate_index, sampling_frequency, padding;
        uint32_t bit_rate;
        int32_t rate, length;
        int64_t duration;
    };
    for (const Case& c : {
             Case{V1, LIII, 9, 1, 0, 128000, 48000, 384, 240000},
             Case{V1, LIII, 14, 2, 1, 320000, 32000, 1441, 360000},
             Case{V1, LII, 14, 1, 0, 384000, 48000, 1152, 240000},
             Case{V1, LII, 1, 0, 1, 32000, 44100, 105, 261224},
             Case{V1, LI, 1, 1, 0, 32000, 48000, 32, 80000},
             Case{V1, LI, 14, 0, 1, 448000, 44100, 488, 87074},
             Case{V2, LIII, 8, 1, 0, 64000, 24000, 192, 240000},
             Case{V2, LII, 8, 1, 0, 64000, 24000, 384, 480000},
             Case{V2, LIII, 14, 0, 0, 160000, 22050, 522, 261224},
             Case{V2, LI, 14, 2, 0, 256000, 16000, 768, 240000},
             Case{V25, LIII, 1, 2, 0, 8000, 8000, 72, 720000},
             Case{V25, LIII, 14, 0, 1, 160000, 11025, 1045, 522448},
         }) {
        AESHdr header;
        ASSERT_TRUE(header.Parse(
            MpegAudioHeader(c.version, c.layer, c.bitrate_index, c.sampling_frequency, c.padding)));
        EXPECT_EQ(header.bitRate, c.bit_rate);
        EXPECT_EQ(header.samplingRate, c.rate);
        EXPECT_EQ(header.frameLength, c.length) << c.version << " " << c.layer;
        EXPECT_EQ(header.frameDuration, c.duration) << c.version << " " << c.layer;
    }
}

TEST(AESHdr, RejectsReservedCodesFreeFormatAndShortData) {
    AESHdr header;
    EXPECT_FALSE(header.Parse(MpegAudioHeader(3, 1, 0, 0)));   // free format
    EXPECT_FALSE(header.Parse(MpegAudioHeader(3, 1, 15, 0)));  // forbidden
    // Sampling frequency code 3, then version code 1, then layer code 0: each is reserved, while
    // the other fields stay valid.
    EXPECT_FALSE(header.Parse(MpegAudioHeader(3, 1, 9, 3)));
    EXPECT_FALSE(header.Parse(MpegAudioHeader(1, 1, 9, 0)));
    EXPECT_FALSE(header.Parse(MpegAudioHeader(3, 0, 9, 0)));
    // 0xDB clears the last of the 11 sync bits; the next case has a good sync but only three of
    // the four bytes.
    EXPECT_FALSE(header.Parse(Hex("FF DB 90 64")));
    EXPECT_FALSE(header.Parse(Hex("FF FB 90")));
    EXPECT_FALSE(header.IsValid());
}

TEST(AESHdr, DiffersInTheFieldsOfTheSampleEntry) {
    AESHdr first, other;
    ASSERT_TRUE(first.Parse(Hex("FF FB 90 64")));
    ASSERT_TRUE(other.Parse(Hex("FF FB A2 64")));  // another bit rate and padding
    // Bit rate and padding may change between the frames of one stream, so they must not count as
    // a difference.
    EXPECT_FALSE(first.Differs(other));
    ASSERT_TRUE(other.Parse(Hex("FF FB 94 64")));  // 48000 Hz
    EXPECT_TRUE(first.Differs(other));
    // 0xFA differs from 0xFB only in the protection bit, and that alone is enough.
    ASSERT_TRUE(other.Parse(Hex("FF FA 90 64")));  // with a CRC
    EXPECT_TRUE(first.Differs(other));
    EXPECT_TRUE(first.Differs(AESHdr{}));
}

}  // namespace
}  // namespace VQS_AES
