/*
 * Runs the MP4 writer with made-up tracks and checks the pacing of its passes, the layout of the
 * finished file and what it does when the output fails. The fixture holds a settable clock, the
 * track list, the settings, the writer and a memory stream. A test adds tracks, calls Start,
 * queues samples (before or after Start), drives passes with WriteStep and ends with Stop. Results
 * are read from the tracks' `written` and `pending` lists, from boxes parsed out of the output, or
 * from ffprobe and FFmpeg run on a real file.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MP4BOX/MovieBoxes.h"
#include "MP4BOX/SampleTableBoxes.h"
#include "TestDevices.h"
#include "TestStreams.h"
#include "muxer/MP4MuxerWriter.h"
#include "support/Files.h"
#include "support/Shell.h"
#include "support/TestBytes.h"

namespace {

using ::testing::ElementsAre;
using ZOLTMUX::MP4MuxerWriter;
using ZOLTMUX::WriterSettings;

// REFERENCE_TIME counts units of 100 ns, so 10,000 of them make a millisecond.
constexpr REFERENCE_TIME kMs = 10'000;
constexpr uint32_t kAudioSampleBytes = 1920;  // 20 ms of 16-bit mono at 48 kHz
constexpr uint64_t k4GiB = uint64_t{1} << 32;

std::vector<uint32_t> TypesOf(const std::vector<std::unique_ptr<ZOLT_BOX::BOX_BASE>>& boxes) {
    std::vector<uint32_t> types;
    for (const auto& box : boxes) {
        types.push_back(box->type);
    }
    return types;
}

// One writer and its streams, run as the manager runs them.
struct WriterRun : ::testing::Test {
    // The list owns the track; the returned pointer is good only until the list deletes it, so
    // tests that call DeleteAll add their tracks anew.
    test::TestStream* Add(const test::TrackKind& kind) {
        return test::AddTestStream(&list, kind, &clock);
    }
    // Pass either a stream or a file name. The settings go both to the list and to the writer, so
    // a test has to change `settings` before it calls Start. Samples queued earlier survive the
    // reset.
    void Start(IStream* stream, const wchar_t* name = nullptr) {
        writer.Reset();
        ASSERT_EQ(writer.Init(stream, &list, name), S_OK);
        list.SetSettings(settings);
        writer.SetSettings(settings);
    }
    // Finish runs even after a failed last pass, and the pass's failure is the one returned. An
    // S_FALSE from the pass is no failure, so Finish then decides the result.
    HRESULT Stop() {
        for (const auto& stream : list) {
            stream->EndOfStream();
        }
        const HRESULT step = writer.WriteStep(true);
        const HRESULT finished = writer.Finish();
        return FAILED(step) ? step : finished;
    }
    // The movie box of a finished file in a stream that stores everything.
    std::unique_ptr<ZOLT_BOX::BOX_MOOV> MovieOf(const test::MemoryStream& stream) {
        for (auto& box : test::ReadBoxes(stream.Contents())) {
            if (box->IsType(FourCC("moov"))) {
                // The cast rests on the type check above. The box is released from the parsed
                // list, so the caller owns it after that list is gone; a file without a movie box
                // gives null.
                return std::unique_ptr<ZOLT_BOX::BOX_MOOV>(
                    static_cast<ZOLT_BOX::BOX_MOOV*>(box.release()));
            }
        }
        return nullptr;
    }

    // Members are built in this order and destroyed in reverse, so the clock and the list exist
    // before the writer that uses them and outlive it.
    test::FixedClock clock{2024, 3, 17, 14, 5, 9};
    MP4MuxerStreamList list;
    WriterSettings settings;
    MP4MuxerWriter writer{clock};
    platform::ComPtr<test::MemoryStream> stream =
        platform::StreamObject::Make<test::MemoryStream>();
};

TEST_F(WriterRun, TwoTracksPlayWithTheIndexAtTheEndAndAtTheBeginning) {
    for (const bool at_beginning : {false, true}) {
        SCOPED_TRACE(at_beginning ? "index at the beginning" : "index at the end");
        // The fixture is shared by both rounds, so the tracks of the first must go before the
        // second adds its own.
        list.DeleteAll();
        test::TestStream* const video = Add(test::kVideo);
        test::TestStream* const audio = Add(test::kAudio);
        const test::TempDir dir;
        const std::string path = dir / "two.mp4";
        settings.index_at_beginning = at_beginning;
        Start(nullptr, std::wstring(path.begin(), path.end()).c_str());
        video->Queue(50, 0, 40 * kMs, test::TestStream::kFrameBytes);
        audio->Queue(100, 0, 20 * kMs, kAudioSampleBytes);

        // The slower track's newest sample starts at 1.96 s; nothing later goes yet.
        ASSERT_EQ(writer.WriteStep(false), S_OK);
        // The video's newest sample starts at 49 × 40 = 1960 ms, the audio's at 99 × 20 = 1980 ms,
        // and the earlier one is the limit. Audio samples 0 to 98 start no later than 1960 ms,
        // which makes 99; the hundredth is left for Stop.
        EXPECT_EQ(writer.GetMuxTime(), 1960 * kMs);
        EXPECT_EQ(video->written_samples, 50);
        EXPECT_EQ(audio->written_samples, 99);
        ASSERT_EQ(Stop(), S_OK);
        // Initialising with no stream, list or name takes the finished file away from the writer
        // before other programs read it.
        ASSERT_EQ(writer.Init(nullptr, nullptr, nullptr), S_OK);

        EXPECT_EQ(test::Ffprobe("-count_packets -show_entries "
                                "stream=codec_type,duration,nb_read_packets -of csv=p=0 " +
                                path),
                  "video,2.000000,50\naudio,2.000000,100\n");
        test::Ffmpeg("-i " + path + " -map 0:0 -c copy -f data " + (dir / "video.bin") +
                     " -map 0:1 -c copy -f data " + (dir / "audio.bin"));
        // Sample number i is filled with the byte i + 1, so a lost, repeated or swapped frame
        // would show up in the comparison.
        Bytes video_bytes;
        for (int i = 0; i < 50; ++i) {
            video_bytes.insert(video_bytes.end(), test::TestStream::kFrameBytes,
                               static_cast<uint8_t>(i + 1));
        }
        EXPECT_EQ(test::LoadFile(dir / "video.bin"), video_bytes);
        EXPECT_EQ(test::LoadFile(dir / "audio.bin").size(), 100u * kAudioSampleBytes);

        const Bytes file = test::LoadFile(path);
        const auto boxes = test::ReadBoxes(file);
        const std::vector<uint32_t> order =
            at_beginning ? std::vector{FourCC("ftyp"), FourCC("moov"), FourCC("mdat")}
                         : std::vector{FourCC("ftyp"), FourCC("mdat"), FourCC("moov")};
        EXPECT_EQ(TypesOf(boxes), order);
        // Below 4 GiB the room for a 64-bit size stays zero bytes at the start of the data.
        const auto& mdat = *boxes[at_beginning ? 2 : 1];
        EXPECT_EQ(Bytes(file.begin() + mdat.offset + 8, file.begin() + mdat.offset + 16),
                  Bytes(8, 0));
    }
}

// A run that ends before any input gave a sample still leaves a file that readers take: a movie
// without tracks keeps a timescale (ISO/IEC 14496-12, 8.2.2: units of a second, which 0 is not).
TEST_F(WriterRun, ARunWithoutSamplesLeavesAFileThatReadersTake) {
    const struct {
        const char* name;
        bool index_at_beginning;
        bool fragmented;
    } rows[] = {{"index at the end", false, false},
                {"index at the beginning", true, false},
                {"fragmented", false, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const test::TempDir dir;
        const std::string path = dir / "empty.mp4";
        // Each row sets both flags, since the settings keep their values from the row before.
        settings.index_at_beginning = row.index_at_beginning;
        settings.fragmented = row.fragmented;
        Start(nullptr, std::wstring(path.begin(), path.end()).c_str());
        ASSERT_EQ(Stop(), S_OK);
        ASSERT_EQ(writer.Init(nullptr, &list, nullptr), S_OK);
        EXPECT_EQ(test::Ffprobe("-show_entries format=nb_streams -of csv=p=0 " + path), "0\n");
    }
}

TEST_F(WriterRun, PassesWaitForThirtySamplesOfEveryActiveTrack) {
    test::TestStream* const video = Add(test::kVideo);
    test::TestStream* const audio = Add(test::kAudio);
    Start(stream.Get());
    video->Queue(29, 0, 40 * kMs, 10);
    audio->Queue(29, 0, 20 * kMs, 10);
    EXPECT_TRUE(writer.IsWaiting(false));
    // A flushing pass does not wait, however few samples are queued.
    EXPECT_FALSE(writer.IsWaiting(true));
    video->Queue(1, 29 * 40 * kMs, 40 * kMs, 10);
    EXPECT_TRUE(writer.IsWaiting(false));
    audio->Queue(1, 29 * 20 * kMs, 20 * kMs, 10);
    EXPECT_FALSE(writer.IsWaiting(false));

    // A track quiet for 500 ms holds back neither the pacing nor the time limit.
    clock.milliseconds += 500;
    // Queued after the clock has moved, so the audio is fresh while the video's last sample is 500
    // ms old.
    audio->Queue(1, 30 * 20 * kMs, 20 * kMs, 10);
    EXPECT_FALSE(writer.IsWaiting(false));
    ASSERT_EQ(writer.WriteStep(false), S_OK);
    // The audio's newest sample starts at 30 × 20 = 600 ms, so all 31 go. Video sample 15 starts
    // at 15 × 40 = 600 ms as well, and a start equal to the limit still counts, hence 16.
    EXPECT_EQ(audio->written_samples, 31);
    EXPECT_EQ(video->written_samples, 16);  // those starting no later than 0.6 s
}

TEST_F(WriterRun, APassWritesEachTrackUpToTheSlowestTracksNewestSampleInBlocks) {
    test::TestStream* const first = Add(test::kVideo);
    test::TestStream* const second = Add(test::kAudio);
    Start(stream.Get());
    first->Queue(5, 0, 500 * kMs, 100);   // newest at 2.0 s
    second->Queue(4, 0, 500 * kMs, 100);  // newest at 1.5 s
    ASSERT_EQ(writer.WriteStep(false), S_OK);
    EXPECT_EQ(writer.GetMuxTime(), 1500 * kMs);
    // These stop the test on a wrong count, because back() and front() below need lists that are
    // not empty.
    ASSERT_EQ(first->written.size(), 4u);
    ASSERT_EQ(second->written.size(), 4u);
    // The whole block of the first track lies before the second track's; the samples are not
    // interleaved one by one.
    EXPECT_LT(first->written.back().file_offset, second->written.front().file_offset);

    // The second track has nothing queued: nothing can be written until it has.
    EXPECT_EQ(writer.WriteStep(false), S_FALSE);
    EXPECT_EQ(first->written.size(), 4u);
    // Flushing drops the limit set by the slowest track, so the sample at 2.0 s goes although the
    // other track is empty.
    ASSERT_EQ(writer.WriteStep(true), S_OK);
    EXPECT_EQ(first->written.size(), 5u);
}

TEST_F(WriterRun, TheLongestTrackIsTheLongestInTimeAndAVideoTrackWins) {
    constexpr test::TrackKind kAudio8k{ZOLTMUX::MediaKind::Audio, ZOLTMUX::CodecId::PCM, 8000};
    struct Track {
        test::TrackKind kind;
        int seconds;
    };
    struct Case {
        std::vector<Track> tracks;
        int64_t movie_duration;
        uint32_t movie_timescale;
    };
    // One second at 48 kHz is 48,000 ticks and two at 8 kHz only 16,000, so comparing ticks would
    // pick the wrong track. The pair appears in both orders to show that position does not matter.
    // In the last case the one-second video sets the movie's length although the audio lasts two.
    const Case cases[] = {
        {{{test::kAudio, 1}, {kAudio8k, 2}}, 16000, 8000},
        {{{kAudio8k, 2}, {test::kAudio, 1}}, 16000, 8000},
        {{{test::kAudio, 2}, {test::kVideo, 1}}, 90000, 90000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movie_timescale);
        list.DeleteAll();
        stream = platform::StreamObject::Make<test::MemoryStream>();
        for (const Track& track : c.tracks) {
            Add(track.kind)->Queue(track.seconds * 10, 0, 100 * kMs, 10);
        }
        Start(stream.Get());
        ASSERT_EQ(Stop(), S_OK);
        const auto moov = MovieOf(*stream.Get());
        ASSERT_NE(moov, nullptr);
        EXPECT_EQ(moov->mvhd->duration, c.movie_duration);
        EXPECT_EQ(moov->mvhd->timescale, c.movie_timescale);
        ASSERT_EQ(moov->traks.size(), c.tracks.size());
        for (const ZOLT_BOX::BOX_TRAK* trak : moov->traks) {
            EXPECT_EQ(trak->tkhd->duration, c.movie_duration);
        }
    }
}

TEST_F(WriterRun, MediaDataBeyond4GiBTakeTheRoomLeftForA64BitSize) {
    // Fifteen samples fill the media data to 100 bytes short of 4 GiB; the sixteenth then
    // starts below 4 GiB, and beyond it once an index of more than 100 bytes goes in front.
    constexpr int64_t kFirstSample = 24 + 16;  // after ftyp and the mdat header with its room
    constexpr uint32_t kBigSample = 286'331'143;
    // 14 × 286,331,143 = 4,008,636,002 bytes, which leaves 286,331,154 for the fifteenth sample;
    // the sixteenth then starts at 4,294,967,196.
    constexpr uint32_t kLastBig =
        static_cast<uint32_t>(k4GiB - 100 - kFirstSample - 14 * uint64_t{kBigSample});
    constexpr uint32_t kSmallSample = 1000;
    constexpr int64_t kSmallAt = k4GiB - 100;
    // One sample per chunk gives every sample a chunk offset of its own, 16 in all.
    settings.chunk_max_frames = 1;

    for (const bool at_beginning : {false, true}) {
        SCOPED_TRACE(at_beginning ? "index at the beginning" : "index at the end");
        list.DeleteAll();
        test::TestStream* const video = Add(test::kVideo);
        video->skip_sample_bytes = true;
        video->Queue(14, 0, 40 * kMs, kBigSample);
        video->Queue(1, 14 * 40 * kMs, 40 * kMs, kLastBig);
        video->Queue(1, 15 * 40 * kMs, 40 * kMs, kSmallSample);
        // The bytes read back below lie near the start of the file, or from the last MiB before 4
        // GiB onwards, matching the two bounds given here.
        stream = platform::StreamObject::Make<test::MemoryStream>(1 << 20, k4GiB - (1 << 20));
        settings.index_at_beginning = at_beginning;
        Start(stream.Get());
        ASSERT_EQ(Stop(), S_OK);

        // 16 + 4,294,967,156 + 1000 = 4,294,968,172 bytes, 876 more than 4 GiB, so a 32-bit size
        // cannot hold it.
        const int64_t mdat_bytes = 16 + (kSmallAt - kFirstSample) + kSmallSample;
        int64_t mdat_at = 24;
        int64_t moov_at = 24 + mdat_bytes;
        if (at_beginning) {
            moov_at = 24;
            // With the index in front, the media data start where the movie box ends, so that
            // box's size field gives the place.
            mdat_at = 24 + static_cast<int64_t>(FromBigEndian(stream->Range(24, 4)));
        }
        const Bytes moov_size = stream->Range(moov_at, 4);
        auto boxes = test::ReadBoxes(stream->Range(moov_at, FromBigEndian(moov_size)), moov_at);
        ASSERT_EQ(boxes.size(), 1u);
        auto* moov = static_cast<ZOLT_BOX::BOX_MOOV*>(boxes.front().get());
        const int64_t index_bytes = moov->size;

        // A 32-bit size of 1 says that the real size follows the type as 64 bits, in the eight
        // bytes that stay zero in smaller files.
        EXPECT_EQ(stream->Range(mdat_at, 16),
                  test::Join({test::Hex("00 00 00 01 6D 64 61 74"),
                              ToBigEndian(static_cast<uint64_t>(mdat_bytes))}));
        const ZOLT_BOX::BOX_STCO* const stco = moov->traks.at(0)->mdia->minf->stbl->stco;
        // The last offset, 4,294,967,196, still fits in 32 bits. Moving the data back by the size
        // of the index takes it past 4,294,967,295, and the table has to change to 64-bit entries.
        EXPECT_EQ(stco->type, at_beginning ? FourCC("co64") : FourCC("stco"));
        ASSERT_EQ(stco->chunk_offsets.size(), 16u);
        const int64_t shift = at_beginning ? index_bytes : 0;
        EXPECT_EQ(stco->chunk_offsets.front(), static_cast<uint64_t>(kFirstSample + shift));
        EXPECT_EQ(stco->chunk_offsets.back(), static_cast<uint64_t>(kSmallAt + shift));
        // The samples' bytes moved with the media data: only each last byte is written, with the
        // sample's number.
        EXPECT_EQ(stream->At(kSmallAt + shift - 1), 15);
        EXPECT_EQ(stream->At(kSmallAt + shift + kSmallSample - 1), 16);
    }
}

TEST_F(WriterRun, AFailingDeviceIsReportedOnceForAllAndNothingFollowsIt) {
    test::TestStream* const video = Add(test::kVideo);
    Start(stream.Get());
    constexpr uint32_t kSampleBytes = 100'000;  // the third fills the cache, which is flushed
    video->Queue(10, 0, 40 * kMs, kSampleBytes);
    stream->write_failure = STG_E_MEDIUMFULL;
    EXPECT_EQ(writer.WriteStep(true), STG_E_MEDIUMFULL);
    EXPECT_EQ(video->written.size(), 2u);
    // The third sample, whose write failed, is still queued: two written and eight pending make
    // the ten.
    EXPECT_EQ(video->pending.size(), 8u);

    // Later passes refuse: they take no sample and write nothing, even once the device would
    // work again.
    stream->write_failure = S_OK;
    video->Queue(5, 10 * 40 * kMs, 40 * kMs, kSampleBytes);
    EXPECT_EQ(writer.WriteStep(true), STG_E_MEDIUMFULL);
    EXPECT_EQ(writer.Finish(), STG_E_MEDIUMFULL);
    EXPECT_EQ(writer.GetFailure(), STG_E_MEDIUMFULL);
    EXPECT_EQ(video->written.size(), 2u);
    EXPECT_EQ(video->pending.size(), 13u);
    // The device recorded no write at all, neither from the failing pass nor from the refused
    // calls after it.
    EXPECT_TRUE(stream->write_sizes.empty());

    // Only a reset forgets the failure, which makes the writer usable for another run.
    writer.Reset();
    EXPECT_EQ(writer.GetFailure(), S_OK);
}

TEST_F(WriterRun, ADeviceFailureLeftInTheCacheFailsFinishing) {
    test::TestStream* const video = Add(test::kVideo);
    Start(stream.Get());
    video->Queue(40, 0, 40 * kMs, 10);
    // All 40 samples are taken, but their 400 bytes stay in the cache, so this pass succeeds. The
    // failure set next can come to light only when the cache is emptied at the end of the run.
    ASSERT_EQ(writer.WriteStep(false), S_OK);
    stream->write_failure = E_ACCESSDENIED;
    EXPECT_EQ(Stop(), E_ACCESSDENIED);
    EXPECT_EQ(writer.WriteStep(true), E_ACCESSDENIED);
}

TEST_F(WriterRun, AnOutputFileThatCannotBeOpenedFailsEveryPass) {
    const test::TempDir dir;
    // The directory "missing" is never created, so opening the file fails.
    const std::string path = dir / "missing/out.mp4";
    Add(test::kVideo)->Queue(40, 0, 40 * kMs, 10);
    // Init is called directly because Start would stop at its own check for S_OK. The writer keeps
    // the code from opening and returns the same one from the pass and from Finish.
    const HRESULT opened =
        writer.Init(nullptr, &list, std::wstring(path.begin(), path.end()).c_str());
    EXPECT_TRUE(FAILED(opened));
    EXPECT_EQ(writer.WriteStep(true), opened);
    EXPECT_EQ(writer.Finish(), opened);
}

}  // namespace
