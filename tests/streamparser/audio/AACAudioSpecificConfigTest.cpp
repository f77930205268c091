#include <gmock/gmock.h>

#include <sstream>

#include "streamparser/aac/AACAudioSpecificConfig.h"
#include "support/Files.h"
#include "support/Shell.h"
#include "support/TestBytes.h"

namespace VQS_AAC {
namespace {

using test::Bits;
using test::Hex;
using testing::IsEmpty;

Bytes Written(const AACAudioSpecificConfig& config) {
    return VQS::Serialise([&](VQS::BitstreamWriter& writer) {
        EXPECT_TRUE(WriteAudioSpecificConfig(writer, config));
    });
}

AACAudioSpecificConfig Parsed(ByteView bytes) {
    AACAudioSpecificConfig config;
    EXPECT_TRUE(config.ParseBytes(bytes));
    EXPECT_TRUE(config.IsValid());
    return config;
}

// The extradata that FFprobe prints as a hex dump: "00000000: 1190 56e5 00    ..V..".
Bytes Extradata(const std::string& path) {
    std::istringstream lines(test::Ffprobe("-show_entries stream=extradata -show_data " + path));
    constexpr size_t kOffsetDigits = 8;
    std::string text;
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > kOffsetDigits && line.compare(kOffsetDigits, 2, ": ") == 0) {
            const size_t start = kOffsetDigits + 2;
            text += line.substr(start, line.find("  ", start) - start);
        }
    }
    return Hex(text);
}

TEST(AACAudioSpecificConfig, ConfigurationOfAnAdtsStreamWritesTheShortForm) {
    // As the engine fills it from an ADTS header: LC, never parsed, so not valid.
    AACAudioSpecificConfig config;
    config.extensionAudioObjectType = 0;
    EXPECT_EQ(Written(config), Hex("11 90"));
    config.samplingFrequency = 44100;
    EXPECT_EQ(Written(config), Hex("12 10"));
    config.samplingFrequency = 37800;  // no index: explicit
    EXPECT_EQ(Written(config), Bits().U(5, 2).U(4, 15).U(24, 37800).U(4, 2).U(3, 0).ToBytes());
}

TEST(AACAudioSpecificConfig, ReadsAndWritesBackTheSbrSignalling) {
    // Explicit: object type 5, 22050 Hz, stereo, extension index 4, then LC.
    const AACAudioSpecificConfig explicitSbr = Parsed(Hex("2B 92 08 00"));
    EXPECT_EQ(explicitSbr.extensionAudioObjectType, 5);
    EXPECT_EQ(explicitSbr.sbrPresentFlag, 1);
    EXPECT_EQ(explicitSbr.samplingFrequency, 22050u);
    EXPECT_EQ(explicitSbr.extensionSamplingFrequency, 44100u);
    EXPECT_EQ(explicitSbr.audioObjectType, 2);
    EXPECT_EQ(Written(explicitSbr), Hex("2B 92 08 00"));

    // Backward compatible: LC 44100 Hz stereo, then the sync extension 2B7 with SBR at index 3.
    const AACAudioSpecificConfig compatible = Parsed(Hex("12 10 56 E5 98"));
    EXPECT_EQ(compatible.backwardCompatibleSbr, 1);
    EXPECT_EQ(compatible.sbrPresentFlag, 1);
    EXPECT_EQ(compatible.extensionSamplingFrequencyIndex, 3);
    EXPECT_EQ(compatible.psPresentFlag, -1);  // fewer than 12 bits follow
    EXPECT_THAT(compatible.raw, IsEmpty());
    EXPECT_EQ(Written(compatible), Hex("12 10 56 E5 98"));

    // A reused object forgets the extension of the configuration before.
    AACAudioSpecificConfig reused = compatible;
    ASSERT_TRUE(reused.ParseBytes(Hex("11 90")));
    EXPECT_EQ(Written(reused), Hex("11 90"));
}

TEST(AACAudioSpecificConfig, RoundTripsWhatTheEncoderPutsInAnEsds) {
    for (const auto& [rate, channels] : {std::pair{48000, 1}, std::pair{44100, 2}}) {
        const test::TempDir dir;
        const std::string path = dir / "a.mp4";
        test::Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(rate) +
                     ":duration=0.1 -ac " + std::to_string(channels) + " -c:a aac " + path);
        const Bytes extradata = Extradata(path);
        ASSERT_FALSE(extradata.empty());

        const AACAudioSpecificConfig config = Parsed(extradata);
        EXPECT_EQ(config.audioObjectType, 2);
        EXPECT_EQ(config.samplingFrequency, static_cast<uint32_t>(rate));
        EXPECT_EQ(config.channelConfiguration, channels);
        EXPECT_THAT(config.raw, IsEmpty());  // the writer gives it back by itself
        EXPECT_EQ(Written(config), extradata);
    }
}

