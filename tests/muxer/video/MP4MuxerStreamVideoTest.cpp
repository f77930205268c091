#include "muxer/video/MP4MuxerStreamVideo.h"

#include <gmock/gmock.h>

#include <random>

#include "MP4BOX/MediaBoxes.h"
#include "MP4BOX/MovieBoxes.h"
#include "MP4BOX/SampleTableBoxes.h"
#include "muxer/MP4MuxerManager.h"
#include "support/TestBytes.h"

namespace ZOLTMUX {
namespace {

using test::Hex;
using test::Join;
using testing::ElementsAre;
using testing::ElementsAreArray;
using ZOLT_BOX::BOX_CTTS;
using ZOLT_BOX::BOX_STTS;

// Keeps what the cutting hands on; makes no pictures.
class CuttingStream final : public MP4MuxerStreamVideo {
public:
    struct Unit {
        int64_t position;
        Bytes bytes;
        uint32_t start_code_length;
        REFERENCE_TIME time;
        bool operator==(const Unit&) const = default;
    };

    explicit CuttingStream(MP4MuxerStreamList* owner, uint32_t length_size = 0)
        : MP4MuxerStreamVideo("Cutting", owner, CodecId::AVC), length_size_(length_size) {
        Reset();
    }

    HRESULT Receive(const uint8_t* data, uint32_t length, REFERENCE_TIME start, REFERENCE_TIME stop,
                    REFERENCE_TIME media_start) override {
        PASS_IF_FAILED(StoreBuffer(data, length, start, stop, media_start));
        return length_size_ != 0 ? SplitLengthPrefixed(length_size_)
                                 : SplitAtStartCodes(data == nullptr);
    }

    using MP4MuxerStream::parse_position;

    std::vector<Unit> units;

private:
    void ParseUnit(const CutUnit& unit) override {
        units.push_back({unit.position, Bytes(unit.bytes.begin(), unit.bytes.end()),
                         unit.start_code_length, unit.time});
    }
    void CollectPictures(const std::vector<AcessUnitBase*>&, bool, PictureGopBase*) override {}

