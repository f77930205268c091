/*
 * Drives MP4MuxerManager and MP4MuxerStreamList with FakeStream objects in place of real codec
 * streams, so that the expectations concern the manager and the list alone. The first tests cover
 * which subtypes are accepted, how streams are created and numbered, and when one of them is held
 * back. The ManagerRun tests then go through whole runs into a memory stream: Reset, SetOutput,
 * Start, Receive for each buffer, Stop. They inspect both the samples that the fake recorded and
 * the bytes that came out. The Normalisation tests call the list directly and check that written,
 * queued and later samples share one timeline starting at 0.
 */
#include "muxer/MP4MuxerManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "FakeStream.h"
#include "TestDevices.h"
#include "muxer/MP4MuxerWriter.h"

namespace ZOLTMUX {
namespace {

using platform::FourCCSubtype;
using platform::WaveTagSubtype;
using test::FakeStream;

// REFERENCE_TIME counts units of 100 ns, so an hour is 36'000'000'000 of them, which no longer
// fits in 32 bits.
constexpr REFERENCE_TIME kOneHour = 3600 * kUnitsPerSecond;

// Value initialisation leaves the format pointer null and its size 0, so the returned struct owns
// nothing and can be copied and dropped freely.
AM_MEDIA_TYPE MediaType(const GUID& subtype, const GUID& major = MEDIATYPE_Video) {
    AM_MEDIA_TYPE type{};
    type.majortype = major;
    type.subtype = subtype;
    return type;
}

// Has the signature that SetStreamFactory takes, and is also called directly where a test adds
// streams to the list without a media type.
std::unique_ptr<MP4MuxerStream> MakeFake(MP4MuxerStreamList* owner) {
    return std::make_unique<FakeStream>(owner);
}

// An unchecked downcast, valid only because the streams in these tests are made as FakeStream. A
// null pointer stays null, so a caller can test the result.
FakeStream* Fake(MP4MuxerStream* stream) {
    return static_cast<FakeStream*>(stream);
}

TEST(ManagerTest, AcceptsTheSubtypesOfTheTableWhateverTheMajorType) {
    const MP4MuxerManager manager;
    const GUID accepted[] = {
        FourCCSubtype("H264"),  FourCCSubtype("avc1"),    FourCCSubtype("HEVC"),
        WaveTagSubtype(0x00FF), FourCCSubtype("MP4A"),    WaveTagSubtype(0x2000),
        MEDIASUBTYPE_DOLBY_AC3, MEDIASUBTYPE_MPEG2_VIDEO, FourCCSubtype("XVID"),
        FourCCSubtype("dvsd"),  WaveTagSubtype(0x0001),   MEDIASUBTYPE_MPEG1AudioPayload,
        WaveTagSubtype(0x0055), FourCCSubtype("twos"),    FourCCSubtype("h263"),
    };
    for (const GUID& subtype : accepted) {
        // Audio is the major type for the video subtypes too, so a check that looked at the major
        // type would refuse H264 here.
        const AM_MEDIA_TYPE type = MediaType(subtype, MEDIATYPE_Audio);
        EXPECT_EQ(manager.CheckMediaType(&type), S_OK) << std::hex << subtype.Data1;
    }
    // Near misses: 'h264' differs from the accepted 'H264' only in case, and wave tag 0x0002 is
    // the neighbour of the accepted 0x0001. The last entry is a major type passed as a subtype.
    const GUID refused[] = {FourCCSubtype("h264"), WaveTagSubtype(0x0002), FourCCSubtype("MJPG"),
                            MEDIATYPE_Video};
    for (const GUID& subtype : refused) {
        const AM_MEDIA_TYPE type = MediaType(subtype);
        EXPECT_EQ(manager.CheckMediaType(&type), VFW_E_TYPE_NOT_ACCEPTED)
            << std::hex << subtype.Data1;
    }
    // A four-character code stands for its GUID with the first letter in the lowest byte.
    static_assert(FourCCSubtype("H264").Data1 == 0x34363248);
    EXPECT_EQ(FindStreamClass(WaveTagSubtype(0x0050)), StreamClass::MpegAudio);
}

TEST(ManagerTest, CreatesStreamsOnlyThroughAFactoryThatTheMediaTypeSatisfies) {
    MP4MuxerManager manager;
    manager.SetStreamFactory(StreamClass::AVC, MakeFake);
    // A null factory counts as none: CreateStream with 'MP4A' returns null below.
    manager.SetStreamFactory(StreamClass::AAC, nullptr);
    // Even with a factory registered under Unsupported, the subtypes tried below must not yield a
    // stream.
    manager.SetStreamFactory(StreamClass::Unsupported, MakeFake);

    // Only the subtype decides: an audio major type with an H.264 subtype makes the AVC stream.
    const AM_MEDIA_TYPE avc = MediaType(FourCCSubtype("H264"), MEDIATYPE_Audio);
    MP4MuxerStream* const stream = manager.CreateStream(&avc);
    ASSERT_NE(stream, nullptr);
    // The stream was handed the manager's own list as its owner, the same list that now holds it.
    EXPECT_EQ(stream->owner(), &manager.streams());
    EXPECT_EQ(manager.streams().size(), 1u);

    // No factory for AAC here; 'twos' is accepted but never built; 'MJPG' is not accepted.
    for (const GUID& subtype :
         {FourCCSubtype("MP4A"), FourCCSubtype("twos"), FourCCSubtype("MJPG")}) {
        const AM_MEDIA_TYPE type = MediaType(subtype);
        EXPECT_EQ(manager.CreateStream(&type), nullptr) << std::hex << subtype.Data1;
    }

    // A stream that refuses its media type is not listed.
    manager.SetStreamFactory(StreamClass::AVC, [](MP4MuxerStreamList* owner) {
        auto refusing = std::make_unique<FakeStream>(owner);
        // The factory succeeds and the failure comes only when the stream is given its media type,
        // so the manager must drop an object that already exists.
        refusing->media_type_result = E_FAIL;
        return refusing;
    });
    EXPECT_EQ(manager.CreateStream(&avc), nullptr);
    // Still just the stream made at the top of the test.
    EXPECT_EQ(manager.streams().size(), 1u);
}

TEST(ManagerTest, NumbersTracksInOrderOfCreationWithoutReusingAnId) {
    MP4MuxerManager manager;
    manager.SetStreamFactory(StreamClass::PCM, MakeFake);
    const AM_MEDIA_TYPE pcm = MediaType(WaveTagSubtype(1), MEDIATYPE_Audio);
    MP4MuxerStream* const first = manager.CreateStream(&pcm);
    MP4MuxerStream* const second = manager.CreateStream(&pcm);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->track_id, 1u);
    EXPECT_EQ(second->track_id, 2u);