// LC at 48000 Hz with a program config element for 5.1: a front centre, a front pair, a back
// pair and an LFE, and a comment of two bytes; then a sync extension signalling SBR.
Bytes ConfigWithProgramElement() {
    return Bits()
        .U(5, 2)
        .U(4, 3)
        .U(4, 0)  // object type, rate index, channelConfiguration 0
        .U(1, 0)
        .U(1, 0)
        .U(1, 0)  // GASpecificConfig
        .U(4, 0)
        .U(2, 1)
        .U(4, 3)  // element_instance_tag, object_type, rate index
        .U(4, 2)
        .U(4, 0)
        .U(4, 1)
        .U(2, 1)
        .U(3, 0)
        .U(4, 0)
        .U(1, 0)
        .U(1, 0)
        .U(1, 0)  // no mixdowns
        .U(1, 0)
        .U(4, 0)
        .U(1, 1)
        .U(4, 1)  // front: SCE 0, CPE 1
        .U(1, 1)
        .U(4, 2)  // back: CPE 2
        .U(4, 0)  // LFE 0; 69 bits so far
        .U(3, 0)  // byte_alignment
        .U(8, 2)
        .U(8, 'h')
        .U(8, 'i')  // comment
        .U(11, 0x2B7)
        .U(5, 5)
        .U(1, 1)
        .U(4, 6)
        .ToBytes();
}

TEST(AACAudioSpecificConfig, ReadsPastAProgramConfigElement) {
    const Bytes bytes = ConfigWithProgramElement();
    const AACAudioSpecificConfig config = Parsed(bytes);
    const AACProgramConfigElement& pce = config.gaSpecificConfig.program_config_element;
    ASSERT_TRUE(pce.IsValid());
    EXPECT_EQ(pce.num_front_channel_elements, 2);
    EXPECT_EQ(pce.num_back_channel_elements, 1);
    EXPECT_EQ(pce.back_elements[0].tag_select, 2);
    EXPECT_EQ(pce.comment_field_bytes, 2);
    EXPECT_EQ(pce.Channels(), 6u);
    EXPECT_EQ(config.syncExtensionType, AACAudioSpecificConfig::kSyncExtensionType);
    EXPECT_EQ(config.sbrPresentFlag, 1);
    EXPECT_EQ(config.extensionSamplingFrequencyIndex, 6);

    // A comment longer than the data is not read beyond them.
    Bytes cut = ConfigWithProgramElement();
    cut[9] = 200;
    cut.resize(12);
    EXPECT_FALSE(Parsed(cut).gaSpecificConfig.program_config_element.IsValid());
}

TEST(AACAudioSpecificConfig, KeepsTheBytesOfWhatTheWriterCannotReproduce) {
    const Bytes cases[] = {
        ConfigWithProgramElement(),
        // Escaped object type 42, 48000 Hz, stereo, and bytes of its own configuration.
        Bits().U(5, 31).U(6, 10).U(4, 3).U(4, 2).U(8, 0x5A).U(5, 0).ToBytes(),
        // ER AAC LC: its GASpecificConfig and epConfig are not written.
        Bits().U(5, 17).U(4, 3).U(4, 2).U(3, 1).U(3, 0b111).U(2, 3).U(1, 1).ToBytes(),
        // Object type 29 (SBR with PS), written by the writer as 5.
        Bits().U(5, 29).U(4, 6).U(4, 1).U(4, 3).U(5, 2).U(3, 0).ToBytes(),
    };
    for (const Bytes& bytes : cases) {
        const AACAudioSpecificConfig config = Parsed(bytes);
        EXPECT_EQ(config.raw, bytes);
        EXPECT_EQ(Written(config), bytes);
    }
    EXPECT_EQ(Parsed(cases[1]).audioObjectType, 42);
    EXPECT_EQ(Parsed(cases[1]).samplingFrequency, 48000u);
}

}  // namespace
}  // namespace VQS_AAC