    uint32_t length_size_;
};

class VideoStreamFixture : public testing::Test {
protected:
    MP4MuxerStreamList list;
};

// NAL-like units of `size` bytes each, start code included, alternating long and short codes.
std::vector<Bytes> Units(int count, size_t size) {
    std::vector<Bytes> units;
    for (int i = 0; i < count; ++i) {
        Bytes unit = i % 2 == 0 ? Hex("00 00 00 01") : Hex("00 00 01");
        unit.push_back(static_cast<uint8_t>(0x41 + i));
        while (unit.size() < size) {
            unit.push_back(static_cast<uint8_t>(0x80 + unit.size()));
        }
        units.push_back(std::move(unit));
    }
    return units;
}

std::vector<CuttingStream::Unit> Expected(const std::vector<Bytes>& units) {
    std::vector<CuttingStream::Unit> expected;
    int64_t position = 0;
    for (const Bytes& unit : units) {
        const uint32_t code = unit[2] == 1 ? 3 : 4;
        expected.push_back({position, unit, code, kNoTime});
        position += static_cast<int64_t>(unit.size());
    }
    return expected;
}

TEST_F(VideoStreamFixture, TheFlushHandsOnEveryUnitUpToTheLastByte) {
    // Twelve-byte units, as a still picture codes to: several start codes lie in the last 32
    // bytes.
    const std::vector<Bytes> units = Units(10, 12);
    Bytes stream;
    for (const Bytes& unit : units) {
        stream.insert(stream.end(), unit.begin(), unit.end());
    }
    CuttingStream cutting(&list);
    ASSERT_EQ(
        cutting.Receive(stream.data(), static_cast<uint32_t>(stream.size()), kNoTime, kNoTime, 0),
        S_OK);
    EXPECT_LT(cutting.units.size(), units.size() - 1);  // the end of the stream is unknown yet
    ASSERT_EQ(cutting.Receive(nullptr, 0, kNoTime, kNoTime, 0), S_OK);
    EXPECT_THAT(cutting.units, ElementsAreArray(Expected(units)));
    EXPECT_EQ(cutting.parse_position, static_cast<int64_t>(stream.size()));
}

TEST_F(VideoStreamFixture, PiecesOfAnySizeAreCutAtTheSamePlaces) {
    const std::vector<Bytes> units = Units(300, 37);
    Bytes stream;
    for (const Bytes& unit : units) {
        stream.insert(stream.end(), unit.begin(), unit.end());
    }
    std::mt19937 random(7);
    for (const size_t largest : {1, 2, 5, 40, 300}) {
        SCOPED_TRACE(largest);
        CuttingStream cutting(&list);
        for (size_t at = 0; at < stream.size();) {
            const size_t piece = std::min<size_t>(stream.size() - at, 1 + random() % largest);
            ASSERT_TRUE(SUCCEEDED(cutting.Receive(stream.data() + at, static_cast<uint32_t>(piece),
                                                  kNoTime, kNoTime, 0)));
            at += piece;
        }
        cutting.Receive(nullptr, 0, kNoTime, kNoTime, 0);
        EXPECT_THAT(cutting.units, ElementsAreArray(Expected(units)));
    }
}

TEST_F(VideoStreamFixture, AUnitTakesTheTimeOfTheLastBufferBegunInsideIt) {
    CuttingStream cutting(&list);
    const Bytes first = Join({Hex("00 00 00 01 09 F0"), Hex("00 00 00 01 06 01 02")});
    const Bytes second = Hex("03 04");  // inside the SEI: its buffer's time is the SEI's
    const Bytes third = Join({Hex("00 00 01 65 88"), Bytes(40, 0x11)});
    cutting.Receive(first.data(), static_cast<uint32_t>(first.size()), 100, kNoTime, 0);
    cutting.Receive(second.data(), static_cast<uint32_t>(second.size()), 200, kNoTime, 0);
    cutting.Receive(third.data(), static_cast<uint32_t>(third.size()), 300, kNoTime, 0);
    cutting.Receive(nullptr, 0, kNoTime, kNoTime, 0);
    ASSERT_EQ(cutting.units.size(), 3u);
    EXPECT_EQ(cutting.units[0].time, 100);
    EXPECT_EQ(cutting.units[1].time, 200);
    EXPECT_EQ(cutting.units[1].bytes, Hex("00 00 00 01 06 01 02 03 04"));
    EXPECT_EQ(cutting.units[2].time, 300);
}

TEST_F(VideoStreamFixture, AStartCodeSplitAcrossBuffersIsFoundWithItsLongForm) {
    CuttingStream cutting(&list);
    const Bytes first = Join({Hex("00 00 00 01 67"), Bytes(40, 0x22), Hex("00")});
    const Bytes second = Join({Hex("00 00 01 68 CE"), Bytes(40, 0x33)});
    cutting.Receive(first.data(), static_cast<uint32_t>(first.size()), kNoTime, kNoTime, 0);
    cutting.Receive(second.data(), static_cast<uint32_t>(second.size()), kNoTime, kNoTime, 0);
    cutting.Receive(nullptr, 0, kNoTime, kNoTime, 0);
    ASSERT_EQ(cutting.units.size(), 2u);
    EXPECT_EQ(cutting.units[0].bytes.size(), 45u);
    EXPECT_EQ(cutting.units[1].start_code_length, 4u);
    EXPECT_EQ(cutting.units[1].position, 45);
}

TEST_F(VideoStreamFixture, ABareStartCodeAtTheEndIsNoPartOfTheLastUnit) {
    CuttingStream cutting(&list);
    const Bytes stream = Hex("00 00 00 01 65 88 84 21 00 00 00 01");
    cutting.Receive(stream.data(), static_cast<uint32_t>(stream.size()), kNoTime, kNoTime, 0);
    cutting.Receive(nullptr, 0, kNoTime, kNoTime, 0);
    ASSERT_EQ(cutting.units.size(), 1u);
    EXPECT_EQ(cutting.units[0].bytes, Hex("00 00 00 01 65 88 84 21"));
}

TEST_F(VideoStreamFixture, ALengthThatRunsPastTheBufferGivesTheRestUp) {
    CuttingStream cutting(&list, 4);
    const Bytes first = Hex("00 00 00 05 65 88 84 00 21 00 00 00 07 41 9A 02");
    const Bytes second = Hex("00 00 00 02 41 9B");
    cutting.Receive(first.data(), static_cast<uint32_t>(first.size()), 0, kNoTime, 0);
    EXPECT_EQ(cutting.parse_position, 16);
    cutting.Receive(second.data(), static_cast<uint32_t>(second.size()), 400000, kNoTime, 0);
    EXPECT_THAT(cutting.units, ElementsAre(CuttingStream::Unit{4, Hex("65 88 84 00 21"), 0, 0},
                                           CuttingStream::Unit{20, Hex("41 9B"), 0, 400000}));
}

// A stream whose written records the test sets.
class TableStream final : public MP4MuxerStreamVideo {
public:
    explicit TableStream(MP4MuxerStreamList* owner)
        : MP4MuxerStreamVideo("Tables", owner, CodecId::AVC) {
        Reset();
    }

