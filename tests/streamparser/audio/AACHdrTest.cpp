/*
 * Builds 7-byte ADTS headers field by field, or takes them as hex, and checks what AACHdr reads,
 * derives, rejects and writes back. Adts packs its members into bytes, and Parsed turns those into
 * a header that most tests compare with fixed numbers. A test therefore names just the field it
 * varies, and the rest stay at a 48000 Hz stereo frame of 256 bytes. Durations are in units of 100
 * ns.
 */
#include <gmock/gmock.h>

#include "streamparser/aac/AACHdr.h"
#include "support/TestBytes.h"

namespace VQS_AAC {
namespace {

using test::Bits;
using test::Hex;

struct Adts {
    uint32_t protection_absent = 1;
    uint32_t layer = 0;
    uint32_t profile = 1;
    uint32_t sampling_frequency_index = 3;
    uint32_t channel_configuration = 2;
    uint32_t aac_frame_length = 256;
    uint32_t number_of_raw_data_blocks_in_frame = 0;

    // adts_fixed_header and adts_variable_header of ISO/IEC 14496-3 1.A.2.2.1.
    Bytes ToBytes() const {
        // The widths add up to 56 bits, exactly 7 bytes, so a changed width shifts every later
        // field. No CRC bytes are appended even when protection_absent is 0, so Parse has to
        // accept such a header from 7 bytes alone.
        return Bits()
            .U(12, 0xFFF)
            .U(1, 0)
            .U(2, layer)
            .U(1, protection_absent)
            .U(2, profile)
            .U(4, sampling_frequency_index)
            .U(1, 0)
            .U(3, channel_configuration)
            .U(4, 0)
            .U(13, aac_frame_length)
            .U(11, 0x7FF)
            .U(2, number_of_raw_data_blocks_in_frame)
            .ToBytes();
    }
};

AACHdr Parsed(const Adts& fields) {
    AACHdr header;
    // A failed parse is reported but does not stop the test, so the header is returned either way
    // and later checks may fail as a consequence.
    EXPECT_TRUE(header.Parse(fields.ToBytes()));
    return header;
}

TEST(AACHdr, ParsesTheFieldsOfAnAdtsHeader) {
    AACHdr header;
    // 0x50 is 01 0100 0 0: profile 1, rate index 4, a private bit and the top bit of the channel
    // configuration, whose other two bits open 0x80. The frame length straddles three bytes: 0x20
    // holds its bits 10 to 3, giving 0x20 << 3 = 256.
    ASSERT_TRUE(header.Parse(Hex("FF F1 50 80 20 1F FC")));
    EXPECT_EQ(header.ID, 0u);
    EXPECT_EQ(header.protection_absent, 1);
    EXPECT_EQ(header.profile, 1u);
    EXPECT_EQ(header.sampling_frequency_index, 4);
    EXPECT_EQ(header.samplingFrequency, 44100u);
    EXPECT_EQ(header.channels, 2);
    EXPECT_EQ(header.aac_frame_length, 256);
    EXPECT_EQ(header.adts_buffer_fullness, 0x7FF);
    EXPECT_EQ(header.number_of_raw_data_blocks_in_frame, 0);
    EXPECT_EQ(header.GetHeaderLength(), 7);
    EXPECT_EQ(header.frameDuration, 232199);  // 1024 samples at 44100 Hz, truncated
}

TEST(AACHdr, TakesTheRateOfEachIndexAndTheReservedOnesAs96000) {
    constexpr uint32_t kRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                     16000, 12000, 11025, 8000,  7350,  96000, 96000, 96000};
    for (uint32_t index = 0; index < 16; ++index) {
        EXPECT_EQ(Parsed({.sampling_frequency_index = index}).samplingFrequency, kRates[index]);
    }
}

TEST(AACHdr, HeaderLengthAndDurationFollowTheCrcAndTheBlocks) {
    struct Case {
        uint32_t protection_absent, blocks;
        int32_t header_length;
        int64_t duration;  // at 48000 Hz
    };
    // The CRC adds its 2 bytes only when the block count field is 0: with one extra block, a
    // protected header still counts 7. The field holds the blocks beyond the first, and the
    // duration of one block is truncated before it is multiplied: 4 * 213333 = 853332, where
    // truncating last would give 853333.
    for (const Case& c : {Case{1, 0, 7, 213333}, Case{0, 0, 9, 213333}, Case{0, 1, 7, 426666},
                          Case{1, 3, 7, 853332}}) {
        const AACHdr header = Parsed({.protection_absent = c.protection_absent,
                                      .number_of_raw_data_blocks_in_frame = c.blocks});
        EXPECT_EQ(header.GetHeaderLength(), c.header_length);
        EXPECT_EQ(header.frameDuration, c.duration);
    }
}

TEST(AACHdr, CountsTwoChannelsForConfigurationsAboveSix) {
    for (const auto& [configuration, channels] :
         {std::pair{0u, 0}, std::pair{1u, 1}, std::pair{6u, 6}, std::pair{7u, 2}}) {
        EXPECT_EQ(Parsed({.channel_configuration = configuration}).channels, channels);
    }
}

TEST(AACHdr, RejectsWhatIsNoAdtsHeader) {
    const Bytes good = Adts{}.ToBytes();
    AACHdr header;
    EXPECT_FALSE(header.Parse(Bytes(7, 0xFF)));  // layer 3
    EXPECT_FALSE(header.Parse(Adts{.layer = 1}.ToBytes()));
    EXPECT_FALSE(header.Parse(Adts{.aac_frame_length = 0}.ToBytes()));
    // Shorter than its own header, with and without a CRC.
    EXPECT_FALSE(header.Parse(Adts{.aac_frame_length = 6}.ToBytes()));
    // With a CRC the header itself takes 9 bytes, so a frame length of 8 is too short although it
    // would do without one.
    EXPECT_FALSE(header.Parse(Adts{.protection_absent = 0, .aac_frame_length = 8}.ToBytes()));
    // 0xE1 clears the last of the 12 sync bits.
    EXPECT_FALSE(header.Parse(Hex("FF E1 50 80 20 1F FC")));
    EXPECT_FALSE(header.Parse(ByteView(good).first(6)));
    // The failures above leave the object invalid, yet it can be used again: the next good parse
    // makes it valid.
    EXPECT_FALSE(header.IsValid());
    EXPECT_TRUE(header.Parse(good));
    EXPECT_TRUE(header.IsValid());
}

TEST(AACHdr, WritesTheHeaderThatItParsed) {
    AACHdr header;
    header.SetDefaults();
    header.samplingFrequency = 44100;
    header.channels = 2;
    // The index has to be set after the rate, because the header carries the index (4 for 44100
    // Hz) and not the rate itself.
    header.SetIndexFromRate();
    header.aac_frame_length = 256;
    EXPECT_EQ(VQS::Serialise([&](VQS::BitstreamWriter& writer) { header.Write(writer); }),
              Hex("FF F1 50 80 20 1F FC"));

    // 7350 Hz is not among the rates that SetIndexFromRate chooses.
    header.samplingFrequency = 7350;
    header.SetIndexFromRate();
    // Index 4 stands for 44100 Hz, so after this call the index and samplingFrequency no longer
    // agree. The table read by RateOfIndex does hold 7350, at index 12.
    EXPECT_EQ(header.sampling_frequency_index, 4);
    EXPECT_EQ(AACHdr::RateOfIndex(12), 7350u);
    EXPECT_EQ(AACHdr::RateOfIndex(14), 96000u);
}

TEST(AACHdr, DiffersInRateOrChannelsOrWhenNotValid) {
    const AACHdr first = Parsed({});
    // Frame length varies from frame to frame within one stream, so 300 against 256 is no
    // difference.
    EXPECT_FALSE(first.Differs(Parsed({.aac_frame_length = 300})));
    EXPECT_TRUE(first.Differs(Parsed({.sampling_frequency_index = 4})));
    EXPECT_TRUE(first.Differs(Parsed({.channel_configuration = 1})));
    EXPECT_TRUE(first.Differs(AACHdr{}));
}

}  // namespace
}  // namespace VQS_AAC
