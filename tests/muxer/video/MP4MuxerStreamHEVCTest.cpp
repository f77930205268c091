/*
 * Feeds x265 streams into MP4MuxerStreamHEVC and compares the samples, times, sync flags and
 * 'hvc1' entries with what the encoded packets themselves say. The fixture's writer takes samples
 * while data is still arriving, so results are read from stream.written and writer.Samples(), and
 * they are complete only after EndOfStream(). BuildTrack() follows, and Entries() reads the sample
 * descriptions back out of the track. The fixture's media type states 192 x 108 at 25 frames a
 * second. Some tests feed other sizes or rates, which then have to come from the stream itself.
 */
#include "muxer/video/MP4MuxerStreamHEVC.h"

#include <gmock/gmock.h>

#include <cstring>
#include <random>

#include "MP4BOX/MediaBoxes.h"
#include "MP4BOX/MovieBoxes.h"
#include "MP4BOX/SampleEntryBoxes.h"
#include "MP4BOX/SampleTableBoxes.h"
#include "muxer/DrainingWriter.h"
#include "muxer/MP4MuxerManager.h"
#include "muxer/recording/Recording.h"
#include "streamparser/hevc/HEVCTestStreams.h"
#include "support/TestBytes.h"

namespace ZOLTMUX {
namespace {

using test::HevcType;
using test::HevcUnits;

// A packet's NAL units as a sample holds them (ISO/IEC 14496-15, 4.3.2): each behind its 4-byte
// length, without its start code, and without the parameter sets, which the sample entry holds.
Bytes AsSample(ByteView packet) {
    Bytes sample;
    for (const ByteView unit : HevcUnits(packet)) {
        const uint32_t type = HevcType(unit);
        if (type == VQS_HEVC::kNalVps || type == VQS_HEVC::kNalSps || type == VQS_HEVC::kNalPps) {
            continue;
        }
        // HevcUnits() leaves the start code on each unit, so it is cut off before the length is
        // taken: 5 bytes behind a start code become 00 00 00 05 and those 5 bytes.
        const ByteView nal = unit.subspan(VQS_HEVC::GetStartCodeLength(unit));
        const auto length = ToBigEndian(static_cast<uint32_t>(nal.size()));
        sample.insert(sample.end(), length.begin(), length.end());
        sample.insert(sample.end(), nal.begin(), nal.end());
    }
    return sample;
}

// A random-access point holds an IRAP picture (ITU-T H.265, 3.74).
bool HasIrapSlice(ByteView packet) {
    return std::ranges::any_of(HevcUnits(packet), [](ByteView unit) {
        return VQS_HEVC::HEVCHdrSlice::IsIRAP(HevcType(unit));
    });
}

// The 'hvcC' records of the track's 'hvc1' entries, with each entry's size.
struct Entry {
    uint16_t width = 0;
    uint16_t height = 0;
    ZOLT_BOX::HEVCDecoderConfigurationRecord config;
};

std::vector<Entry> Entries(ZOLT_BOX::BOX_TRAK& trak) {
    // Kept in the order of the 'stsd' box, so element 0 is the entry that sample_description_index
    // 1 refers to.
    std::vector<Entry> entries;
    for (const auto* entry :
         trak.mdia->minf->stbl->stsd->FindChildren<ZOLT_BOX::BOX_SampleEntryVisual>(
             FourCC("hvc1"))) {
        EXPECT_EQ(entry->data_reference_index, 1);
        entries.push_back({entry->width, entry->height,
                           entry->FindChild<ZOLT_BOX::BOX_HVCC>(FourCC("hvcC"))->config});
    }
    return entries;
}

class HevcStreamTest : public testing::Test {
protected:
    void SetUp() override {
        writer.stream = &stream;
        stream.SetNotify(&writer);
        const test::MediaType type =
            test::VideoInfoType(platform::FourCCSubtype("HEVC"), 192, 108, 400000);
        ASSERT_EQ(stream.SetMediaType(&type.type), S_OK);
    }

