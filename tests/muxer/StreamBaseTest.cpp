#include <gtest/gtest.h>

#include <optional>

#include "FakeStream.h"
#include "MP4BOX/FragmentBoxes.h"
#include "MP4BOX/MediaBoxes.h"
#include "MP4BOX/MovieBoxes.h"
#include "MP4BOX/SampleTableBoxes.h"
#include "muxer/MP4MuxerStream.h"

namespace ZOLTMUX {
namespace {

using test::FakeStream;
using test::Sample;
using ZOLT_BOX::BOX_STSC;
using ZOLT_BOX::BOX_TRUN;

// Collects what is written, and fails every write from a chosen one on.
class RecordingIO : public ZOLTCOMMON::MP4BoxIO {
public:
    HRESULT Write(ByteView data) override {
        if (writes++ >= fail_from) {
            return STG_E_MEDIUMFULL;
        }
        bytes.insert(bytes.end(), data.begin(), data.end());
        return S_OK;
    }
    int64_t GetPosition() override { return base + static_cast<int64_t>(bytes.size()); }
    HRESULT SetPosition(int64_t) override { return E_NOTIMPL; }
    HRESULT Read(MutableByteView) override { return E_NOTIMPL; }
    HRESULT Skip(int64_t) override { return E_NOTIMPL; }

