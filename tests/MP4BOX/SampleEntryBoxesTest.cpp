/*
 * Checks the sample entry boxes of an stsd, and the codec configuration boxes inside them, against
 * bytes spelled out in hex. Expected boxes are built from the inside out: Boxed puts a header
 * around a body, and the result becomes part of the body of the next box. Written turns a box
 * object into bytes for comparison, and test::ReadOne parses such bytes to see that the fields
 * return. The later tests also feed the reader layouts of other writers and malformed boxes that
 * no box object here produced.
 */
#include <gmock/gmock.h>

#include <string_view>

#include "BoxTestIO.h"
#include "MP4BOX/SampleEntryBoxes.h"
#include "support/TestBytes.h"

namespace ZOLT_BOX {
namespace {

using test::Hex;
using test::Join;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// A box of that type around `body`, its size counted here.
Bytes Boxed(std::string_view type, ByteView body) {
    // The 8 covers the size field and the type, so the type must have exactly four characters. An
    // esds body of 4 + 27 bytes gets the size 39.
    const auto size = ToBigEndian(static_cast<uint32_t>(8 + body.size()));
    return Join({size, Bytes(type.begin(), type.end()), body});
}

Bytes Written(BOX_BASE& box) {
    test::VectorIO io;
    EXPECT_EQ(box.Write(&io), S_OK);
    return io.bytes;
}

// The fields that every sample entry starts with: six reserved bytes, data_reference_index 1.
constexpr std::string_view kEntryStart = "000000000000 0001";

// An AVCDecoderConfigurationRecord (ISO/IEC 14496-15, 5.3.3.1) of one SPS and one PPS, with
// 4-byte lengths.
const char* const kAvcRecord = "01 64 00 28 FF E1 0005 676400 28AC 01 0004 68EE3C80";

// ES_Descriptor (ISO/IEC 14496-1, 7.2.6.5) of AAC LC at 44.1 kHz, stereo: ES_ID 1; a
// DecoderConfigDescriptor for objectTypeIndication 0x40, audio, 128 kbit/s, with the
// AudioSpecificConfig 12 10; the predefined SLConfigDescriptor 2.
const char* const kAacDescriptor =
    "03 19 0001 00  04 11 40 15 000000 0001F400 0001F400  05 02 1210  06 01 02";

// Sets the fields that kAacDescriptor spells out in bytes, so the two have to change together.
// Returns its argument so that a call can stand inside Written().
BOX_ESDS& FillAacDescriptor(BOX_ESDS& esds) {
    auto& es = esds.descriptor;
    es.ES_ID = 1;
    es.decoderConfig.valid = true;
    es.decoderConfig.objectTypeIndication = 0x40;
    // Shares a byte with the upstream flag and a reserved 1 bit: 5 << 2 | 1 is the 0x15 of the
    // descriptor.
    es.decoderConfig.streamType = 5;
    es.decoderConfig.maxBitrate = 128000;
    es.decoderConfig.avgBitrate = 128000;
    es.decoderConfig.decSpecificInfo.present = true;
    // Only the raw bytes are set here; the parsed audioConfig is checked on the box that is read
    // back.
    es.decoderConfig.decSpecificInfo.rawConfig.SetData(Hex("1210"));
    es.slConfig.SetPredefined(2);
    return esds;
}

TEST(SampleEntries, VisualEntryWritesItsFieldsAndReadsBack) {
    BOX_STSD stsd;
    auto* const avc1 = stsd.AddChild<BOX_SampleEntryVisual>(FourCC("avc1"));
    // Of the entry's own fields only width and height are set, so the resolution 0x00480000, the
    // frame count 1 and the depth 0x18 in the expected bytes have to come from the box's defaults.
    avc1->width = 1920;
    avc1->height = 1080;
    auto* const avcc = avc1->AddChild<BOX_AVCC>();
    ASSERT_EQ(avcc->config.Parse(Hex(kAvcRecord)), S_OK);

    const Bytes avcc_box = Boxed("avcC", Hex(kAvcRecord));
    const Bytes avc1_box =
        Boxed("avc1", Join({Hex(kEntryStart),
                            Hex("0000 0000 000000000000000000000000"  // pre_defined, reserved
                                "0780 0438 00480000 00480000 00000000 0001"),
                            Bytes(32),  // compressorname
                            Hex("0018 FFFF"), avcc_box}));
    // Guards the hand-made bytes: 8 of header, 8 of entry start, 16 pre_defined and reserved, 18
    // from width to frame count, 32 of compressorname and 4 at the end make 86.
    ASSERT_EQ(avc1_box.size(), 86 + avcc_box.size());
    const Bytes expected = Boxed("stsd", Join({Hex("00000000 00000001"), avc1_box}));
    ASSERT_EQ(Written(stsd), expected);

    const auto read = test::ReadOne<BOX_STSD>(expected);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->children.size(), 1u);
    const auto* const entry = dynamic_cast<BOX_SampleEntryVisual*>(read->children[0].get());
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->IsType(FourCC("avc1")));
    EXPECT_EQ(entry->data_reference_index, 1);
    EXPECT_EQ(entry->width, 1920);
    EXPECT_EQ(entry->height, 1080);
    EXPECT_EQ(entry->depth, 0x18);
    const auto* const read_avcc = entry->FindChild<BOX_AVCC>(FourCC("avcC"));
    ASSERT_NE(read_avcc, nullptr);
    EXPECT_EQ(read_avcc->config.AVCProfileIndication, 0x64);
    EXPECT_THAT(read_avcc->config.sps, ElementsAre(Hex("6764 0028AC")));
    EXPECT_THAT(read_avcc->config.pps, ElementsAre(Hex("68EE3C80")));
}

