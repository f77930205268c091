#include <gmock/gmock.h>

#include <memory>

#include "streamparser/aac/AACLATM.h"
#include "support/TestBytes.h"

namespace VQS_AAC {
namespace {

using test::Bits;
using test::Hex;

// The structures are large: keep them off the stack.
std::unique_ptr<AACLATMStreamMuxConfig> Parsed(ByteView bytes, bool expected = true) {
    auto config = std::make_unique<AACLATMStreamMuxConfig>();
    EXPECT_EQ(config->ParseBytes(bytes), expected);
    return config;
}

// StreamMuxConfig of ISO/IEC 14496-3 1.7.3.1: one program, one layer, LC 48000 Hz stereo,
// frameLengthType 0.
Bits& SingleStream(Bits& bits) {
    return bits.U(1, 0).U(1, 1).U(6, 0).U(4, 0).U(3, 0).U(16, 0x1190).U(3, 0).U(8, 0xFF);
}

TEST(AACLATMStreamMuxConfig, WritesAndReadsASingleStream) {
    Bits expected;
    SingleStream(expected).U(1, 0).U(1, 0);
    auto config = std::make_unique<AACLATMStreamMuxConfig>();
    config->audioSpecificConfig[0].extensionAudioObjectType = 0;  // as built from an ADTS header
    EXPECT_EQ(VQS::Serialise([&](VQS::BitstreamWriter& writer) {
                  EXPECT_TRUE(WriteStreamMuxConfig(writer, *config));
              }),
              expected.ToBytes());

    const auto parsed = Parsed(expected.ToBytes());
    EXPECT_TRUE(parsed->IsValid());
    EXPECT_EQ(parsed->audioSpecificConfig[0].samplingFrequency, 48000u);
    EXPECT_EQ(parsed->audioSpecificConfig[0].channelConfiguration, 2);
    EXPECT_EQ(parsed->Streams(), 1u);
}

TEST(AACLATMStreamMuxConfig, NumbersTheStreamsOfProgramsAndLayers) {
    // Two programs: the first with two layers (the second with the same configuration and a
    // fixed frame length of 300), the second with one layer of its own configuration.
    Bits bits;
    bits.U(1, 0).U(1, 1).U(6, 3).U(4, 1);
    bits.U(3, 1).U(16, 0x1190).U(3, 0).U(8, 0xFF);
    bits.U(1, 1).U(3, 1).U(9, 300);
    bits.U(3, 0).U(1, 0).U(16, 0x1210).U(3, 0).U(8, 0xFF);
    bits.U(1, 0).U(1, 1).U(8, 0xAB).U(8, 0);  // a CRC, then room to spare
    const auto config = Parsed(bits.ToBytes());
    EXPECT_EQ(config->numSubFrames, 3);
    EXPECT_EQ(config->Streams(), 3u);
    EXPECT_EQ(config->streamID[0][1], 1);
    EXPECT_EQ(config->streamID[1][0], 2);
    EXPECT_EQ(config->progSIndx[2], 1);
    EXPECT_EQ(config->laySIndx[1], 1);
    EXPECT_EQ(config->frameLengthType[1], 1);
    EXPECT_EQ(config->frameLength[1], 300);                               // all nine bits
    EXPECT_EQ(config->audioSpecificConfig[1].samplingFrequency, 48000u);  // the same as stream 0
    EXPECT_EQ(config->audioSpecificConfig[2].samplingFrequency, 44100u);
}

TEST(AACLATMStreamMuxConfig, RejectsWhatItCannotRead) {
    Bits version1;
    version1.U(1, 1).U(16, 0);
    Parsed(version1.ToBytes(), false);

    Bits reserved_type;
    reserved_type.U(1, 0).U(1, 1).U(6, 0).U(4, 0).U(3, 0).U(16, 0x1190).U(3, 2).U(16, 0);
    Parsed(reserved_type.ToBytes(), false);

    // Sixteen programs declared, the data end after the first.
    Bits truncated;
    truncated.U(1, 0).U(1, 1).U(6, 0).U(4, 15).U(3, 0).U(16, 0x1190).U(3, 0).U(8, 0xFF);
    Parsed(truncated.ToBytes(), false);

    // Other data whose length escapes on to the end of the data.
    Bits other;
    SingleStream(other).U(1, 1);
    for (int i = 0; i < 8; ++i) {
        other.U(1, 1).U(8, 0xFF);
    }
    Parsed(other.ToBytes(), false);
}

TEST(AACPayloadLengthInfo, SlotLengthsRunInBytesOf255) {
    auto config = std::make_unique<AACLATMStreamMuxConfig>();
    for (const auto& [length, bytes] : {std::pair{300, Hex("FF 2D")}, std::pair{255, Hex("FF 00")},
                                        std::pair{0, Hex("00")}, std::pair{510, Hex("FF FF 00")}}) {
        auto info = std::make_unique<AACPayloadLengthInfo>();
        info->MuxSlotLengthBytes[0] = static_cast<uint16_t>(length);
        EXPECT_EQ(VQS::Serialise([&](VQS::BitstreamWriter& writer) {
                      EXPECT_TRUE(WritePayloadLengthInfo(writer, *info, *config));
                  }),
                  bytes);
        auto read = std::make_unique<AACPayloadLengthInfo>();
        ASSERT_TRUE(read->ParseBytes(bytes, *config));
        EXPECT_EQ(read->MuxSlotLengthBytes[0], length);
    }
}

TEST(AACPayloadLengthInfo, RejectsLengthsBeyondTheDataOrSixteenBitsAndUnknownStreams) {
    auto config = std::make_unique<AACLATMStreamMuxConfig>();
    auto info = std::make_unique<AACPayloadLengthInfo>();
    EXPECT_FALSE(info->ParseBytes(Hex("FF FF"), *config));
    EXPECT_FALSE(info->ParseBytes(Bytes(258, 0xFF), *config));
    EXPECT_FALSE(info->ParseBytes(Bytes(257, 0xFF), *config));
    EXPECT_TRUE(info->ParseBytes(test::Join({Bytes(257, 0xFF), Hex("00")}), *config));
    EXPECT_EQ(info->MuxSlotLengthBytes[0], 65535);

    // Chunks name streams by index: a config of one stream has no stream 1.
    config->allStreamsSameTimeFraming = 0;
    EXPECT_TRUE(info->ParseBytes(Bits().U(4, 0).U(4, 0).U(8, 10).U(1, 1).ToBytes(), *config));
    EXPECT_EQ(info->MuxSlotLengthBytes[0], 10);
    EXPECT_EQ(info->AuEndFlag[0], 1);
    EXPECT_FALSE(info->ParseBytes(Bits().U(4, 0).U(4, 1).U(8, 10).U(1, 1).ToBytes(), *config));
}

}  // namespace
}  // namespace VQS_AAC