    // The stop time is left unset, so the stream has to work out where each picture ends. A fatal
    // failure leaves just this helper, and the calling test goes on.
    void Receive(ByteView bytes, REFERENCE_TIME start) {
        ASSERT_TRUE(SUCCEEDED(
            stream.Receive(bytes.data(), static_cast<uint32_t>(bytes.size()), start, kNoTime, 0)));
    }

    // Declared before the stream, which is given its address, so that it is built first and
    // destroyed last.
    MP4MuxerStreamList list;
    MP4MuxerStreamHEVC stream{&list};
    test::DrainingWriter writer;
};

struct Row {
    // Becomes part of the test's name through the generator passed to INSTANTIATE_TEST_SUITE_P, so
    // it has to be unique and made of letters and digits.
    const char* name;
    int rate;
    // Appended as it stands to the x265 options, so it is either empty or starts with a colon. A
    // key given again, such as keyint=300, overrides the earlier keyint=12.
    std::string params;
    test::Feeding feeding;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class HevcEncodingTest : public HevcStreamTest, public testing::WithParamInterface<Row> {};

TEST_P(HevcEncodingTest, EveryPacketBecomesOneSampleWithItsUnitsTimeAndSyncFlag) {
    const Row& row = GetParam();
    const test::TempDir dir;
    // The feeding given to Encode() is the same for each row. It is row.feeding that picks the
    // branch below, and both branches use this one encoding, as packets or as plain bytes.
    const test::Elementary encoded = test::Encode(
        dir, {"video",
              "-f lavfi -i testsrc2=size=192x108:rate=" + std::to_string(row.rate) +
                  ":duration=2 -c:v libx265 -x265-params log-level=none:keyint=12:bframes=3:b-"
                  "pyramid=1" +
                  row.params,
              "hevc",
              {},
              {},
              {},
              test::Feeding::kTimedPackets,
              ""});
    const auto& packets = encoded.packets;
    ASSERT_FALSE(packets.empty());
    // Timed buffers come at a pace of their own, not the stream's, from 5 s on.
    const auto fed_time = [](REFERENCE_TIME start) { return 5 * kUnitsPerSecond + start * 6 / 5; };
    std::vector<REFERENCE_TIME> expected;
    if (row.feeding == test::Feeding::kTimedPackets) {
        for (const test::Packet& packet : packets) {
            // At 25 frames a second the packet at 400,000 is fed at 50,000,000 + 480,000. The
            // steps are 48 ms instead of 40, so timing the pictures by the stream's own rate would
            // miss the expected starts.
            Receive(packet.bytes, fed_time(packet.start));
            // Also counts the packets fed so far: less those written and those pending, it gives
            // the pictures still held inside the stream.
            expected.push_back(fed_time(packet.start));
            // However long its groups, the stream holds a bounded part of them.
            EXPECT_LE(expected.size() - stream.written.size() - stream.pending.size(),
                      MP4MuxerStreamVideo::kMostHeldPictures + 1);
        }
    } else {
        // The fixed seed repeats the same cuts on each run. Pieces are 1 to 3000 bytes long, so a
        // cut can fall inside a start code or a NAL header, and the last piece is clipped to what
        // is left.
        std::mt19937 random(11);
        const ByteView bytes = encoded.bytes;
        for (size_t at = 0; at < bytes.size();) {
            const size_t piece = std::min<size_t>(bytes.size() - at, 1 + random() % 3000);
            Receive(bytes.subspan(at, piece), kNoTime);
            at += piece;
        }
        // Without buffer times the pictures have to land on the encoder's times. At 50 frames a
        // second these are 200,000 apart, although the media type says 400,000.
        for (const test::Packet& packet : packets) {
            expected.push_back(packet.start);
        }
    }
    ASSERT_EQ(stream.EndOfStream(), S_OK);

    const WrittenSamples& written = stream.written;
    ASSERT_EQ(written.size(), packets.size());
    const std::vector<Bytes> samples = writer.Samples();
    for (size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(samples[i], AsSample(packets[i].bytes));
        // The tolerance is 10,000 units or 1 ms, which absorbs rounding and is far below the 20 ms
        // of the shortest frame used here.
        EXPECT_NEAR(written[i].start, expected[i], kUnitsPerSecond / 1000);
        EXPECT_EQ(written[i].sync, HasIrapSlice(packets[i].bytes));
        // Indexes count from 1. Parameter sets that are repeated unchanged, as with
        // repeat-headers, must not open a second entry.
        EXPECT_EQ(written[i].sample_description_index, 1u);
    }

    ZOLT_BOX::BOX_TRAK trak;
    ASSERT_EQ(trak.Init(), S_OK);
    ASSERT_EQ(stream.BuildTrack(&trak), S_OK);
    // 108 lines are coded as 112 with a conformance window.
    EXPECT_EQ(trak.tkhd->width, 192u);
    EXPECT_EQ(trak.tkhd->height, 108u);
    const std::vector<Entry> entries = Entries(trak);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].width, 192);
    EXPECT_EQ(entries[0].height, 108);
}

// Each clip lasts two seconds, so the rows at 50 frames a second have 100 pictures and never reach
// a keyint of 300.
const Row kRows[] = {
    {"TimedAtAPaceOfTheirOwn", 25, "", test::Feeding::kTimedPackets},
    {"UntimedAtFiftyWithSetsOnlyAtTheStart", 50, "", test::Feeding::kUntimedPieces},
    {"TimedWithHashesDelimitersAndOpenGops", 25, ":hash=1:aud=1:open-gop=1",
     test::Feeding::kTimedPackets},
    {"UntimedWithHashesAndRepeatedSets", 30, ":hash=1:repeat-headers=1",
     test::Feeding::kUntimedPieces},
    // Groups longer than the stream holds, handed on in parts.
    {"TimedInGroupsOfSixSeconds", 50, ":keyint=300:hash=1", test::Feeding::kTimedPackets},
    {"UntimedInGroupsOfSixSeconds", 50, ":keyint=300:open-gop=1", test::Feeding::kUntimedPieces},
};

INSTANTIATE_TEST_SUITE_P(Encodings, HevcEncodingTest, testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The NAL unit of that type without its start code.
Bytes SetOf(ByteView stream, uint32_t type) {
    // The first unit of that type is taken. If there is none, the empty result fails the
    // comparison with the entry's set.
    for (const ByteView unit : HevcUnits(stream)) {
        if (HevcType(unit) == type) {
            return test::Copy(unit.subspan(VQS_HEVC::GetStartCodeLength(unit)));
        }
    }
    return {};
}

TEST_F(HevcStreamTest, APictureSizeChangeGivesTheLaterPicturesAnEntryWithTheirOwnSets) {
    constexpr int kPictures = 12;
    const Bytes small = test::EncodeHevc("64x64", 25, kPictures, ":keyint=6");
    // x265 gives both the same PPS.
    const Bytes large = test::EncodeHevc("128x72", 25, kPictures, ":keyint=6");
    Receive(test::Join({small, large, small}), 0);
    ASSERT_EQ(stream.EndOfStream(), S_OK);

    std::vector<uint32_t> indexes;
    for (const WrittenSampleRecord& record : stream.written) {
        indexes.push_back(record.sample_description_index);
    }
    std::vector<uint32_t> expected(kPictures, 1);
    expected.insert(expected.end(), kPictures, 2);
    // The first sets again take their first entry.
    expected.insert(expected.end(), kPictures, 1);
    EXPECT_EQ(indexes, expected);

    ZOLT_BOX::BOX_TRAK trak;
    ASSERT_EQ(trak.Init(), S_OK);
    ASSERT_EQ(stream.BuildTrack(&trak), S_OK);
    const std::vector<Entry> entries = Entries(trak);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].width, 64);
    EXPECT_EQ(entries[0].height, 64);
    EXPECT_EQ(entries[1].width, 128);
    EXPECT_EQ(entries[1].height, 72);
    const std::pair<const Entry&, const Bytes&> parts[] = {{entries[0], small},
                                                           {entries[1], large}};
    for (const auto& [entry, part] : parts) {
        // Each array has to hold exactly one unit. As the PPS bytes are equal in both parts, the
        // second entry needs its own copy even though the PPS did not change.
        const auto& arrays = entry.config.arrays;
        EXPECT_THAT(arrays.at(VQS_HEVC::kNalVps),
                    testing::ElementsAre(SetOf(part, VQS_HEVC::kNalVps)));
        EXPECT_THAT(arrays.at(VQS_HEVC::kNalSps),
                    testing::ElementsAre(SetOf(part, VQS_HEVC::kNalSps)));
        EXPECT_THAT(arrays.at(VQS_HEVC::kNalPps),
                    testing::ElementsAre(SetOf(part, VQS_HEVC::kNalPps)));
    }