    // After the removal one stream is left, with id 2. An id taken from the list's size would be 2
    // again and collide with it; the next one is 3. Removing null changes nothing and says so with
    // S_FALSE.
    EXPECT_EQ(manager.RemoveStream(first), S_OK);
    EXPECT_EQ(manager.RemoveStream(nullptr), S_FALSE);
    EXPECT_EQ(manager.CreateStream(&pcm)->track_id, 3u);
    EXPECT_EQ(second->track_id, 2u);
    EXPECT_EQ(manager.streams().size(), 2u);

    manager.Clear();
    EXPECT_TRUE(manager.streams().empty());
    // Clear is what restarts the numbering at 1, once no listed stream can hold an old id.
    EXPECT_EQ(manager.CreateStream(&pcm)->track_id, 1u);
}

TEST(ManagerTest, HoldsBackAStreamOnlyWhenItIsAThousandSamplesAheadOfTheEmptiest) {
    struct Case {
        size_t asking, other;
        bool other_ended;
        bool ahead;
    };
    // The lead is the asking stream's queue less the shortest queue among streams that have not
    // ended: 1500 - 400 = 1100 holds it back, 1500 - 600 = 900 and 999 - 0 = 999 do not. An ended
    // stream gets no more samples, so counting its empty queue would hold the others back for
    // good.
    const Case cases[] = {
        {999, 0, false, false}, {1500, 400, false, true}, {1500, 600, false, false},
        {1500, 0, true, false},  // The asking stream is then the emptiest itself.
        {0, 0, false, false},
    };
    for (const Case& c : cases) {
        MP4MuxerManager manager;
        MP4MuxerStream* const asking = manager.streams().AddStream(MakeFake(&manager.streams()));
        MP4MuxerStream* const other = manager.streams().AddStream(MakeFake(&manager.streams()));
        // Only the number of queued samples matters here, so default-constructed entries are
        // enough.
        asking->pending.resize(c.asking);
        other->pending.resize(c.other);
        other->end_of_stream = c.other_ended;
        EXPECT_EQ(manager.IsStreamAhead(asking), c.ahead) << c.asking << " " << c.other;
    }
}

// One PCM stream in a manager whose output is a memory stream. The stream is created before any
// run and used across several, so Reset has to keep it in the list.
class ManagerRun : public ::testing::Test {
protected:
    void SetUp() override {
        manager.SetStreamFactory(StreamClass::PCM, MakeFake);
        const AM_MEDIA_TYPE pcm = MediaType(WaveTagSubtype(1), MEDIATYPE_Audio);
        stream = Fake(manager.CreateStream(&pcm));
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // stream without checking it.
        ASSERT_NE(stream, nullptr);
    }

