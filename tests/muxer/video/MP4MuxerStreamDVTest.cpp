/*
 * Takes MP4MuxerStreamDV from a media type through received frames to a finished track, and checks
 * the sample times, sizes and sample entries that result. In the fixture, Frame() feeds a stream
 * that has already accepted a 'dvsd' type, and Stts() ends that stream and builds the track, so a
 * test feeds all its frames first. The tests without the fixture make a new stream for each table
 * row, because the media type itself varies. Times go in as units of 100 ns and come out as 90 kHz
 * ticks.
 */
#include "muxer/video/MP4MuxerStreamDV.h"

#include <gmock/gmock.h>

#include <limits>

#include "MP4BOX/MediaBoxes.h"
#include "MP4BOX/MovieBoxes.h"
#include "MP4BOX/SampleEntryBoxes.h"
#include "MP4BOX/SampleTableBoxes.h"
#include "muxer/DrainingWriter.h"
#include "muxer/MP4MuxerManager.h"
#include "muxer/recording/Recording.h"

namespace ZOLTMUX {
namespace {

using Entry = ZOLT_BOX::BOX_STTS::Entry;
using testing::ElementsAre;
using testing::ElementsAreArray;

MATCHER_P2(SttsRun, count, delta, "") {
    return arg.sample_count == static_cast<uint32_t>(count) &&
           arg.sample_delta == static_cast<uint32_t>(delta);
}

constexpr REFERENCE_TIME kPal = 400'000;

test::MediaType DvType(const char (&subtype)[5], int32_t width = 720, int32_t height = 576,
                       REFERENCE_TIME frame_time = kPal) {
    return test::VideoInfoType(platform::FourCCSubtype(subtype), width, height, frame_time);
}

class DvStreamFixture : public testing::Test {
protected:
    // The media type dies with this method, so whatever a later call needs of it, such as the
    // frame time for untimed frames, has to be kept by the stream.
    void SetUp() override {
        writer.stream = &stream;
        stream.SetNotify(&writer);
        const test::MediaType type = DvType("dvsd");
        ASSERT_EQ(stream.SetMediaType(&type.type), S_OK);
    }

    // A frame of its own bytes, so that each sample can be told from the others.
    void Frame(REFERENCE_TIME start, REFERENCE_TIME stop, uint8_t fill = 0xDD) {
        const Bytes frame(480, fill);
        ASSERT_EQ(stream.Receive(frame.data(), static_cast<uint32_t>(frame.size()), start, stop, 0),
                  S_OK);
    }

    // Ends the stream before it builds the track, so call it once per test and after the last
    // frame. The checks are EXPECT because ASSERT needs a function that returns void.
    ZOLT_BOX::BOX_TRAK* Track() {
        EXPECT_EQ(stream.EndOfStream(), S_OK);
        EXPECT_EQ(trak.Init(), S_OK);
        EXPECT_EQ(stream.BuildTrack(&trak), S_OK);
        return &trak;
    }
    // The reference points into the trak member, so it stays usable as long as the fixture, and
    // other boxes can be inspected after this call.
    const std::vector<Entry>& Stts() { return Track()->mdia->minf->stbl->stts->entries; }