    // Durations in the timescale, and composition offsets as signed numbers.
    void Build(WrittenSamples records) {
        written = std::move(records);
        trak = std::make_unique<ZOLT_BOX::BOX_TRAK>();
        ASSERT_EQ(trak->Init(), S_OK);
        ASSERT_EQ(FillVideoTrackHeader(trak.get(), {176, 144}, {176, 144}), S_OK);
        ASSERT_EQ(BuildVideoSampleTables(trak.get()), S_OK);
    }
    const std::vector<BOX_STTS::Entry>& Stts() const {
        return trak->mdia->minf->stbl->stts->entries;
    }
    const std::vector<BOX_CTTS::Entry>& Ctts() const {
        return trak->mdia->minf->stbl->ctts->entries;
    }

    std::unique_ptr<ZOLT_BOX::BOX_TRAK> trak;

private:
    HRESULT Receive(const uint8_t*, uint32_t, REFERENCE_TIME, REFERENCE_TIME,
                    REFERENCE_TIME) override {
        return S_OK;
    }
    void ParseUnit(const CutUnit&) override {}
    void CollectPictures(const std::vector<AcessUnitBase*>&, bool, PictureGopBase*) override {}
};

WrittenSampleRecord Record(uint64_t offset, uint32_t size, int64_t start, int64_t end,
                           bool sync = false) {
    WrittenSampleRecord record;
    record.file_offset = offset;
    record.size = size;
    record.start = start;
    record.end = end;
    record.sync = sync;
    return record;
}

TEST_F(VideoStreamFixture, DurationsComeFromPresentationOrderAndOffsetsFromDecodeTimes) {
    TableStream stream(&list);
    stream.Build({Record(0, 10, 0, 400000, true), Record(10, 20, 1'200'000, 1'600'000),
                  Record(30, 30, 400000, 800000), Record(60, 40, 800000, 1'200'000)});
    EXPECT_THAT(stream.Stts(), ElementsAre(BOX_STTS::Entry{4, 3600}));
    EXPECT_THAT(stream.Ctts(), ElementsAre(BOX_CTTS::Entry{1, 0}, BOX_CTTS::Entry{1, 7200},
                                           BOX_CTTS::Entry{2, static_cast<uint32_t>(-3600)}));
    const auto* stbl = stream.trak->mdia->minf->stbl;
    EXPECT_THAT(stbl->stss->entries, ElementsAre(1));
    EXPECT_THAT(stbl->stsz->sizes, ElementsAre(10, 20, 30, 40));
    EXPECT_THAT(stbl->stco->chunk_offsets, ElementsAre(0));
}

TEST_F(VideoStreamFixture, EverySampleIsComposedAtItsStart) {
    // Groups of 20 presented in reverse decode order, each lasting nothing of its own.
    WrittenSamples records;
    std::vector<int64_t> starts;
    for (int group = 0; group < 3; ++group) {
        for (int i = 19; i >= 0; --i) {
            const int64_t start = (group * 20 + i) * 400000;
            records.push_back(Record(static_cast<uint64_t>(records.size()), 1, start, start));
            starts.push_back(start * 90000 / 10'000'000);
        }
    }
    TableStream stream(&list);
    stream.Build(records);

    std::vector<uint32_t> durations;
    for (const auto& run : stream.Stts()) {
        durations.insert(durations.end(), run.sample_count, run.sample_delta);
    }
    std::vector<uint32_t> offsets;
    for (const auto& run : stream.Ctts()) {
        offsets.insert(offsets.end(), run.sample_count, run.sample_offset);
    }
    ASSERT_EQ(durations.size(), records.size());
    ASSERT_EQ(offsets.size(), records.size());
    int64_t dts = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(dts + static_cast<int32_t>(offsets[i]), starts[i]) << i;
        // The decode times end where the sample presented last ends; it lasts nothing of its own,
        // so the sample decoded last takes no time.
        EXPECT_EQ(durations[i], i == records.size() - 1 ? 0u : 3600u) << i;
        dts += durations[i];
    }
}

TEST_F(VideoStreamFixture, NoSampleIsDecodedLaterThanTheReorderingNeedsItToBe) {
    // The k-th sample in decode order is decoded when the (k - d)-th in presentation order is
    // shown, d frames after the start, d being the deepest reordering of the track: a picture that
    // lasts long because pictures after it are missing, or because the source paused, delays none
    // of the pictures decoded after it. Frames of 40 ms, 3600 ticks.
    constexpr int64_t kFrame = 400000;
    constexpr int64_t kPause = 300 * kUnitsPerSecond;
    constexpr uint32_t kPauseTicks = 300 * 90000;
    constexpr auto kBack = [](int32_t ticks) { return static_cast<uint32_t>(-ticks); };
    struct Case {
        const char* name;
        // In decode order; each lasts a frame.
        std::vector<int64_t> starts;
        std::vector<BOX_STTS::Entry> stts;
        std::vector<BOX_CTTS::Entry> ctts;
    };
    const Case cases[] = {
        // I0 P4 B2 b1 b3 P8 B6 b5, and b7 never came: B6 lasts until P8.
        {"a group of pictures cut short",
         {0, 4 * kFrame, 2 * kFrame, kFrame, 3 * kFrame, 8 * kFrame, 6 * kFrame, 5 * kFrame},
         {{7, 3600}, {1, 7200}},
         {{1, 0},
          {1, 10800},
          {1, 0},
          {1, kBack(7200)},
          {1, kBack(3600)},
          {1, 10800},
          {1, 0},
          {1, kBack(7200)}}},
        // I0 P3 B1 B2 P6 B4 B5, and a pause after P3, which is decoded before B1 and B2; P6 is
        // decoded after the pause, a frame before B4 is shown.
        {"a pause after a P picture",
         {0, 3 * kFrame, kFrame, 2 * kFrame, 6 * kFrame + kPause, 4 * kFrame + kPause,
          5 * kFrame + kPause},
         {{3, 3600}, {1, kPauseTicks}, {1, 7200}, {2, 3600}},
         {{1, 0}, {1, 7200}, {2, kBack(3600)}, {1, 10800}, {2, kBack(3600)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WrittenSamples records;
        for (const int64_t start : c.starts) {
            records.push_back(Record(records.size(), 1, start, start + kFrame, records.empty()));
        }
        TableStream stream(&list);
        stream.Build(records);
        EXPECT_THAT(stream.Stts(), ElementsAreArray(c.stts));
        EXPECT_THAT(stream.Ctts(), ElementsAreArray(c.ctts));
    }
}

// Each sample's decode time and composition time, in decode order, from the track's tables.
std::vector<std::pair<int64_t, int64_t>> DecodeAndCompositionTimes(const TableStream& stream) {
    std::vector<int64_t> decode{0};
    for (const auto& run : stream.Stts()) {
        for (uint32_t n = 0; n < run.sample_count; ++n) {
            decode.push_back(decode.back() + run.sample_delta);
        }
    }
    std::vector<std::pair<int64_t, int64_t>> times;
    for (const auto& run : stream.Ctts()) {
        for (uint32_t n = 0; n < run.sample_count && times.size() + 1 < decode.size(); ++n) {
            const int64_t at = decode[times.size()];
            times.emplace_back(at, at + static_cast<int32_t>(run.sample_offset));
        }
    }
    return times;
}

TEST_F(VideoStreamFixture, APauseTooLongForOneDeltaKeepsEverySampleAtItsTime) {
    // I0 P3 B1 B2 P6 B4 B5 and a pause of 57 days after P3: at the 900 ticks a second of a track
    // that long, 4,432,320,000 ticks, more than one stts delta holds.
    constexpr int64_t kFrame = 400000;
    constexpr int64_t kPause = int64_t{57} * 24 * 3600 * kUnitsPerSecond;
    const int64_t starts[] = {0,
                              3 * kFrame,
                              kFrame,
                              2 * kFrame,
                              6 * kFrame + kPause,
                              4 * kFrame + kPause,
                              5 * kFrame + kPause};
    WrittenSamples records;
    for (const int64_t start : starts) {
        records.push_back(Record(records.size(), 1, start, start + kFrame, records.empty()));
    }
    TableStream stream(&list);
    stream.next_sample_time = 7 * kFrame + kPause;
    stream.Build(records);
    ASSERT_EQ(stream.trak->mdia->mdhd->timescale, 900u);

    const auto times = DecodeAndCompositionTimes(stream);
    ASSERT_EQ(times.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(times[i].second, records[i].start * 900 / kUnitsPerSecond) << i;
        if (i > 0) {
            EXPECT_GT(times[i].first, times[i - 1].first) << i;
        }
    }
}

TEST_F(VideoStreamFixture, AnOffsetAcrossALongPauseTakesTheCoarseTimescale) {
    // I0 P3 B1 B2 and a pause of an hour after B1: P3, shown after it, is decoded before B1,
    // which is shown before it. Its offset of an hour is 324,000,000 ticks at 90000 a second,
    // more than FFmpeg reads (2^28); at 900 a second it is 3,240,000.
    constexpr int64_t kFrame = 400000;
    constexpr int64_t kPause = int64_t{3600} * kUnitsPerSecond;
    const int64_t starts[] = {0, 3 * kFrame + kPause, kFrame, 2 * kFrame + kPause};
    WrittenSamples records;
    for (const int64_t start : starts) {
        records.push_back(Record(records.size(), 1, start, start + kFrame, records.empty()));
    }
    TableStream stream(&list);
    stream.next_sample_time = 4 * kFrame + kPause;
    stream.Build(records);
    EXPECT_EQ(stream.trak->mdia->mdhd->timescale, 900u);
    EXPECT_EQ(stream.trak->mdia->mdhd->duration, (4 * kFrame + kPause) * 900 / kUnitsPerSecond);

    const auto times = DecodeAndCompositionTimes(stream);
    ASSERT_EQ(times.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(times[i].second, records[i].start * 900 / kUnitsPerSecond) << i;
    }
}

TEST_F(VideoStreamFixture, ATrackWithoutSamplesHasOneEmptyTimeToSampleEntry) {
    TableStream stream(&list);
    stream.Build({});
    EXPECT_THAT(stream.Stts(), ElementsAre(BOX_STTS::Entry{0, 0}));
    EXPECT_THAT(stream.trak->mdia->minf->stbl->stsz->sizes, testing::IsEmpty());
}

TEST_F(VideoStreamFixture, VeryLongTracksTakeTheCoarseTimescale) {
    struct Case {
        REFERENCE_TIME end;
        uint32_t timescale;
        int64_t duration;
    };
    for (const Case& expected :
         {Case{238'609'294'222, 90000, 2'147'483'647}, Case{238'609'294'223, 900, 21'474'836}}) {
        TableStream stream(&list);
        stream.next_sample_time = expected.end;
        stream.Build({});
        EXPECT_EQ(stream.trak->mdia->mdhd->timescale, expected.timescale);
        EXPECT_EQ(stream.trak->mdia->mdhd->duration, expected.duration);
    }
}

}  // namespace
}  // namespace ZOLTMUX