    // The filter's order of calls for one run into the memory stream.
    void StartRun() {
        manager.Reset();
        // A failed ASSERT leaves StartRun only, not the test that called it; the test would carry
        // on without a started run.
        ASSERT_EQ(manager.SetOutput(output.Get(), nullptr), S_OK);
        manager.Start(WriterSettings{});
    }

    // Sends buffers that follow each other without a gap, each stop being the next start, and ends
    // at the first result other than S_OK. S_FALSE, the answer outside a run, therefore ends it
    // too.
    HRESULT Feed(int count, REFERENCE_TIME first_start, uint32_t bytes = 100) {
        // The payload is 'Z' throughout, so it cannot spell a box code and upset the searches
        // through the output.
        const Bytes data(bytes, 0x5A);
        for (int i = 0; i < count; ++i) {
            const REFERENCE_TIME start = first_start + i * FakeStream::kSampleLength;
            const HRESULT hr = manager.Receive(stream, data.data(), bytes, start,
                                               start + FakeStream::kSampleLength, 0);
            if (hr != S_OK) {
                return hr;
            }
        }
        return S_OK;
    }

    // The array reference takes exactly four characters and their terminating null; code + 4
    // leaves the null out of the search. Each search resumes one byte after the last hit, or the
    // same hit would be found for ever.
    size_t Count(const char (&code)[5]) const {
        const Bytes contents = output->Contents();
        size_t found = 0;
        for (auto at = contents.begin();
             (at = std::search(at, contents.end(), code, code + 4)) != contents.end(); ++at) {
            ++found;
        }
        return found;
    }

