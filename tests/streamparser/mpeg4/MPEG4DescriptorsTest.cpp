/*
 * Tests the MPEG-4 descriptors by writing them, comparing with bytes worked out by hand, reading
 * those back and writing again. Descriptors nest: an object descriptor holds ES descriptors, which
 * hold the decoder configuration with its DecoderSpecificInfo, and the SL configuration. Each
 * length covers everything inside it, so a longer payload can lengthen every header around it.
 * Flags such as valid and present decide which parts get written. The last tests give the readers
 * unknown, shortened, overlong and deeply nested input.
 */
#include <gmock/gmock.h>

#include <functional>
#include <string>

#include "streamparser/mpeg4/MPEG4Descriptors.h"
#include "support/TestBytes.h"

namespace VQS_MPEG4 {
namespace {

using test::Hex;
using test::Join;
using AudioConfig = MPEG4DescriptorDecoderSpecificInfo::MPEG4ConfigAudioSpecific;

// The optional tag is passed on to Write, for descriptors such as the IOD that can go out under
// more than one tag. A refused write is reported from inside the callback.
template <class Descriptor, class... Tag>
Bytes Written(const Descriptor& descriptor, Tag... tag) {
    return VQS::Serialise(
        [&](VQS::BitstreamWriter& writer) { EXPECT_TRUE(descriptor.Write(writer, tag...)); });
}

// Bytes 1, 8, 15, 22 and so on, modulo 256. As 7 is odd, no value comes back within 256 bytes, so
// a payload that is shifted or cut does not compare equal.
Bytes Pattern(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    return bytes;
}

// As the engine fills a sample entry's: ES_ID 0, no flags, SLConfig predefined 2.
MPEG4DescriptorES EngineES(uint8_t objectTypeIndication, uint8_t streamType) {
    MPEG4DescriptorES es;
    es.slConfig.SetPredefined(2);
    es.decoderConfig.objectTypeIndication = objectTypeIndication;
    es.decoderConfig.streamType = streamType;
    // Without this flag the decoder configuration is left out when the ES descriptor is written.
    es.decoderConfig.valid = true;
    return es;
}

MPEG4DescriptorES VideoES(ByteView info) {
    MPEG4DescriptorES es = EngineES(0x20, 4);
    es.decoderConfig.decSpecificInfo.rawConfig.SetData(info);
    // The raw payload is marked valid apart from the `present` flag of the descriptor around it,
    // so a payload of no bytes still yields a descriptor, 05 00.
    es.decoderConfig.decSpecificInfo.rawConfig.valid = true;
    es.decoderConfig.decSpecificInfo.present = true;
    return es;
}

// Reads the descriptor back, and expects the bytes to be read whole and written again the same.
MPEG4DescriptorES ReadBack(ByteView bytes) {
    MPEG4DescriptorES es;
    uint32_t consumed = 0;
    EXPECT_TRUE(es.Read(bytes, &consumed));
    EXPECT_EQ(consumed, bytes.size());
    EXPECT_EQ(Written(es), test::Copy(bytes));
    return es;
}

TEST(MPEG4DescriptorES, WritesTheVideoEntryOfTheEngineWithItsLength) {
    // 03, 23 + n, 00 00 00, 04, 15 + n, 20 11, buffer size and bit rates 0, 05, n, the payload,
    // 06 01 02; 23 + n reaches 128 at n = 105 and takes two length bytes.
    for (const size_t n : {0, 4, 104, 105}) {
        const Bytes info = Pattern(n);
        // Only the outermost length passes 127 in these cases. At n = 105 it is 128, written as 81
        // 00: seven bits to a byte, with the top bit set on all but the last. The decoder
        // configuration then has 120 bytes and still needs one length byte.
        const Bytes es_length = n < 105 ? Bytes{static_cast<uint8_t>(23 + n)} : Hex("81 00");
        const Bytes expected =
            Join({Hex("03"), es_length, Hex("00 00 00 04"), Bytes{static_cast<uint8_t>(15 + n)},
                  Hex("20 11 00 00 00 00 00 00 00 00 00 00 00 05"), Bytes{static_cast<uint8_t>(n)},
                  info, Hex("06 01 02")});
        EXPECT_EQ(Written(VideoES(info)), expected) << n;

        const MPEG4DescriptorES es = ReadBack(expected);
        EXPECT_TRUE(es.valid);
        EXPECT_TRUE(es.slConfig.valid);
        EXPECT_EQ(es.slConfig.predefined, 2);
        EXPECT_EQ(es.decoderConfig.objectTypeIndication, 0x20);
        EXPECT_EQ(es.decoderConfig.streamType, 4);
        EXPECT_EQ(test::Copy(es.decoderConfig.decSpecificInfo.rawConfig.GetData()), info);
    }
}

TEST(MPEG4DescriptorES, WritesAndReadsLongPayloadsWhole) {
    // Expandable lengths of ISO/IEC 14496-1 8.3.3, worked by hand: 3000 = 23 * 128 + 56, and
    // 20000 = 1 * 16384 + 28 * 128 + 32.
    const struct {
        // The outer lengths include the longer headers inside them. For n = 3000 the decoder
        // configuration holds 13 + 3 + 3000 = 3016 bytes (97 48) and the ES descriptor 3 + 3 +
        // 3016 + 3 = 3025 (97 51). For n = 20000 each header takes four bytes, which gives 20017
        // and 20027.
        size_t n;
        const char* es;
        const char* decoder_config;
        const char* info;
    } cases[] = {
        {3000, "03 97 51", "04 97 48", "05 97 38"},
        {20000, "03 81 9C 3B", "04 81 9C 31", "05 81 9C 20"},
    };
    for (const auto& [n, es_header, config_header, info_header] : cases) {
        const Bytes info = Pattern(n);
        const Bytes expected = Join({Hex(es_header), Hex("00 00 00"), Hex(config_header),
                                     Hex("20 11 00 00 00 00 00 00 00 00 00 00 00"),
                                     Hex(info_header), info, Hex("06 01 02")});
        EXPECT_EQ(Written(VideoES(info)), expected) << n;
        const MPEG4DescriptorES es = ReadBack(expected);
        EXPECT_EQ(test::Copy(es.decoderConfig.decSpecificInfo.rawConfig.GetData()), info) << n;
    }
}

// Shows which flag brings in which part. A default ES descriptor has neither a decoder nor an SL
// configuration, so the cases that do not start from EngineES end without 06 01 02.
TEST(MPEG4DescriptorES, WritesOnlyThePartsThatAreFilled) {
    const struct {
        const char* name;
        std::function<void(MPEG4DescriptorES&)> fill;
        const char* expected;
    } cases[] = {
        {"no DecoderSpecificInfo", [](MPEG4DescriptorES& es) { es = EngineES(0x65, 4); },
         "03 15 00 00 00 04 0D 65 11 00 00 00 00 00 00 00 00 00 00 00 06 01 02"},
        {"an empty DecoderSpecificInfo",
         [](MPEG4DescriptorES& es) {
             es = EngineES(0x65, 4);
             // Nothing but `present` is set, and that is enough for a descriptor of length zero.
             es.decoderConfig.decSpecificInfo.present = true;
         },
         "03 17 00 00 00 04 0F 65 11 00 00 00 00 00 00 00 00 00 00 00 05 00 06 01 02"},
        {"AAC LC, 48 kHz, stereo",
         [](MPEG4DescriptorES& es) {
             es = EngineES(0x40, 5);
             AudioConfig& audio = es.decoderConfig.decSpecificInfo.audioConfig;
             // The configuration packs 5 bits of object type, 4 of frequency index and 4 of
             // channels: 00010, 0011 and 0010, then three zero bits, which makes 11 90.
             audio.audioObjectType = 2;
             audio.samplingFrequency = 48000;
             audio.channelConfiguration = 2;
             audio.valid = true;
             es.decoderConfig.decSpecificInfo.present = true;
         },
         "03 19 00 00 00 04 11 40 15 00 00 00 00 00 00 00 00 00 00 00 05 02 11 90 06 01 02"},
        {"buffer size, bit rates and upstream",
         [](MPEG4DescriptorES& es) {
             es.decoderConfig.objectTypeIndication = 0x6B;
             es.decoderConfig.streamType = 5;
             // The byte after the object type holds six bits of stream type, the upstream bit and
             // a reserved 1. Type 5 with upstream is 5 * 4 + 2 + 1 = 0x17; without it, 0x15.
             es.decoderConfig.upStream = 1;
             // Uses all three bytes of its 24-bit field, unlike the bit rates after it, which take
             // four bytes each.
             es.decoderConfig.bufferSizeDB = 0x123456;
             es.decoderConfig.maxBitrate = 0x89ABCDEF;
             es.decoderConfig.avgBitrate = 128000;
             es.decoderConfig.valid = true;
         },
         "03 12 00 00 00 04 0D 6B 17 12 34 56 89 AB CD EF 00 01 F4 00"},
        {"every flag of the ES descriptor",
         [](MPEG4DescriptorES& es) {
             // The flags and the priority share one byte: three one bits and then 3 in five bits
             // give E3. The length of 8 is 2 for the ID, 1 for that byte, 2 for dependsOn_ES_ID, 1
             // for the URL length and 2 for the OCR ID.
             es.ES_ID = 0x0102;
             es.streamDependenceFlag = 1;
             es.URL_Flag = 1;
             es.OCRstreamFlag = 1;
             es.streamPriority = 3;
             es.OCR_ES_Id = 0x0304;
         },
         // dependsOn_ES_ID 0 and an empty URL stand for what the descriptor does not keep.
         "03 08 01 02 E3 00 00 00 03 04"},
    };
    for (const auto& [name, fill, expected] : cases) {
        MPEG4DescriptorES es;
        fill(es);
        EXPECT_EQ(Written(es), Hex(expected)) << name;
        // Reads the expected bytes and not the written ones, so a mistake made alike in writing
        // and reading cannot hide itself.
        const MPEG4DescriptorES read = ReadBack(Hex(expected));
        EXPECT_EQ(read.ES_ID, es.ES_ID) << name;
        EXPECT_EQ(read.OCR_ES_Id, es.OCR_ES_Id) << name;
        EXPECT_EQ(read.streamPriority, es.streamPriority) << name;
        EXPECT_EQ(read.decoderConfig.valid, es.decoderConfig.valid) << name;
        EXPECT_EQ(read.decoderConfig.bufferSizeDB, es.decoderConfig.bufferSizeDB) << name;
        EXPECT_EQ(read.decoderConfig.decSpecificInfo.present,
                  es.decoderConfig.decSpecificInfo.present)
            << name;
    }
}

// A predefined value stands for a whole set of fields, so little more than its number is written,
// while value 0 has every field spelt out. The start time stamps appear when useTimeStampsFlag is
// 0, which holds for predefined 1 and the explicit case but not for predefined 2.
TEST(MPEG4DescriptorSLConfig, WritesPredefinedAndExplicitConfigurationsAndReadsThemBack) {
    MPEG4DescriptorSLConfig custom;
    custom.SetPredefined(0);
    custom.useAccessUnitStartFlag = 1;
    custom.useAccessUnitEndFlag = 1;
    custom.useRandomAccessPointFlag = 1;
    // Must be 0 here, or the two start time stamps below would not be part of the descriptor.
    custom.useTimeStampsFlag = 0;
    // Brings in the time scale and the two unit durations, 32 + 16 + 16 bits.
    custom.durationFlag = 1;
    custom.timeStampResolution = 90000;
    custom.OCRResolution = 27000000;
    custom.timeStampLength = 33;
    custom.AU_Length = 16;
    custom.degradationPriorityLength = 15;
    custom.AU_seqNumLength = 16;
    custom.packetSeqNumLength = 5;
    custom.timeScale = 90000;
    custom.accessUnitDuration = 3003;
    custom.compositionUnitDuration = 3003;
    // The stamps need all 33 bits: one is all ones, the other has just its highest and lowest bit
    // set. Passing either through a 32-bit value would change it.
    custom.startDecodingTimeStamp = 0x1FFFFFFFF;
    custom.startCompositionTimeStamp = 0x100000001;
    // SLConfigDescriptor, ISO/IEC 14496-1 7.3.2.3.1, field by field.
    const Bytes custom_contents = test::Bits()
                                      .U(8, 0)
                                      .U(8, 0b11100001)
                                      .U(32, 90000)
                                      .U(32, 27000000)
                                      .U(8, 33)
                                      .U(8, 0)
                                      .U(8, 16)
                                      .U(8, 0)
                                      .U(4, 15)
                                      .U(5, 16)
                                      .U(5, 5)
                                      .U(2, 3)
                                      .U(32, 90000)
                                      .U(16, 3003)
                                      .U(16, 3003)
                                      .U(33, 0x1FFFFFFFF)
                                      .U(33, 0x100000001)
                                      .ToBytes();

    const struct {
        const char* name;
        MPEG4DescriptorSLConfig config;
        Bytes expected;
    } cases[] = {
        {"predefined 2",
         [] {
             MPEG4DescriptorSLConfig config;
             config.SetPredefined(2);
             return config;
         }(),
         Hex("06 01 02")},
        {"predefined 1, with its two time stamps",
         [] {
             MPEG4DescriptorSLConfig config;
             config.SetPredefined(1);
             return config;
         }(),
         Hex("06 09 01 00 00 00 00 00 00 00 00")},
        {"explicit, with durations and 33-bit stamps", custom,
         Join({Hex("06"), Bytes{static_cast<uint8_t>(custom_contents.size())}, custom_contents})},
    };
    for (const auto& [name, config, expected] : cases) {
        EXPECT_EQ(Written(config), expected) << name;

        MPEG4DescriptorSLConfig read;
        // For predefined 2 a leftover 0 would make the reader look for two time stamps that 06 01
        // 02 does not have.
        read.useTimeStampsFlag = 0;  // what the reader must set for itself
        uint32_t consumed = 0;
        ASSERT_TRUE(read.Read(expected, &consumed)) << name;
        EXPECT_EQ(consumed, expected.size()) << name;
        EXPECT_TRUE(read.IsValid()) << name;
        EXPECT_EQ(read.predefined, config.predefined) << name;
        EXPECT_EQ(read.useTimeStampsFlag, config.useTimeStampsFlag) << name;
        EXPECT_EQ(read.timeStampLength, config.timeStampLength) << name;
        EXPECT_EQ(read.accessUnitDuration, config.accessUnitDuration) << name;
        EXPECT_EQ(read.startDecodingTimeStamp, config.startDecodingTimeStamp) << name;
        EXPECT_EQ(read.startCompositionTimeStamp, config.startCompositionTimeStamp) << name;
        // Covers the fields not compared one by one above, such as the lengths and resolutions.
        EXPECT_EQ(Written(read), expected) << name;
    }
}

// When raw bytes are present they are written and the fields ignored. The last case proves it: its
// raw bytes hold frequency index 6, which is 24000 Hz, while its field says 48000. Index 15
// announces a frequency of 24 bits, so 7350 Hz makes the configuration 5 + 4 + 24 + 4 = 37 bits
// long, or 5 bytes.
TEST(MPEG4ConfigAudioSpecific, WritesTheFieldsOrTheBytesAsTheyStand) {
    // AudioSpecificConfig, ISO/IEC 14496-3 1.6.2.1: 7350 Hz has no index and is written whole.
    const struct {
        uint8_t audioObjectType;
        uint32_t samplingFrequency;
        uint8_t channelConfiguration;
        Bytes raw;
        Bytes expected;
    } cases[] = {
        {2, 48000, 2, {}, Hex("11 90")},
        {5, 8000, 1, {}, test::Bits().U(5, 5).U(4, 11).U(4, 1).ToBytes()},
        {2, 7350, 1, {}, test::Bits().U(5, 2).U(4, 15).U(24, 7350).U(4, 1).ToBytes()},
        {2, 48000, 2, Hex("13 10 56 E5 98"), Hex("13 10 56 E5 98")},
    };
    for (const auto& [type, frequency, channels, raw, expected] : cases) {
        AudioConfig config;
        config.audioObjectType = type;
        config.samplingFrequency = frequency;
        config.channelConfiguration = channels;
        config.raw = raw;
        EXPECT_EQ(Written(config), expected) << frequency;

        AudioConfig parsed;
        ASSERT_TRUE(parsed.Parse(expected)) << frequency;
        EXPECT_TRUE(parsed.valid);
        // Parse keeps its whole input as the raw bytes, so a configuration that was read is
        // written again unchanged, together with any extension behind the basic fields.
        EXPECT_EQ(parsed.raw, expected);
        // In the case with raw bytes the fields were deliberately set to something else, so they
        // cannot be compared with the parsed ones.
        if (raw.empty()) {
            EXPECT_EQ(parsed.audioObjectType, type);
            EXPECT_EQ(parsed.samplingFrequency, frequency);
            EXPECT_EQ(parsed.channelConfiguration, channels);
        }
    }
    AudioConfig empty;
    // No bytes are no configuration: Parse fails and `valid` stays false.
    EXPECT_FALSE(empty.Parse({}));
    EXPECT_FALSE(empty.valid);
}

// The object type and the stream type together choose where the payload goes: 0x40 with stream
// type 5 to the audio configuration, 0x21 with stream type 4 to the AVC one. Everything else, and
// an AVC record that fails to parse, is kept as raw bytes so that it can still be written back.
TEST(MPEG4DescriptorDecoderSpecificInfo, KeepsThePayloadAsTheTypesSay) {
    const Bytes avc_record = Hex("01 42 C0 1E FF E1 00 02 67 42 01 00 02 68 CE");
    const struct {
        const char* name;
        uint8_t objectTypeIndication;
        uint8_t streamType;
        Bytes payload;
        bool audio;
        bool avc;
    } cases[] = {
        {"MPEG-4 audio", 0x40, 5, Hex("11 90"), true, false},
        {"AVC", 0x21, 4, avc_record, false, true},
        {"AVC that does not parse", 0x21, 4, Hex("01 42 C0"), false, false},
        {"MPEG-4 visual", 0x20, 4, Hex("00 00 01 B0 01"), false, false},
        {"audio object type on a visual stream", 0x40, 4, Hex("11 90"), false, false},
    };
    for (const auto& [name, objectTypeIndication, streamType, payload, audio, avc] : cases) {
        const Bytes descriptor =
            Join({Hex("05"), Bytes{static_cast<uint8_t>(payload.size())}, payload});
        MPEG4DescriptorDecoderSpecificInfo info;
        // When the payload goes to the audio or AVC configuration these bytes must be cleared, not
        // merely left unused.
        info.rawConfig.SetData(Hex("EE EE"));  // left from an earlier payload
        uint32_t consumed = 0;
        ASSERT_TRUE(info.Read(descriptor, &consumed, objectTypeIndication, streamType)) << name;
        EXPECT_EQ(consumed, descriptor.size()) << name;
        EXPECT_TRUE(info.IsPresent()) << name;
        EXPECT_EQ(info.audioConfig.valid, audio) << name;
        EXPECT_EQ(info.avcConfig.valid, avc) << name;
        // The payload has one owner: the raw bytes are empty if either typed configuration took
        // it.
        EXPECT_EQ(test::Copy(info.rawConfig.GetData()), audio || avc ? Bytes{} : payload) << name;
        // Whichever member holds the payload, writing must give the same bytes, the AVC record
        // that did not parse included.
        EXPECT_EQ(Written(info), descriptor) << name;
    }
}

// The same contents are written in two forms. One is a plain descriptor under the tag 10. The
// other is an IOD_descriptor, tag 1D, with the scope and label bytes in front of an
// InitialObjectDescriptor under the tag 02.
TEST(MPEG4DescriptorIOD, WritesTheIPodDescriptorInBothForms) {
    MPEG4DescriptorIOD iod;
    iod.ObjectDescriptorID = 1;
    iod.ODProfileLevelIndication = 0xFF;
    iod.sceneProfileLevelIndication = 0xFF;
    iod.audioProfileLevelIndication = 0x29;
    iod.visualProfileLevelIndication = 0x15;
    iod.graphicsProfileLevelIndication = 0xFF;
    iod.Scope_of_IOD_label = 0x10;
    iod.IOD_label = 0x01;

    // 00 4F is the ID 1 in ten bits, two zero flags and four reserved ones. The five profile bytes
    // follow in the order OD, scene, audio, visual, graphics.
    const Bytes mp4_iod = Hex("10 07 00 4F FF FF 29 15 FF");
    EXPECT_EQ(Written(iod, kMP4_IOD_Tag), mp4_iod);
    // The outer length of 0B counts the two label bytes and the nine bytes of the inner
    // descriptor.
    const Bytes iod_descriptor = Hex("1D 0B 10 01 02 07 00 4F FF FF 29 15 FF");
    EXPECT_EQ(VQS::Serialise([&](VQS::BitstreamWriter& writer) {
                  EXPECT_TRUE(iod.WriteIODDescriptor(writer));
              }),
              iod_descriptor);

    for (const bool wrapped : {false, true}) {
        MPEG4DescriptorIOD read;
        read.esDescr.resize(2);  // replaced by what is read
        uint32_t consumed = 0;
        ASSERT_TRUE(wrapped ? read.ReadIODDescriptor(iod_descriptor, &consumed)
                            : read.Read(mp4_iod, &consumed));
        EXPECT_EQ(consumed, wrapped ? iod_descriptor.size() : mp4_iod.size());
        EXPECT_TRUE(read.IsValid());
        EXPECT_TRUE(read.esDescr.empty());
        // The plain form has no room for the scope and label, so the scope stays 0 after reading
        // it.
        EXPECT_EQ(read.Scope_of_IOD_label, wrapped ? 0x10 : 0);
        // Writing under the plain tag gives the same bytes whichever form was read, because the
        // scope and label are not part of it.
        EXPECT_EQ(Written(read, kMP4_IOD_Tag), mp4_iod);
    }
}

TEST(MPEG4DescriptorIOD, CarriesItsESDescriptorsAndRefusesAnIODDescriptorOver255Bytes) {
    MPEG4DescriptorIOD iod;
    iod.OnES(VideoES(Pattern(4)));
    // VideoES leaves the ID at 0. The copy inside the IOD is given its own ID, so FindES can tell
    // the two apart.
    iod.esDescr.back().ES_ID = 7;
    iod.OnES(VideoES(Pattern(200)));
    iod.esDescr.back().ES_ID = 9;

    uint32_t consumed = 0;
    MPEG4DescriptorIOD read;
    const Bytes written = Written(iod, kMP4_IOD_Tag);
    ASSERT_TRUE(read.Read(written, &consumed));
    ASSERT_EQ(read.esDescr.size(), 2u);
    ASSERT_NE(read.FindES(9), nullptr);
    EXPECT_EQ(test::Copy(read.FindES(9)->decoderConfig.decSpecificInfo.rawConfig.GetData()),
              Pattern(200));
    // An ID that no ES descriptor has gives a null pointer, so callers must check before they use
    // the result.
    EXPECT_EQ(read.FindES(8), nullptr);
    EXPECT_EQ(Written(read, kMP4_IOD_Tag), written);

    // 2 label bytes and an InitialObjectDescriptor of 3 + 7 + 29 + 226 bytes.
    VQS::BitstreamWriter counter;
    EXPECT_FALSE(iod.WriteIODDescriptor(counter));
    // The refusal comes before the first byte, so the same writer can be used again below.
    EXPECT_EQ(counter.GetBytePos(), 0u);
    iod.esDescr.pop_back();
    // With the large ES gone the contents are 2 + 2 + 7 + 29 = 40 bytes, well within the single
    // length byte.
    EXPECT_TRUE(iod.WriteIODDescriptor(counter));
}

// Merge goes by ES_ID: an ES descriptor with a known ID replaces the old one in its place, and a
// new ID is added at the end. Merging 2 and 3 into 1 and 2 gives 1, 2, 3.
TEST(MPEG4DescriptorOD, WritesItsESDescriptorsAndMergesOthersByID) {
    MPEG4DescriptorOD od;
    od.ObjectDescriptorID = 5;
    for (const uint16_t id : {1, 2}) {
        MPEG4DescriptorES es;
        es.ES_ID = id;
        es.slConfig.SetPredefined(2);
        od.OnES(es);
    }
    // ObjectDescriptorID 5 in 10 bits, URL_Flag 0, reserved 11111.
    const Bytes expected = Hex("01 12 01 5F 03 06 00 01 00 06 01 02 03 06 00 02 00 06 01 02");
    EXPECT_EQ(Written(od), expected);

    MPEG4DescriptorOD read;
    uint32_t consumed = 0;
    ASSERT_TRUE(read.Read(expected, &consumed));
    EXPECT_EQ(consumed, expected.size());
    EXPECT_EQ(read.ObjectDescriptorID, 5);
    EXPECT_EQ(Written(read), expected);

    MPEG4DescriptorOD other;
    for (const uint16_t id : {2, 3}) {
        MPEG4DescriptorES es;
        es.ES_ID = id;
        es.streamPriority = 4;
        other.OnES(es);
    }
    read.Merge(other);
    ASSERT_EQ(read.esDescr.size(), 3u);
    // ES 1 does not occur in the other descriptor, so it keeps its priority of 0.
    EXPECT_EQ(read.esDescr[0].streamPriority, 0);
    EXPECT_EQ(read.esDescr[1].ES_ID, 2);
    // The priority of 4 shows that ES 2 was replaced and not merely recognised as a duplicate.
    EXPECT_EQ(read.esDescr[1].streamPriority, 4);
    EXPECT_EQ(read.esDescr[2].ES_ID, 3);
}

// Notes the name of each callback as it comes, so the test can check both which descriptors are
// handed on and in what order.
class Recorder : public MPEG4DescriptorParser {
public:
    void OnIOD(const MPEG4DescriptorIOD&) override { seen.push_back("IOD"); }
    void OnOD(const MPEG4DescriptorOD&) override { seen.push_back("OD"); }
    void OnES(const MPEG4DescriptorES&) override { seen.push_back("ES"); }
    void OnSLConfig(const MPEG4DescriptorSLConfig&) override { seen.push_back("SLConfig"); }
    void OnDecoderConfig(const MPEG4DescriptorDecoderConfig&) override {
        seen.push_back("DecoderConfig");
    }