    // The fields that FFmpeg's own 'hvcC' of the first part gives.
    const test::TempDir dir;
    test::SaveFile(dir / "small.hevc", small);
    // The / binds before the +, so each path is complete before it joins the command line. With -c
    // copy the coded pictures stay as they are, so both records describe the same parameter sets.
    test::Ffmpeg("-i " + dir / "small.hevc" + " -c copy -tag:v hvc1 " + dir / "small.mp4");
    const Bytes mp4 = test::LoadFile(dir / "small.mp4");
    // The -1 leaves out the literal's terminating zero, which is not part of the box type.
    const auto box = std::search(mp4.begin(), mp4.end(), std::begin("hvcC"), std::end("hvcC") - 1);
    ASSERT_NE(box, mp4.end());
    // The match is the type field, and the 4 bytes before it hold the box size. That size includes
    // the 8 bytes of size and type, so the record is size - 8 bytes from box + 4 on.
    const size_t size = FromBigEndian(ByteView(&*(box - 4), 4));
    ZOLT_BOX::HEVCDecoderConfigurationRecord ffmpeg;
    ASSERT_EQ(ffmpeg.Read(ByteView(&*(box + 4), size - 8)), S_OK);
    const ZOLT_BOX::HEVCDecoderConfigurationRecord& ours = entries[0].config;
    EXPECT_EQ(ours.general_profile_space, ffmpeg.general_profile_space);
    EXPECT_EQ(ours.general_tier_flag, ffmpeg.general_tier_flag);
    EXPECT_EQ(ours.general_profile_idc, ffmpeg.general_profile_idc);
    EXPECT_EQ(ours.general_profile_compatibility_flags, ffmpeg.general_profile_compatibility_flags);
    EXPECT_EQ(ours.general_constraint_indicator_flags, ffmpeg.general_constraint_indicator_flags);
    EXPECT_EQ(ours.general_level_idc, ffmpeg.general_level_idc);
    EXPECT_EQ(ours.chromaFormat, ffmpeg.chromaFormat);
    EXPECT_EQ(ours.bitDepthLumaMinus8, ffmpeg.bitDepthLumaMinus8);
    EXPECT_EQ(ours.bitDepthChromaMinus8, ffmpeg.bitDepthChromaMinus8);
    EXPECT_EQ(ours.lengthSizeMinusOne, ffmpeg.lengthSizeMinusOne);
    EXPECT_EQ(ours.arrays.at(VQS_HEVC::kNalSps), ffmpeg.arrays.at(VQS_HEVC::kNalSps));
}

TEST_F(HevcStreamTest, TheTrackHeaderGivesTheSizeThatTheTrackStartsWith) {
    // 64 x 64 pictures, then 128 x 72: a player shows the track at the size it starts with.
    Receive(test::Join({test::EncodeHevc("64x64", 25, 6, ":keyint=6"),
                        test::EncodeHevc("128x72", 25, 6, ":keyint=6")}),
            0);
    ASSERT_EQ(stream.EndOfStream(), S_OK);
    ZOLT_BOX::BOX_TRAK trak;
    ASSERT_EQ(trak.Init(), S_OK);
    ASSERT_EQ(stream.BuildTrack(&trak), S_OK);
    // Confirms that the second size did get an entry, so that the header had two sizes to choose
    // from.
    ASSERT_EQ(Entries(trak).size(), 2u);
    EXPECT_EQ(trak.tkhd->width, 64u);
    EXPECT_EQ(trak.tkhd->height, 64u);
}

}  // namespace
}  // namespace ZOLTMUX