    Bytes bytes;
    int64_t base = 1000;
    int writes = 0;
    int fail_from = 1 << 30;
};

std::unique_ptr<ZOLT_BOX::BOX_TRAK> NewTrak(uint32_t timescale = 0) {
    auto trak = std::make_unique<ZOLT_BOX::BOX_TRAK>();
    EXPECT_EQ(trak->Init(), S_OK);
    trak->mdia->mdhd->timescale = timescale;
    return trak;
}

WrittenSampleRecord Written(uint64_t offset, uint32_t size, int64_t start, int64_t end,
                            bool sync = true, uint32_t description = 1) {
    WrittenSampleRecord record;
    record.file_offset = offset;
    record.size = size;
    record.start = start;
    record.end = end;
    record.sync = sync;
    record.sample_description_index = description;
    return record;
}

// Records at the given offsets and sizes, one description each as listed.
WrittenSamples Records(std::vector<uint64_t> offsets, std::vector<uint32_t> sizes,
                       std::vector<uint32_t> descriptions) {
    WrittenSamples records;
    for (size_t i = 0; i < offsets.size(); ++i) {
        records.push_back(Written(offsets[i], sizes[i], 0, 0, true, descriptions[i]));
    }
    return records;
}

struct StscRow {
    uint32_t first_chunk, samples_per_chunk, description;
};

TEST(StreamBaseTest, BuildsTheChunkTableFromContiguityDescriptionsAndTheLimit) {
    const std::vector<uint32_t> sizes{10, 20, 30, 40, 50, 60};
    const std::vector<uint64_t> contiguous{0, 10, 30, 60, 100, 150};
    struct Case {
        const char* name;
        WrittenSamples records;
        int32_t limit;
        std::vector<uint64_t> chunk_offsets;
        std::vector<StscRow> stsc;
    };
    const Case cases[] = {
        {"one chunk", Records(contiguous, sizes, {1, 1, 1, 1, 1, 1}), -1, {0}, {{1, 6, 1}}},
        {"new description",
         Records(contiguous, sizes, {1, 1, 2, 2, 2, 2}),
         -1,
         {0, 30},
         {{1, 2, 1}, {2, 4, 2}}},
        {"limit 1",
         Records(contiguous, sizes, {1, 1, 2, 2, 2, 2}),
         1,
         contiguous,
         {{1, 1, 1}, {3, 1, 2}}},
        {"gaps",
         Records({0, 20, 40, 50, 60, 70}, {10, 10, 10, 10, 10, 10}, {1, 1, 1, 1, 1, 1}),
         -1,
         {0, 20, 40},
         {{1, 1, 1}, {3, 4, 1}}},
        {"limit 3",
         Records({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, std::vector<uint32_t>(10, 1),
                 std::vector<uint32_t>(10, 1)),
         3,
         {0, 3, 6, 9},
         {{1, 3, 1}, {4, 1, 1}}},
        {"limit 0 is one per chunk",
         Records({0, 1, 2}, {1, 1, 1}, {1, 1, 1}),
         0,
         {0, 1, 2},
         {{1, 1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto trak = NewTrak();
        WriterSettings settings;
        settings.chunk_max_frames = c.limit;
        ASSERT_EQ(MP4MuxerStream::BuildChunkTable(trak.get(), c.records, settings), S_OK);
        const auto* stbl = trak->mdia->minf->stbl;
        EXPECT_EQ(stbl->stco->chunk_offsets, c.chunk_offsets);
        ASSERT_EQ(stbl->stsc->entries.size(), c.stsc.size());
        for (size_t i = 0; i < c.stsc.size(); ++i) {
            const BOX_STSC::Entry& entry = stbl->stsc->entries[i];
            EXPECT_EQ(entry.first_chunk, c.stsc[i].first_chunk) << i;
            EXPECT_EQ(entry.samples_per_chunk, c.stsc[i].samples_per_chunk) << i;
            EXPECT_EQ(entry.sample_description_index, c.stsc[i].description) << i;
        }
    }
}

class StreamBaseSamples : public ::testing::Test {
protected:
    void SetUp() override {
        // "HHaaaHHbbb": two payloads behind two-byte headers that the file does not keep.
        const Bytes bytes{'H', 'H', 'a', 'a', 'a', 'H', 'H', 'b', 'b', 'b'};
        ASSERT_EQ(stream.buffer.Append(bytes.data(), 10, {}), S_OK);
        PendingSampleRecord sample = Sample(2, 3, 0, 100);
        sample.ranges.push_back({7, 3, 0});
        sample.sample_description_index = 2;
        ASSERT_EQ(stream.QueueSample(sample), S_OK);
    }

    FakeStream stream;
    RecordingIO io;
};

TEST_F(StreamBaseSamples, WritesScatteredRangesContiguouslyAndReleasesUpToTheLastRange) {
    ASSERT_EQ(stream.WriteFrontSample(&io), S_OK);

    EXPECT_EQ(io.bytes, (Bytes{'a', 'a', 'a', 'b', 'b', 'b'}));
    EXPECT_TRUE(stream.pending.empty());
    ASSERT_EQ(stream.written.size(), 1u);
    const WrittenSampleRecord& record = stream.written[0];
    EXPECT_EQ(record.file_offset, 1000u);
    EXPECT_EQ(record.size, 6u);
    EXPECT_EQ(record.end, 100);
    EXPECT_EQ(record.sample_description_index, 2u);
    EXPECT_EQ(stream.buffer.read_position(), 10);
    EXPECT_EQ(stream.GetSampleSize(&stream.pending.emplace_back(Sample(0, 4, 0, 0))), 4u);
}

TEST_F(StreamBaseSamples, LeavesAFailedSampleQueuedUnrecordedAndItsBytesHeld) {
    io.fail_from = 1;  // The second range fails.
    EXPECT_EQ(stream.WriteFrontSample(&io), STG_E_MEDIUMFULL);
    EXPECT_EQ(stream.pending.size(), 1u);
    EXPECT_TRUE(stream.written.empty());
    EXPECT_EQ(stream.buffer.read_position(), 0);

    // Once the output takes it, the sample is recorded once, at its new place.
    RecordingIO working;
    working.base = 5000;
    ASSERT_EQ(stream.WriteFrontSample(&working), S_OK);
    ASSERT_EQ(stream.written.size(), 1u);
    EXPECT_EQ(stream.written[0].file_offset, 5000u);
    EXPECT_EQ(stream.WriteFrontSample(&working), S_FALSE);
    EXPECT_EQ(stream.written.size(), 1u);
}

struct FailingNotify : MP4MuxerStreamNotify {
    HRESULT OnSampleQueued() override {
        ++calls;
        return result;
    }
    int calls = 0;
    HRESULT result = S_OK;
};

TEST(StreamBaseTest, TellsTheNotifyTargetOfEveryQueuedSampleAndPassesItsFailureBack) {
    FakeStream stream;
    FailingNotify notify;
    stream.SetNotify(&notify);
    EXPECT_EQ(stream.QueueSample(Sample(0, 1, 0, 1)), S_OK);
    notify.result = STG_E_MEDIUMFULL;
    EXPECT_EQ(stream.QueueSample(Sample(1, 1, 1, 2)), STG_E_MEDIUMFULL);
    EXPECT_EQ(notify.calls, 2);
    EXPECT_EQ(stream.pending.size(), 2u);
    EXPECT_EQ(stream.GetFirstPendingTime(), 0);
}

TEST(StreamBaseTest, IsActiveForHalfASecondAfterItsLastQueuedSampleAcrossTheClockWrap) {
    test::SteppedClock clock;
    FakeStream stream;
    stream.SetClock(&clock);
    EXPECT_FALSE(stream.IsActive());

    struct Case {
        uint32_t queued, now;
        bool active;
    };
    const Case cases[] = {
        {1000, 1000, true},
        {1000, 1499, true},
        {1000, 1500, false},
        {0xFFFFFF00, 0x000000F3, true},  // 499 ms, the clock wrapped in between.
        {0xFFFFFF00, 0x000000F4, false},
    };
    for (const Case& c : cases) {
        clock.milliseconds = c.queued;
        ASSERT_EQ(stream.QueueSample(Sample(0, 0, 0, 0)), S_OK);
        clock.milliseconds = c.now;
        EXPECT_EQ(stream.IsActive(), c.active) << c.queued << " " << c.now;
    }
    stream.Reset();
    EXPECT_FALSE(stream.IsActive());
}

TEST(StreamBaseTest, AddsTheTimeOffsetOnlyOnceItIsSet) {
    FakeStream stream;
    REFERENCE_TIME start = 100, stop = 200;
    ASSERT_EQ(stream.AdjustTime(nullptr, 0, &start, &stop, 0), S_OK);
    EXPECT_EQ(start, 100);
    EXPECT_EQ(stop, 200);

    stream.time_offset = -50;
    ASSERT_EQ(stream.AdjustTime(nullptr, 0, &start, &stop, 0), S_OK);
    EXPECT_EQ(start, 50);
    EXPECT_EQ(stop, 150);
    REFERENCE_TIME untimed = kNoTime, open = kNoTime;
    start = 100;
    ASSERT_EQ(stream.AdjustTime(nullptr, 0, &untimed, &stop, 0), S_OK);
    ASSERT_EQ(stream.AdjustTime(nullptr, 0, &start, &open, 0), S_OK);
    EXPECT_EQ(untimed, kNoTime);
    EXPECT_EQ(start, 50);
    EXPECT_EQ(open, kNoTime);

    stream.Reset();
    EXPECT_EQ(stream.time_offset, kNoTime);
    EXPECT_EQ(ZOLTMUX::MP4MuxerStream("Base", nullptr, CodecId::AAC, MediaKind::Audio)
                  .Receive(nullptr, 0, 0, 0, 0),
              E_NOTIMPL);
}

TEST(StreamBaseTest, PacksTheLanguageWhenEveryLetterIsSet) {
    FakeStream stream;
    auto trak = NewTrak();
    const uint16_t builder_language = trak->mdia->mdhd->language;

    stream.SetLanguage({u'e', 0, u'g'});
    ASSERT_EQ(stream.WriteLanguage(trak.get()), S_OK);
    EXPECT_EQ(trak->mdia->mdhd->language, builder_language);

    stream.SetLanguage({u'e', u'n', u'g'});
    ASSERT_EQ(stream.WriteLanguage(trak.get()), S_OK);
    EXPECT_EQ(trak->mdia->mdhd->language, 0x15C7);
}

// Fragments ---------------------------------------------------------------------------------

class StreamBaseFragments : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(traf.Init(), S_OK); }

    // Contiguous records of `size` bytes from offset 5000.
    void Write(std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> times, std::vector<bool> sync,
               uint32_t size = 100) {
        uint64_t offset = 5000;
        for (size_t i = 0; i < times.size(); ++i) {
            stream.written.push_back(
                Written(offset, size, times[i].first, times[i].second, sync[i]));
            offset += size;
        }
    }

    // As after earlier fragments of the track that ended at `decode_time`, that many `ticks`.
    static void Continue(FakeStream* stream, REFERENCE_TIME decode_time, int64_t ticks) {
        stream->fragment_decode_time = decode_time;
        stream->fragment_decode_ticks = ticks;
        stream->composition_delay = 0;
    }

    FakeStream stream;
    ZOLT_BOX::BOX_TRAF traf;
};

TEST_F(StreamBaseFragments, GivesAnAllSyncRunOfEqualDurationsNoPerSampleFields) {
    auto trak = NewTrak(48000);
    // A later fragment whose decode clock has reached its first start: 1023.99 ticks, truncated.
    const REFERENCE_TIME d = 213333;
    Continue(&stream, d, 1023);
    Write({{d, 2 * d}, {2 * d, 3 * d}, {3 * d, 4 * d}}, {true, true, true});
    ASSERT_EQ(stream.BuildFragment(&traf, trak.get()), S_OK);

    ASSERT_EQ(traf.truns.size(), 1u);
    const BOX_TRUN& trun = *traf.truns[0];
    EXPECT_EQ(trun.flags, 0x201u);
    // Starts at 1023.99, 2047.99, 3071.99 and 4095.99 ticks of 48 kHz truncate to 1023, 2047,
    // 3071 and 4095: every sample lasts 1024 ticks, as an AAC frame does.
    EXPECT_EQ(traf.tfhd->default_sample_duration, 1024u);
    EXPECT_EQ(traf.tfhd->default_sample_flags, 0u);
    EXPECT_EQ(traf.tfhd->base_data_offset, 5000);
    EXPECT_EQ(trun.data_offset, 0);
    ASSERT_EQ(trun.entries.size(), 3u);
    EXPECT_EQ(trun.entries[2], (BOX_TRUN::Entry{0, 100, 0, 0}));
    EXPECT_TRUE(stream.written.empty());
    EXPECT_EQ(stream.fragment_first_offset, 5000u);
    EXPECT_EQ(stream.fragment_first_start, d);
    EXPECT_EQ(stream.fragment_first_time, 1023u);  // 213,333 × 48,000 / 10^7, truncated
    EXPECT_EQ(stream.fragment_decode_time, 4 * d);
}

TEST_F(StreamBaseFragments, StartsANewRunAtASyncSampleAfterNonSyncOnesOrAtAGap) {
    auto trak = NewTrak(90000);
    const REFERENCE_TIME d = 400'000;
    Write({{0, d}, {d, 2 * d}, {2 * d, 3 * d}, {3 * d, 4 * d}, {4 * d, 5 * d}, {5 * d, 6 * d}},
          {true, false, false, false, true, true});
    stream.written[5].file_offset += 8;  // A gap before the last sample.
    ASSERT_EQ(stream.BuildFragment(&traf, trak.get()), S_OK);

    ASSERT_EQ(traf.truns.size(), 3u);
    EXPECT_EQ(traf.truns[0]->entries.size(), 4u);  // S N N N
    EXPECT_TRUE(traf.truns[0]->flags & BOX_TRUN::kSampleFlagsPresent);
    EXPECT_EQ(traf.truns[0]->entries[0].sample_flags, 0u);
    EXPECT_EQ(traf.truns[0]->entries[1].sample_flags, 0x10000u);
    EXPECT_EQ(traf.truns[1]->entries.size(), 1u);  // S, though contiguous
    EXPECT_EQ(traf.truns[1]->data_offset, 400);
    EXPECT_EQ(traf.truns[2]->data_offset, 508);
    EXPECT_EQ(traf.tfhd->base_data_offset, 5000);
}

// Each sample's duration and composition offset as a reader takes them (ISO/IEC 14496-12, 8.8.8):
// its run's own where the run carries them, else the header's default duration and no offset.
std::vector<std::pair<uint32_t, int32_t>> ReadTiming(const ZOLT_BOX::BOX_TRAF& traf) {
    std::vector<std::pair<uint32_t, int32_t>> samples;
    for (const BOX_TRUN* trun : traf.truns) {
        for (const BOX_TRUN::Entry& entry : trun->entries) {
            samples.emplace_back(trun->flags & BOX_TRUN::kSampleDurationPresent
                                     ? entry.sample_duration
                                     : traf.tfhd->default_sample_duration,
                                 trun->flags & BOX_TRUN::kSampleCompositionTimeOffsetPresent
                                     ? static_cast<int32_t>(entry.sample_composition_time_offset)
                                     : 0);
        }
    }
    return samples;
}

TEST_F(StreamBaseFragments, DecodeTimesAdvanceByEachLengthAndTheOffsetsCarryTheReordering) {
    // At 90 kHz; pictures of 400,000 units last 3600 ticks. A first fragment fixes the track's
    // composition delay at its deepest reordering; a later one goes on from the ticks before it.
    struct Case {
        const char* name;
        // The fragment's decode time and ticks before it; none for the track's first fragment.
        std::optional<std::pair<REFERENCE_TIME, int64_t>> after;
        std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> times;
        // (duration, composition offset) of each sample in decode order.
        std::vector<std::pair<uint32_t, int32_t>> timing;
        int64_t delay;
        REFERENCE_TIME decode_time;
        uint8_t version;
    };
    const Case cases[] = {
        // Decoded at 0, 3600, 7200 and 10800 ticks, presented at 0, 10800, 3600 and 7200: the
        // B pictures come 3600 ticks after their starts, so every sample does.
        {"I P B B",
         {},
         {{0, 400'000}, {1'200'000, 1'600'000}, {400'000, 800'000}, {800'000, 1'200'000}},
         {{3600, 3600}, {3600, 10800}, {3600, 0}, {3600, 0}},
         3600,
         1'600'000,
         0},
        {"no reordering",
         {},
         {{0, 400'000}, {400'000, 800'000}, {800'000, 1'200'000}, {1'200'000, 1'600'000}},
         {{3600, 0}, {3600, 0}, {3600, 0}, {3600, 0}},
         0,
         1'600'000,
         0},
        // A sample of no length still takes a tick, which the next one gives back: decoded at 0,
        // 3600 and 3601, presented at 0, 3600 and 3600, one tick late.
        {"a sample of no length",
         {},
         {{0, 400'000}, {400'000, 400'000}, {400'000, 800'000}},
         {{3600, 1}, {1, 1}, {3599, 0}},
         1,
         800'000,
         0},
        // After a fragment without reordering, presented at 14400, 25200, 18000 and 21600: the
        // B pictures must not be decoded after 18000 and 21600, so the P picture before them is
        // cut short and the clock goes on one picture behind.
        {"reordering deeper than the first fragment's",
         std::pair<REFERENCE_TIME, int64_t>{1'600'000, 14400},
         {{1'600'000, 2'000'000},
          {2'800'000, 3'200'000},
          {2'000'000, 2'400'000},
          {2'400'000, 2'800'000}},
         {{3599, 0}, {1, 7201}, {3600, 0}, {3600, 0}},
         0,
         2'800'000,
         0},
        // After 10 ms, starts 0.9 ms (81 ticks) apart for samples of 1 ms: each sample lasts
        // until the next one starts, the last its own length.
        {"input times that run faster than the lengths",
         std::pair<REFERENCE_TIME, int64_t>{100'000, 900},
         {{100'000, 110'000}, {109'000, 119'000}, {118'000, 128'000}},
         {{81, 0}, {81, 0}, {90, 0}},
         0,
         128'000,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeStream fresh;
        if (c.after) {
            Continue(&fresh, c.after->first, c.after->second);
        }
        auto trak = NewTrak(90000);
        ZOLT_BOX::BOX_TRAF fragment;
        ASSERT_EQ(fragment.Init(), S_OK);
        uint64_t offset = 0;
        for (size_t i = 0; i < c.times.size(); ++i) {
            fresh.written.push_back(
                Written(offset, 10, c.times[i].first, c.times[i].second, i == 0));
            offset += 10;
        }
        ASSERT_EQ(fresh.BuildFragment(&fragment, trak.get()), S_OK);

        EXPECT_EQ(ReadTiming(fragment), c.timing);
        EXPECT_EQ(fresh.composition_delay, c.delay);
        EXPECT_EQ(fresh.fragment_decode_time, c.decode_time);
        for (const BOX_TRUN* trun : fragment.truns) {
            EXPECT_EQ(trun->version, c.version);
        }
    }
}

// Each sample's duration and flags as a reader takes them (ISO/IEC 14496-12, 8.8.8): its run's
// own where the run carries them, else the track fragment header's defaults.
std::vector<std::pair<uint32_t, uint32_t>> ReadBack(const ZOLT_BOX::BOX_TRAF& traf) {
    std::vector<std::pair<uint32_t, uint32_t>> samples;
    for (const BOX_TRUN* trun : traf.truns) {
        for (const BOX_TRUN::Entry& entry : trun->entries) {
            samples.emplace_back(
                trun->flags & BOX_TRUN::kSampleDurationPresent ? entry.sample_duration
                                                               : traf.tfhd->default_sample_duration,
                trun->flags & BOX_TRUN::kSampleFlagsPresent ? entry.sample_flags
                                                            : traf.tfhd->default_sample_flags);
        }
    }
    return samples;
}

TEST_F(StreamBaseFragments, EveryRunReadsBackWithItsOwnDurationsAndFlags) {
    auto trak = NewTrak(90000);
    // A later fragment: S N N N of 3600 ticks each, then a sync sample of 1800 ticks, all in the
    // second sample entry.
    const REFERENCE_TIME d = 400'000;
    Continue(&stream, d, 3600);
    Write({{d, 2 * d}, {2 * d, 3 * d}, {3 * d, 4 * d}, {4 * d, 5 * d}, {5 * d, 5 * d + d / 2}},
          {true, false, false, false, true});
    for (ZOLTMUX::WrittenSampleRecord& record : stream.written) {
        record.sample_description_index = 2;
    }
    ASSERT_EQ(stream.BuildFragment(&traf, trak.get()), S_OK);

    ASSERT_EQ(traf.truns.size(), 2u);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {3600, 0}, {3600, 0x10000}, {3600, 0x10000}, {3600, 0x10000}, {1800, 0}};
    EXPECT_EQ(ReadBack(traf), expected);
    EXPECT_EQ(traf.tfhd->sample_description_index, 2u);
}

TEST_F(StreamBaseFragments, BuildsNothingWithoutWrittenSamples) {
    auto trak = NewTrak(90000);
    ASSERT_EQ(stream.BuildFragment(&traf, trak.get()), S_OK);
    EXPECT_TRUE(traf.truns.empty());
    EXPECT_EQ(traf.children.size(), 1u);  // The header alone.
}

}  // namespace
}  // namespace ZOLTMUX