// The upper half of the 16.16 field holds whole hertz, so 65535 is the last rate that fits.
// Cutting 96000 to 16 bits would leave 30464, a plausible but wrong rate, where the expected field
// is 0.
TEST(SampleEntries, AudioEntryWritesRatesThatFitSixteenBitsAndZeroOtherwise) {
    const struct {
        uint32_t rate;
        const char* field;  // samplerate, 16.16
    } cases[] = {
        {48000, "BB800000"}, {65535, "FFFF0000"}, {65536, "00000000"}, {96000, "00000000"}};
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.rate);
        BOX_SampleEntryAudio mp4a(FourCC("mp4a"));
        mp4a.channelcount = 2;
        mp4a.samplesize = 16;
        mp4a.samplerate = test_case.rate;
        EXPECT_EQ(Written(mp4a), Boxed("mp4a", Join({Hex(kEntryStart),
                                                     Hex("00000000 00000000 0002 0010 0000 0000"),
                                                     Hex(test_case.field)})));
    }
}

TEST(SampleEntries, Ac3EntryCarriesItsSpecificBox) {
    BOX_SampleEntryAudio ac3(FourCC("ac-3"));
    ac3.channelcount = 2;
    ac3.samplesize = 16;
    ac3.samplerate = 48000;
    auto* const dac3 = ac3.AddChild<BOX_DAC3>();
    dac3->bsid = 8;
    dac3->acmod = 7;
    dac3->lfeon = 1;
    dac3->bit_rate_code = 15;
    // fscod 00, bsid 01000, bsmod 000, acmod 111, lfeon 1, bit_rate_code 01111, reserved 00000.
    const Bytes dac3_box = Hex("0000000B 64616333 103DE0");
    ASSERT_EQ(Written(ac3), Boxed("ac-3", Join({Hex(kEntryStart),
                                                Hex("00000000 00000000 0002 0010 0000 0000"
                                                    "BB800000"),
                                                dac3_box})));

    const auto read = test::ReadOne<BOX_DAC3>(dac3_box);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::vector<int>({read->fscod, read->bsid, read->bsmod, read->acmod, read->lfeon,
                                read->bit_rate_code}),
              std::vector<int>({0, 8, 0, 7, 1, 15}));
}

TEST(SampleEntries, EsdsWritesTheDescriptorAndReadsItBackWhole) {
    BOX_ESDS esds;
    const Bytes expected = Boxed("esds", Join({Hex("00000000"), Hex(kAacDescriptor)}));
    ASSERT_EQ(Written(FillAacDescriptor(esds)), expected);

    const auto read = test::ReadOne<BOX_ESDS>(expected);
    ASSERT_NE(read, nullptr);
    const auto& es = read->descriptor;
    EXPECT_EQ(es.ES_ID, 1);
    ASSERT_TRUE(es.decoderConfig.IsValid());
    EXPECT_EQ(es.decoderConfig.objectTypeIndication, 0x40);
    EXPECT_EQ(es.decoderConfig.avgBitrate, 128000u);
    // The bytes 12 10 begin with the bits 00010 0100: object type 2, then frequency index 4, which
    // stands for 44100 Hz. The reader has to decode them from the raw configuration.
    EXPECT_EQ(es.decoderConfig.decSpecificInfo.audioConfig.audioObjectType, 2);
    EXPECT_EQ(es.decoderConfig.decSpecificInfo.audioConfig.samplingFrequency, 44100u);
    ASSERT_TRUE(es.slConfig.IsValid());
    EXPECT_EQ(es.slConfig.predefined, 2);

    // A configuration far longer than any fixed buffer comes back byte for byte.
    BOX_ESDS long_esds;
    auto& config = long_esds.descriptor.decoderConfig;
    config.valid = true;
    config.objectTypeIndication = 0x20;  // MPEG-4 visual: the payload is kept as raw bytes
    config.streamType = 4;
    // A descriptor's length takes 7 bits per byte, so 5000 needs at least two bytes (39 * 128 +
    // 8), where the lengths in kAacDescriptor fit in one.
    Bytes payload(5000);
    for (size_t i = 0; i < payload.size(); ++i) {
        // Since 7 is odd, the values repeat only after 256 bytes, and a lost or shifted byte shows
        // up in the comparison.
        payload[i] = static_cast<uint8_t>(i * 7);
    }
    config.decSpecificInfo.present = true;
    config.decSpecificInfo.rawConfig.SetData(payload);
    long_esds.descriptor.slConfig.SetPredefined(2);
    const auto long_read = test::ReadOne<BOX_ESDS>(Written(long_esds));
    ASSERT_NE(long_read, nullptr);
    EXPECT_THAT(long_read->descriptor.decoderConfig.decSpecificInfo.rawConfig.data,
                ElementsAreArray(payload));
    // The SL configuration follows the payload, so reading it right depends on the long lengths
    // being followed to their exact end.
    EXPECT_EQ(long_read->descriptor.slConfig.predefined, 2);
}