    std::vector<std::string> seen;
};

TEST(MPEG4DescriptorParser, HandsOnTheDescriptorsItKnowsAndSkipsTheOthers) {
    // Tags 7F and the short 04 are passed over by their lengths, so the descriptors after them are
    // still found. The lone 06 has no length byte; it ends the run without making the call fail.
    const Bytes run = Join({
        Hex("7F 03 AA BB CC"),                                // an unknown tag
        Hex("06 01 02"),                                      // SLConfig
        Hex("04 0D 20 11 00 00 00 00 00 00 00 00 00 00 00"),  // DecoderConfig
        Hex("04 05 20 11 00 00 00"),                          // too short to be one: skipped
        Hex("03 03 00 01 00"),                                // ES
        Hex("01 02 00 5F"),                                   // OD
        Hex("1D 0B 10 01 02 07 00 4F FF FF 29 15 FF"),        // IOD_descriptor
        Hex("06"),                                            // a lone byte at the end
    });
    Recorder recorder;
    EXPECT_TRUE(recorder.ParseDescriptors(run));
    EXPECT_THAT(recorder.seen,
                testing::ElementsAre("SLConfig", "DecoderConfig", "ES", "OD", "IOD"));
}

// A length that reaches past the data is cut to the bytes that are there, and reading goes on.
// What makes a descriptor fail is a missing length or a missing field: the flag byte 80 calls for
// a two-byte dependsOn_ES_ID, and 40 for a URL with its length.
TEST(MPEG4Descriptors, CutLengthsToTheDataAndRefuseWhatTheyCannotHold) {
    const struct {
        const char* name;
        Bytes data;
        bool read;
        uint32_t consumed;
    } cases[] = {
        {"a tag alone", Hex("03"), false, 0},
        {"a length that ends with the data", Hex("03 80 80"), false, 0},
        {"fixed fields cut short", Hex("03 02 00 01"), false, 0},
        {"dependsOn_ES_ID missing", Hex("03 03 00 01 80"), false, 0},
        {"a URL running past the data", Hex("03 05 00 01 40 10 41"), false, 0},
        {"a length far past the data", Hex("03 FF FF FF 7F 00 01 00 06 01 02"), true, 11},
        {"a length of more than four bytes", Hex("03 80 80 80 80 80 03 00 01 00"), true, 10},
        {"ES nested within the bound", Hex("03 0A 00 01 00 03 05 00 02 00 03 00"), true, 12},
    };
    // FF FF FF 7F declares 268435455 bytes, but six follow, so 1 + 4 + 6 = 11 are consumed. Zero
    // bits at the front of a length do no harm: five 80 bytes and 03 still mean 3, for 1 + 6 + 3 =
    // 10. In the nested case the innermost 03 00 is too short for an ES, and the outer ones are
    // read all the same.
    for (const auto& [name, data, read, consumed] : cases) {
        MPEG4DescriptorES es;
        uint32_t size = 0;
        EXPECT_EQ(es.Read(data, &size), read) << name;
        EXPECT_EQ(size, consumed) << name;
    }

    MPEG4DescriptorDecoderSpecificInfo info;
    uint32_t size = 0;
    ASSERT_TRUE(info.Read(Hex("05 10 01 02"), &size, 0x20, 4));
    // Sixteen bytes are declared and two are there, so the tag, the length byte and those two are
    // consumed.
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(test::Copy(info.rawConfig.GetData()), Hex("01 02"));

    MPEG4DescriptorIOD iod;
    // The length of an IOD_descriptor is one plain byte, so FF means 255 here and not the start of
    // a longer length. It is cut to the 11 bytes left, and the inner length of 7F is cut in the
    // same way.
    ASSERT_TRUE(iod.ReadIODDescriptor(Hex("1D FF 10 01 02 7F 00 4F FF FF 29 15 FF"), &size));
    EXPECT_EQ(size, 13u);
    EXPECT_EQ(iod.audioProfileLevelIndication, 0x29);
}

// Reading a descriptor inside another takes a further level of calls, so without a limit the input
// could use up the stack. A few levels must still be read, while these long chains must be refused
// as a whole and not just cut short at the limit.
TEST(MPEG4Descriptors, RefuseDescriptorsNestedWithoutEnd) {
    // Each level's length reaches past the data (or, for the IOD_descriptor, holds 255 bytes),
    // so it contains the levels after it.
    const auto nested = [](std::initializer_list<const char*> levels, size_t depth) {
        Bytes pattern;
        for (const char* level : levels) {
            const Bytes one = Hex(level);
            pattern.insert(pattern.end(), one.begin(), one.end());
        }
        Bytes bytes;
        while (bytes.size() < depth * 8) {
            bytes.insert(bytes.end(), pattern.begin(), pattern.end());
        }
        return bytes;
    };
    const char* const es = "03 FF FF FF 7F 00 00 00";
    const char* const od = "01 FF FF FF 7F 00 5F";
    // One round takes 16 bytes, and the one-byte length keeps at most 255 of them. About sixteen
    // rounds are therefore in reach however long the input is, and that depth must already be
    // refused.
    const char* const iod = "1D FF 00 00 02 FF FF FF 7F 00 4F FF FF FF FF FF";
    uint32_t consumed = 0;
    // Four levels are within the limit, which shows that the refusals below are due to the depth
    // and not to the overlong lengths.
    EXPECT_TRUE(MPEG4DescriptorES().Read(nested({es}, 4), &consumed));
    EXPECT_FALSE(MPEG4DescriptorES().Read(nested({es}, 100000), &consumed));
    EXPECT_FALSE(MPEG4DescriptorOD().Read(nested({od}, 100000), &consumed));
    // ES and OD descriptors take turns here, so the depth has to be counted across both types; a
    // separate count in each would see half of it.
    EXPECT_FALSE(MPEG4DescriptorES().Read(nested({es, od}, 100000), &consumed));
    EXPECT_FALSE(MPEG4DescriptorIOD().ReadIODDescriptor(nested({iod}, 1000), &consumed));
}

}  // namespace
}  // namespace VQS_MPEG4