    MP4MuxerManager manager;
    // Borrowed: the manager's list owns the stream.
    FakeStream* stream = nullptr;
    platform::ComPtr<test::MemoryStream> output =
        platform::StreamObject::Make<test::MemoryStream>();
};

TEST_F(ManagerRun, AnswersAnEmptyBufferAtOnceAndRefusesBuffersWhileNotRunning) {
    const uint8_t byte = 1;
    EXPECT_EQ(manager.Receive(stream, &byte, 0, 0, 1, 0), S_OK);
    EXPECT_EQ(manager.Receive(stream, &byte, 1, 0, 1, 0), S_FALSE);
    // Neither call reached the stream: the empty buffer was answered with S_OK and the other
    // refused with S_FALSE by the manager itself.
    EXPECT_EQ(stream->receives, 0);

    StartRun();
    EXPECT_EQ(manager.Receive(stream, &byte, 0, 0, 1, 0), S_OK);
    EXPECT_EQ(manager.Receive(stream, &byte, 1, 0, 1, 0), S_OK);
    EXPECT_EQ(stream->receives, 1);
    EXPECT_EQ(manager.Stop(), S_OK);
    EXPECT_EQ(manager.Receive(stream, &byte, 1, 0, 1, 0), S_FALSE);
    EXPECT_EQ(stream->receives, 1);
}

TEST_F(ManagerRun, StopsOnceWhenStoppedTwice) {
    StartRun();
    ASSERT_EQ(Feed(5, 0), S_OK);
    EXPECT_EQ(manager.Stop(), S_OK);
    EXPECT_EQ(manager.Stop(), S_OK);
    // The second Stop must not end the stream again or write a second moov; it just reports S_OK.
    EXPECT_EQ(stream->ends, 1);
    EXPECT_EQ(Count("moov"), 1u);
    EXPECT_EQ(stream->written.size(), 5u);
}

// A recording whose times begin at one hour: 50 buffers of 40 ms, 2 s in all.
TEST_F(ManagerRun, StartsATrackThatBeginsAtOneHourAtZeroWithTheRecordingsDuration) {
    StartRun();
    ASSERT_EQ(Feed(50, kOneHour), S_OK);
    ASSERT_EQ(manager.Stop(), S_OK);

    ASSERT_EQ(stream->written.size(), 50u);
    // The common start of one hour is taken off every sample: the first begins at 0 and the last
    // ends at 50 * 400'000 = 20'000'000 units, which is 2 s.
    EXPECT_EQ(stream->written.front().start, 0);
    EXPECT_EQ(stream->written.back().end, 2 * kUnitsPerSecond);
    EXPECT_EQ(stream->next_sample_time, 2 * kUnitsPerSecond);

    // The media header (ISO/IEC 14496-12, 8.4.2): version 0, timescale and duration after the
    // two times.
    const Bytes contents = output->Contents();
    const char mdhd[] = "mdhd";
    const auto at = std::search(contents.begin(), contents.end(), mdhd, mdhd + 4);
    ASSERT_NE(at, contents.end());
    // The search finds the box's type code, and four bytes on is the version byte. Version and
    // flags, creation time and modification time take 4 bytes each, which puts the timescale at
    // offset 12 and the duration at 16. Version 1 has 64-bit times and other offsets, hence the
    // assertion on the version before reading on.
    const size_t body = static_cast<size_t>(at - contents.begin()) + 4;
    ASSERT_EQ(contents[body], 0);
    EXPECT_EQ(FromBigEndian(ByteView(contents).subspan(body + 12, 4)), FakeStream::kTimescale);
    EXPECT_EQ(FromBigEndian(ByteView(contents).subspan(body + 16, 4)), 2000u);
}

// Times that no source means, as a damaged or hostile one may stamp them: the buffers' bytes are
// kept, and their samples are timed from their neighbours as untimed ones are.
TEST_F(ManagerRun, TakesATimeFurtherThan2To52UnitsFromZeroAsNone) {
    constexpr REFERENCE_TIME kFar = (int64_t{1} << 52) + 1;
    constexpr REFERENCE_TIME kLength = FakeStream::kSampleLength;
    struct Buffer {
        REFERENCE_TIME start;
        REFERENCE_TIME stop;
    };
    // A start out of range is replaced by the end of the sample before, so the second buffer
    // begins at kLength. In the sixth only the stop is out of range: the start is kept and the
    // sample gets the stream's own length. The last start is exactly 2^52 and still counts, while
    // its stop lies beyond and is replaced by the same value. As the first buffer starts at 0,
    // normalisation at Stop moves nothing.
    const Buffer buffers[] = {
        {0, kLength},
        {kFar, kFar + kLength},
        {2 * kLength, 3 * kLength},
        {std::numeric_limits<REFERENCE_TIME>::min(), -kFar},
        {kNoTime - 1, kNoTime - 1},
        {5 * kLength, kFar},
        {int64_t{1} << 52, (int64_t{1} << 52) + kLength},
    };
    StartRun();
    const uint8_t byte = 1;
    for (const Buffer& buffer : buffers) {
        ASSERT_EQ(manager.Receive(stream, &byte, 1, buffer.start, buffer.stop, buffer.start), S_OK);
    }
    ASSERT_EQ(manager.Stop(), S_OK);

    ASSERT_EQ(stream->written.size(), std::size(buffers));
    const REFERENCE_TIME expected_starts[] = {
        0, kLength, 2 * kLength, 3 * kLength, 4 * kLength, 5 * kLength, int64_t{1} << 52};
    for (size_t i = 0; i < std::size(buffers); ++i) {
        EXPECT_EQ(stream->written[i].start, expected_starts[i]) << "buffer " << i;
        EXPECT_EQ(stream->written[i].end, expected_starts[i] + kLength) << "buffer " << i;
    }
}

TEST_F(ManagerRun, KeepsTheFirstOutputFailureAndFeedsNoStreamBehindIt) {
    StartRun();
    output->write_failure = STG_E_MEDIUMFULL;
    // Buffers of 20 kB: the first pass passes the sink's cache and reaches the device.
    HRESULT hr = S_OK;
    int fed = 0;
    // Written bytes stay in the sink's cache at first, so the device's error appears only after a
    // number of buffers. The limit of 100 ends the loop if it never does.
    while (hr == S_OK && fed < 100) {
        hr = Feed(1, fed * FakeStream::kSampleLength, 20'000);
        ++fed;
    }
    ASSERT_EQ(hr, STG_E_MEDIUMFULL);
    const int receives = stream->receives;
    const size_t pending = stream->pending.size();

    // The error kept from before is returned before the stream is called, so neither its call
    // count nor its queue grows.
    EXPECT_EQ(Feed(3, fed * FakeStream::kSampleLength), STG_E_MEDIUMFULL);
    EXPECT_EQ(stream->receives, receives);
    EXPECT_EQ(stream->pending.size(), pending);
    // Stop reports the same error and leaves the running state, but does not end the stream, as
    // nothing more could be written for it.
    EXPECT_EQ(manager.Stop(), STG_E_MEDIUMFULL);
    EXPECT_FALSE(manager.running());
    EXPECT_EQ(stream->ends, 0);

    // A new run starts clean.
    output->write_failure = S_OK;
    // Starting again has to forget the stored error; otherwise the Feed below would still return
    // it.
    StartRun();
    EXPECT_EQ(Feed(3, 0), S_OK);
    EXPECT_EQ(manager.Stop(), S_OK);
}

// No graph runs long enough for a time some 14 years from 0; such a time is a broken source's, and
// the buffer is kept as an untimed one rather than let the sums of times overflow.
TEST_F(ManagerRun, TakesATimeBeyondTheUsableRangeAsNoTime) {
    constexpr REFERENCE_TIME kLargest = int64_t{1} << 52;
    struct Case {
        REFERENCE_TIME start, stop;
        // A queued_end of kNoTime marks a stop that was dropped, where the expected end is worked
        // out from the stream's sample length.
        REFERENCE_TIME queued_start, queued_end;
    };
    const REFERENCE_TIME length = FakeStream::kSampleLength;
    // The limit itself is usable on both sides of zero. The first case keeps its start of 2^52 but
    // loses its stop, one unit too far; the second keeps both and lasts a single unit. In the last
    // two the start is out of range as well, and since no sample precedes, the buffer is queued
    // from 0 to length.
    const Case cases[] = {
        {kLargest, kLargest + 1, kLargest, kNoTime},
        {-kLargest, 1 - kLargest, -kLargest, 1 - kLargest},
        {kLargest + 1, kNoTime - 1, 0, length},
        {std::numeric_limits<REFERENCE_TIME>::min(), -kLargest - 1, 0, length},
    };
    for (const Case& c : cases) {
        StartRun();
        const uint8_t byte = 1;
        ASSERT_EQ(manager.Receive(stream, &byte, 1, c.start, c.stop, kNoTime - 1), S_OK);
        // One buffer stays queued until Stop. A count of 1 on every pass also shows that nothing
        // was left from the run before.
        ASSERT_EQ(stream->pending.size(), 1u);
        EXPECT_EQ(stream->pending.back().start, c.queued_start) << c.start;
        // Without a stop the sample lasts the stream's own length.
        EXPECT_EQ(stream->pending.back().end,
                  c.queued_end == kNoTime ? c.queued_start + length : c.queued_end)
            << c.start;
        EXPECT_EQ(manager.Stop(), S_OK);
    }
}

// Normalisation at the level of the stream list ------------------------------------------

class Normalisation : public ::testing::Test {
protected:
    FakeStream* Add() { return Fake(streams.AddStream(std::make_unique<FakeStream>(&streams))); }
    // Puts records straight into the written list, bypassing Receive and CommitSample, so a test
    // can choose the starts of each track.
    static void WriteSamples(FakeStream* stream, REFERENCE_TIME first, int count) {
        for (int i = 0; i < count; ++i) {
            const REFERENCE_TIME start = first + i * FakeStream::kSampleLength;
            WrittenSampleRecord record;
            record.start = start;
            record.end = start + FakeStream::kSampleLength;
            stream->written.push_back(record);
        }
    }

    MP4MuxerStreamList streams;
};

TEST_F(Normalisation, ShiftsEveryTrackByTheEarliestWrittenStart) {
    FakeStream* const audio = Add();
    FakeStream* const video = Add();
    WriteSamples(audio, 5'000'000, 2);
    WriteSamples(video, 5'400'000, 2);
    ASSERT_EQ(streams.NormaliseStartTimes(), S_OK);
    EXPECT_EQ(audio->written[0].start, 0);
    EXPECT_EQ(audio->written[1].end, 800'000);
    EXPECT_EQ(video->written[0].start, 400'000);
    // Both tracks move by the same amount, the smaller of the two first starts. Video keeps its
    // delay of 400'000 units behind audio; moving each track by its own start would lose it.
    EXPECT_EQ(video->time_offset, -5'000'000);
}

TEST_F(Normalisation, ChangesNothingWhenTheEarliestStartIsZeroOrNothingIsWritten) {
    FakeStream* const audio = Add();
    FakeStream* const video = Add();
    ASSERT_EQ(streams.NormaliseStartTimes(), S_OK);
    // With nothing written there is no earliest start, so the offset stays unset and the call
    // still succeeds.
    EXPECT_EQ(audio->time_offset, kNoTime);

    WriteSamples(audio, 0, 2);
    WriteSamples(video, 300'000, 1);
    ASSERT_EQ(streams.NormaliseStartTimes(), S_OK);
    EXPECT_EQ(audio->written[1].start, 400'000);
    EXPECT_EQ(video->written[0].start, 300'000);
    EXPECT_EQ(audio->time_offset, kNoTime);
    EXPECT_EQ(video->time_offset, kNoTime);
}

// Mid-run, as before a first fragment: written, queued and later samples stay on one timeline.
TEST_F(Normalisation, MovesQueuedSamplesAndLaterBuffersOntoTheSameTimeline) {
    FakeStream* const stream = Add();
    const Bytes data(10, 1);
    const REFERENCE_TIME length = FakeStream::kSampleLength;
    for (int i = 0; i < 4; ++i) {
        const REFERENCE_TIME start = kOneHour + i * length;
        ASSERT_EQ(stream->Receive(data.data(), 10, start, start + length, 0), S_OK);
    }
    // Two written, two still queued.
    for (int i = 0; i < 2; ++i) {
        // No writer runs here, so the test gives the sample its file position by hand. The sample
        // is popped only after CommitSample, which works through a pointer into the queue.
        stream->pending.front().file_offset = 0;
        ASSERT_EQ(stream->CommitSample(&stream->pending.front()), S_OK);
        stream->pending.pop_front();
    }
    ASSERT_EQ(streams.NormaliseStartTimes(), S_OK);

    EXPECT_EQ(stream->written[0].start, 0);
    // The third buffer came in at one hour plus 2 * length; though not yet written, it has been
    // moved by the same hour as the two written ones.
    EXPECT_EQ(stream->pending.front().start, 2 * length);
    EXPECT_EQ(stream->next_sample_time, 4 * length);
    // The source goes on stamping its own times. The stream has to apply the stored offset on
    // arrival, or this buffer would land an hour after its neighbours instead of at 4 * length.
    const REFERENCE_TIME later = kOneHour + 4 * length;
    ASSERT_EQ(stream->Receive(data.data(), 10, later, later + length, 0), S_OK);
    EXPECT_EQ(stream->pending.back().start, 4 * length);
    EXPECT_EQ(stream->pending.back().end, 5 * length);
}

}  // namespace
}  // namespace ZOLTMUX