TEST(SampleEntries, HvccCarriesALongRecordWhole) {
    BOX_HVCC hvcc;
    auto& record = hvcc.config;
    record.general_profile_idc = 1;
    record.general_level_idc = 120;
    record.lengthSizeMinusOne = 3;
    Bytes long_sps(3000);
    for (size_t i = 0; i < long_sps.size(); ++i) {
        long_sps[i] = static_cast<uint8_t>(i * 13 + 1);
    }
    // Has to follow the loop, which leaves 1 here. The type sits in bits 1 to 6: 0x42 >> 1 is 33,
    // the key the SPS is stored under.
    long_sps[0] = 0x42;  // NAL unit type 33
    record.arrays = {{32, {Hex("40010C01FFFF")}}, {33, {long_sps}}, {34, {Hex("4401C172B4")}}};
    record.numOfArrays = 3;

    const Bytes written = Written(hvcc);
    ASSERT_GT(written.size(), long_sps.size());
    // The first eight bytes taken as one number have the box size in the upper 32 bits and the
    // type in the lower.
    EXPECT_EQ(FromBigEndian(ByteView(written).first(8)),
              (uint64_t{written.size()} << 32) | FourCC("hvcC"));
    const auto read = test::ReadOne<BOX_HVCC>(written);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->config.general_level_idc, 120);
    EXPECT_EQ(read->config.lengthSizeMinusOne, 3);
    EXPECT_EQ(read->config.arrays, record.arrays);

    // 0x10000 bytes is one more than a 16-bit length can express. record refers into hvcc, so this
    // has to come after the comparison with record.arrays above.
    record.arrays[33].push_back(Bytes(0x10000));
    test::VectorIO io;
    EXPECT_EQ(hvcc.Write(&io), E_FAIL) << "a NAL unit too long for its length field";
}

// 44100.0 as an IEEE 754 double.
constexpr std::string_view kRate44100Double = "40E5888000000000";