    MP4MuxerStreamList list;
    MP4MuxerStreamDV stream{&list};
    test::DrainingWriter writer;
    ZOLT_BOX::BOX_TRAK trak;
};

TEST_F(DvStreamFixture, FramesAtTwentyFivePerSecondLastOneFrameEach) {
    for (int i = 0; i < 250; ++i) {
        // The fill runs from 0 to 249 and so does not wrap in a byte, which keeps all 250 frames
        // distinct.
        Frame(i * kPal, (i + 1) * kPal, static_cast<uint8_t>(i));
    }
    // Has to come before the checks on trak, which this call fills. One frame is 400,000 x 90,000
    // / 10,000,000 = 3600 ticks, and 250 of them make the duration of 900,000.
    EXPECT_THAT(Stts(), ElementsAre(SttsRun(250, 3600)));
    EXPECT_EQ(stream.next_sample_time, 10 * kUnitsPerSecond);
    EXPECT_EQ(trak.mdia->mdhd->timescale, 90000u);
    EXPECT_EQ(trak.mdia->mdhd->duration, 900'000u);
    // Every frame is a sync sample of its own bytes, unchanged.
    const auto samples = writer.Samples();
    ASSERT_EQ(samples.size(), 250u);
    EXPECT_EQ(samples[7], Bytes(480, 7));
    EXPECT_TRUE(trak.mdia->minf->stbl->stss->entries.empty());
    EXPECT_TRUE(trak.mdia->minf->stbl->ctts->entries.empty());
    EXPECT_THAT(trak.mdia->minf->stbl->stsz->sizes, testing::Each(480u));
}

TEST_F(DvStreamFixture, EndTimesRoundToTheNearerTickSoThatNtscFramesAddUp) {
    // 333,667 units are 3003.003 ticks at 90 kHz: the running ends gain a tick now and then.
    constexpr REFERENCE_TIME kNtsc = 333'667;
    for (int i = 0; i < 834; ++i) {
        Frame(i * kNtsc, (i + 1) * kNtsc);
    }
    // The n-th end lies 0.003n ticks past 3003n. At n = 167 that is 0.501 and rounds up, so the
    // 167th frame gets 3004. At n = 500 it is exactly 1.5, which stays down, so the next extra
    // tick falls to the 501st. At n = 834 it is 2.502.
    EXPECT_THAT(Stts(), ElementsAre(SttsRun(166, 3003), SttsRun(1, 3004), SttsRun(333, 3003),
                                    SttsRun(1, 3004), SttsRun(332, 3003), SttsRun(1, 3004)));
}

TEST_F(DvStreamFixture, TheFirstSampleReachesBackToZeroAndEndsThatGoBackLastNothing) {
    for (int i = 0; i < 5; ++i) {
        Frame(kUnitsPerSecond + i * kPal, kUnitsPerSecond + (i + 1) * kPal);
    }
    // An end before the total (1.2 s) lasts nothing; the next is measured from the total.
    Frame(kUnitsPerSecond / 2, kUnitsPerSecond);
    Frame(3 * kUnitsPerSecond, 3 * kUnitsPerSecond + kPal);
    // In ticks: the first end, 1.04 s, is 93,600 from zero. Four more frames bring the total to
    // 108,000, and the end at 1 s adds 0. The end at 3.04 s is 273,600, which leaves 165,600 for
    // the last sample.
    EXPECT_THAT(Stts(), ElementsAre(SttsRun(1, 93600), SttsRun(4, 3600), SttsRun(1, 0),
                                    SttsRun(1, 165600)));
}

TEST_F(DvStreamFixture, UntimedFramesFollowThePreviousOneByTheFormatsFrameTime) {
    Frame(kUnitsPerSecond, kUnitsPerSecond + kPal);
    Frame(kNoTime, kNoTime);
    Frame(kNoTime, kNoTime);
    // The records are read before the stream ends, so a DV frame has to be handed on as it arrives
    // and not held back.
    ASSERT_EQ(stream.written.size(), 3u);
    EXPECT_EQ(stream.written[2].start, kUnitsPerSecond + 2 * kPal);
    EXPECT_EQ(stream.written[2].end, kUnitsPerSecond + 3 * kPal);
    EXPECT_THAT(Stts(), ElementsAre(SttsRun(1, 93600), SttsRun(2, 3600)));
}

TEST_F(DvStreamFixture, AnEmptyBufferIsNoSample) {
    Frame(0, kPal);
    // Both forms of an empty buffer are tried, a null pointer and a valid pointer with length 0.
    // Each has to return S_OK and add no record.
    ASSERT_EQ(stream.Receive(nullptr, 0, kPal, 2 * kPal, 0), S_OK);
    const uint8_t byte = 0;
    ASSERT_EQ(stream.Receive(&byte, 0, kPal, 2 * kPal, 0), S_OK);
    EXPECT_EQ(stream.written.size(), 1u);
}

TEST(DvStreamTest, AStatedFrameTimeBeyondASecondGivesWayToTheStandardOne) {
    struct Case {
        REFERENCE_TIME stated;
        int32_t height;
        REFERENCE_TIME frame_time;
    };
    // One second is still accepted: 10,000,000 is taken as stated, while 10,000,001, zero and
    // negative values are not. The fallback depends on the height: 400,000 for 576 lines, 333,667
    // for 480.
    const Case cases[] = {
        {kPal, 576, kPal},
        {0, 576, kPal},
        {0, 480, 333'667},
        {-1, 480, 333'667},
        {kUnitsPerSecond, 576, kUnitsPerSecond},
        {kUnitsPerSecond + 1, 576, kPal},
        {std::numeric_limits<REFERENCE_TIME>::max(), 480, 333'667},
    };
    for (const Case& c : cases) {
        MP4MuxerStreamList list;
        MP4MuxerStreamDV stream(&list);
        const test::MediaType type = DvType("dvsd", 720, c.height, c.stated);
        ASSERT_EQ(stream.SetMediaType(&type.type), S_OK);
        EXPECT_EQ(stream.FrameTime(), c.frame_time) << c.stated;
    }
}

TEST(DvStreamTest, TheSubtypeChoosesTheSampleEntryAndTheHeaderTheSize) {
    using platform::FourCCSubtype;
    const struct {
        GUID subtype;
        uint32_t entry;
        int32_t width;
        int32_t height;
    } rows[] = {
        {FourCCSubtype("dvsd"), FourCC("dvcp"), 720, 576},
        {FourCCSubtype("dv25"), FourCC("dvcp"), 720, 480},
        {FourCCSubtype("dv50"), FourCC("dv5p"), 720, 576},
        {FourCCSubtype("dvhd"), FourCC("dv5p"), 1280, 720},
        {FourCCSubtype("dvh1"), FourCC("dvh5"), 1920, 1080},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.width);
        test::MediaType type = DvType("dvsd", row.width, row.height);
        type.type.subtype = row.subtype;
        MP4MuxerStreamList list;
        MP4MuxerStreamDV stream(&list);
        ASSERT_EQ(stream.SetMediaType(&type.type), S_OK);
        ZOLT_BOX::BOX_TRAK trak;
        ASSERT_EQ(trak.Init(), S_OK);
        // No frame has been received, so the entry and the sizes come from the media type alone.
        ASSERT_EQ(stream.BuildTrack(&trak), S_OK);
        const auto& entries = trak.mdia->minf->stbl->stsd->children;
        ASSERT_EQ(entries.size(), 1u);
        const auto* entry = dynamic_cast<ZOLT_BOX::BOX_SampleEntryVisual*>(entries[0].get());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->type, row.entry);
        EXPECT_EQ(entry->width, row.width);
        EXPECT_EQ(entry->height, row.height);
        EXPECT_TRUE(entry->children.empty());
        EXPECT_EQ(trak.tkhd->width, static_cast<uint32_t>(row.width));
        EXPECT_EQ(trak.tkhd->height, static_cast<uint32_t>(row.height));
        EXPECT_NE(trak.mdia->minf->vmhd, nullptr);
    }
}

TEST(DvStreamTest, ShortOrContradictoryFormatBlocksAreRefused) {
    struct Row {
        const char* name;
        std::function<void(test::MediaType&)> spoil;
        // The type still names DV, so that the manager must make no stream of it either.
        bool dv = true;
    };
    const Row rows[] = {
        {"a block one byte short of its header",
         [](test::MediaType& type) { type.type.cbFormat = sizeof(VIDEOINFOHEADER) - 1; }},
        {"no block", [](test::MediaType& type) { type.type.pbFormat = nullptr; }},
        {"another format type",
         [](test::MediaType& type) { type.type.formattype = FORMAT_VideoInfo2; }},
        {"another subtype",
         [](test::MediaType& type) { type.type.subtype = platform::FourCCSubtype("H264"); }, false},
        {"no width",
         [](test::MediaType& type) {
             // Changes the block's own bytes and leaves cbFormat whole, so the block is long
             // enough and the width is the only reason to refuse it.
             reinterpret_cast<VIDEOINFOHEADER*>(type.format.data())->bmiHeader.biWidth = 0;
         }},
        {"a height beyond an entry's 16 bits",
         [](test::MediaType& type) {
             reinterpret_cast<VIDEOINFOHEADER*>(type.format.data())->bmiHeader.biHeight = 70000;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::MediaType type = DvType("dvsd");
        row.spoil(type);
        MP4MuxerStreamList list;
        MP4MuxerStreamDV stream(&list);
        EXPECT_EQ(stream.SetMediaType(&type.type), E_FAIL);
        if (row.dv) {
            MP4MuxerManager manager;
            EXPECT_EQ(manager.CreateStream(&type.type), nullptr);
        }
    }
}

}  // namespace
}  // namespace ZOLTMUX