TEST(SampleEntries, ReadTheEntryKindsOfOtherWriters) {
    const Bytes esds = Boxed("esds", Join({Hex("00000000"), Hex(kAacDescriptor)}));
    // Version 1: 16 more bytes before the children.
    const Bytes mp4a_v1 = Boxed(
        "mp4a", Join({Hex(kEntryStart), Hex("0001 0000 00000000 0002 0010 FFFE 0000 BB800000"),
                      Hex("00000400 00000001 00000002 00000002"), esds}));
    // Version 2: the rate as a double, the channels and bits in 32 bits, the esds in a 'wave'.
    const Bytes mp4a_v2 = Boxed(
        "mp4a",
        Join({Hex(kEntryStart), Hex("0002 0000 00000000 0003 0010 FFFE 0000 00010000"),
              Hex("00000048"), Hex(kRate44100Double),
              Hex("00000006 7F000000 00000018 0000000C 00000012 00000001"), Boxed("wave", esds)}));
    Bytes format_bytes(32);
    for (size_t i = 0; i < format_bytes.size(); ++i) {
        format_bytes[i] = static_cast<uint8_t>(i);
    }
    // The length 4 is given since the literal holds a zero byte, at which a plain conversion would
    // stop after "ms".
    const Bytes wave_format =
        Boxed(std::string_view("ms\0\x11", 4),
              Join({Hex(kEntryStart), Hex("0000 0000 00000000 0001 0004 0000 0000 56220000"),
                    Bytes(32, 0xAA), format_bytes}));
    const Bytes rtp = Boxed("rtp ", Join({Hex(kEntryStart), Hex("0001 0001 00000578")}));
    const Bytes tx3g = Boxed("tx3g", Hex("000000000000 0001 00000000 01 FF 00000000"));
    const Bytes stsd =
        Boxed("stsd", Join({Hex("00000000 00000005"), mp4a_v1, mp4a_v2, wave_format, rtp, tx3g}));

    const auto read = test::ReadOne<BOX_STSD>(stsd);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->children.size(), 5u);

    const auto* const v1 = dynamic_cast<BOX_SampleEntryAudio*>(read->children[0].get());
    ASSERT_NE(v1, nullptr);
    EXPECT_EQ(v1->channelcount, 2);
    EXPECT_EQ(v1->samplesize, 16);
    EXPECT_EQ(v1->samplerate, 48000u);
    // Finding the esds shows that the 16 extra bytes of version 1 were stepped over before the
    // children were read.
    ASSERT_NE(v1->esds, nullptr);
    EXPECT_EQ(v1->esds->descriptor.decoderConfig.objectTypeIndication, 0x40);

    const auto* const v2 = dynamic_cast<BOX_SampleEntryAudio*>(read->children[1].get());
    ASSERT_NE(v2, nullptr);
    // The old positions hold 3 channels, 16 bits and 0x00010000, that is 1 Hz; the values expected
    // here come from the version 2 fields behind them.
    EXPECT_EQ(v2->samplerate, 44100u);
    EXPECT_EQ(v2->channelcount, 6);
    EXPECT_EQ(v2->samplesize, 24);
    ASSERT_NE(v2->esds, nullptr) << "found inside the 'wave' child";
    EXPECT_EQ(v2->esds->descriptor.slConfig.predefined, 2);

    const auto* const ms = dynamic_cast<BOX_SampleEntryAudio*>(read->children[2].get());
    ASSERT_NE(ms, nullptr);
    EXPECT_EQ(ms->samplerate, 22050u);
    EXPECT_EQ(ms->extra, format_bytes);
    // The format bytes stay raw in extra and are not parsed as child boxes.
    EXPECT_THAT(ms->children, IsEmpty());

    const auto* const hint = dynamic_cast<BOX_RTP*>(read->children[3].get());
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->hinttrackversion, 1);
    EXPECT_EQ(hint->highestcompatibleversion, 1);
    EXPECT_EQ(hint->maxpacketsize, 1400u);

    EXPECT_NE(dynamic_cast<BOX_SampleEntryText*>(read->children[4].get()), nullptr);
}

TEST(SampleEntries, MalformedInputFailsQuietly) {
    // A visual entry has 70 bytes of fixed fields after the entry start and an audio entry 20, so
    // 40 and 10 are too few.
    const Bytes short_visual = Boxed("avc1", Join({Hex(kEntryStart), Bytes(40)}));
    const Bytes short_audio = Boxed("mp4a", Join({Hex(kEntryStart), Bytes(10)}));
    const Bytes short_entry = Boxed("iodt", Bytes(6));
    // A version 2 entry whose rate is not a number.
    const Bytes nan_rate = Boxed(
        "lpcm", Join({Hex(kEntryStart), Hex("0002 0000 00000000 0002 0010 FFFE 0000 00010000"),
                      Hex("00000048 7FF8000000000000"),
                      Hex("00000002 7F000000 00000010 0000000C 00000004 00000001")}));
    // The box sizes themselves are right, so the reader can pass over the three short entries and
    // still reach the fourth, whose NaN rate does not cost it its place.
    const Bytes stsd = Boxed(
        "stsd", Join({Hex("00000000 00000004"), short_visual, short_audio, short_entry, nan_rate}));

    const auto read = test::ReadOne<BOX_STSD>(stsd);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->children.size(), 1u) << "the short entries are dropped";
    const auto* const lpcm = dynamic_cast<BOX_SampleEntryAudio*>(read->children[0].get());
    ASSERT_NE(lpcm, nullptr);
    // Converting NaN to an integer is undefined in C++, so the expected result is a plain 0.
    EXPECT_EQ(lpcm->samplerate, 0u);

    const Bytes hostile[] = {
        Boxed("stsd", Hex("00000000 FFFFFFFF")),                      // more entries than bytes
        Boxed("stsd", Hex("01000000 00000000")),                      // unknown version
        Boxed("dac3", Hex("103D")),                                   // two of its three bytes
        Boxed("esds", Join({Hex("01000000"), Hex(kAacDescriptor)})),  // unknown version
        Boxed("avcC", Hex("01 64 00")),                               // shorter than any record
        Boxed("avcC", Hex("01 64 00 28 FF E1 0040 6764")),            // an SPS past the end
    };
    for (const Bytes& bytes : hostile) {
        SCOPED_TRACE(::testing::PrintToString(bytes));
        // An empty list means that the damaged box is dropped whole, not returned half filled. In
        // the last case the SPS claims 0x40 = 64 bytes and 2 are there.
        EXPECT_THAT(test::ReadBoxes(bytes), IsEmpty());
    }
}

}  // namespace
}  // namespace ZOLT_BOX
