// A split series written by the writer on a clock that the test moves: where the cuts fall, the
// files' names and lengths, and FFmpeg's reading of every file of the series.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "MP4BOX/MovieBoxes.h"
#include "muxer/MP4MuxerWriter.h"
#include "muxer/TestDevices.h"
#include "muxer/TestStreams.h"
#include "support/Files.h"
#include "support/Shell.h"

namespace {

using ::testing::ElementsAre;
using ZOLTMUX::MP4MuxerWriter;
using ZOLTMUX::WriterSettings;

constexpr REFERENCE_TIME kMs = 10'000;
constexpr REFERENCE_TIME kFrameTime = 40 * kMs;
constexpr REFERENCE_TIME kAudioTime = 20 * kMs;
constexpr uint32_t kAudioSampleBytes = 1920;  // 20 ms of 16-bit mono at 48 kHz
// Every tenth picture is a sync sample.
constexpr int kSyncInterval = 10;
// Each pass finds 600 ms of both tracks queued, and the clock one second further on.
constexpr int kFramesPerPass = 15;
constexpr int kAudioPerPass = 30;
constexpr int kPasses = 9;

std::wstring Wide(const std::string& text) {
    return {text.begin(), text.end()};
}

// What the test streams wrote for their samples: sample k of a track is a run of the byte k + 1.
Bytes Runs(int first, int count, uint32_t bytes) {
    Bytes runs;
    for (int k = first; k < first + count; ++k) {
        runs.insert(runs.end(), bytes, static_cast<uint8_t>(k + 1));
    }
    return runs;
}

// The packets of one track of a file, end to end, as FFmpeg reads them.
Bytes TrackPackets(const test::TempDir& dir, const std::string& file, int track) {
    const std::string out = dir / "packets.bin";
    test::Ffmpeg("-i " + file + " -map 0:" + std::to_string(track) + " -c copy -f data " + out);
    return test::LoadFile(out);
}

struct SplitRun : ::testing::Test {
    void Start(IStream* device, const std::string& name) {
        video = test::AddTestStream(&list, test::kVideo, &clock);
        audio = test::AddTestStream(&list, test::kAudio, &clock);
        writer.Reset();
        ASSERT_EQ(writer.Init(device, &list, device == nullptr ? Wide(name).c_str() : nullptr),
                  S_OK);
        settings.crop_time_template = L"*:*:12,15";
        list.SetSettings(settings);
        writer.SetSettings(settings);
    }
    // One pass per wall-clock second from 14:05:09, each after 600 ms more of both tracks.
    void RunPasses() {
        for (int pass = 0; pass < kPasses; ++pass) {
            clock.time.tm_sec = 9 + pass;
            const int first_frame = pass * kFramesPerPass;
            video->Queue(kFramesPerPass, first_frame * kFrameTime, kFrameTime,
                         test::TestStream::kFrameBytes);
            for (int k = 0; k < kFramesPerPass; ++k) {
                auto& sample = video->pending[video->pending.size() - kFramesPerPass + k];
                sample.sync = (first_frame + k) % kSyncInterval == 0;
            }
            audio->Queue(kAudioPerPass, pass * kAudioPerPass * kAudioTime, kAudioTime,
                         kAudioSampleBytes);
            ASSERT_EQ(writer.WriteStep(false), S_OK) << pass;
        }
        ASSERT_EQ(test::EndRun(&list, &writer), S_OK);
    }

    test::FixedClock clock{2024, 3, 17, 14, 5, 9};
    MP4MuxerStreamList list;
    WriterSettings settings;
    MP4MuxerWriter writer{clock};
    test::TestStream* video = nullptr;
    test::TestStream* audio = nullptr;
};

TEST_F(SplitRun, EachFilePlaysAloneAndTheSeriesHoldsEverySampleOnce) {
    const test::TempDir dir;
    // The name repeats at every cut: the later files get a counter.
    Start(nullptr, dir / "rec.mp4");
    RunPasses();

    // Due at 14:05:12 (pass 3, pictures 45 to 59): the cut is the first sync picture then
    // queued, picture 50 at 2.0 s. Due at 14:05:15 (pass 6, pictures 90 to 104): picture 90 at
    // 3.6 s. The audio samples before each cut stay in the file that ends.
    struct Expected {
        std::string name;
        int first_frame, frames, first_audio, audio_samples;
        double seconds;
    };
    const Expected files[] = {
        {"rec.mp4", 0, 50, 0, 100, 2.0},
        {"rec_1.mp4", 50, 40, 100, 80, 1.6},
        // The last file lasts as long as its own samples.
        {"rec_2.mp4", 90, 45, 180, 90, 1.8},
    };
    for (const Expected& file : files) {
        SCOPED_TRACE(file.name);
        const std::string path = dir / file.name;
        // FFmpeg complains of any error while it decodes the whole file.
        test::Ffmpeg("-i " + path + " -f null -");
        EXPECT_EQ(TrackPackets(dir, path, 0),
                  Runs(file.first_frame, file.frames, test::TestStream::kFrameBytes));
        EXPECT_EQ(TrackPackets(dir, path, 1),
                  Runs(file.first_audio, file.audio_samples, kAudioSampleBytes));
        EXPECT_NEAR(std::stod(test::Ffprobe("-show_entries format=duration -of csv=p=0 " + path)),
                    file.seconds, 0.001);
        // Each file's pictures start at 0.
        EXPECT_NEAR(std::stod(test::Ffprobe("-select_streams v -show_entries packet=pts_time "
                                            "-read_intervals %+#1 -of csv=p=0 " +
                                            path)),
                    0.0, 0.001);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "rec_3.mp4"));
}

TEST_F(SplitRun, ADownstreamStreamGetsTheWholeRecordingAsOneFile) {
    const auto device = platform::StreamObject::Make<test::MemoryStream>();
    Start(device.Get(), "");
    RunPasses();

    std::vector<uint32_t> types;
    for (const auto& box : test::ReadBoxes(device->Contents())) {
        types.push_back(box->type);
    }
    EXPECT_THAT(types, ElementsAre(FourCC("ftyp"), FourCC("mdat"), FourCC("moov")));
    EXPECT_EQ(video->written_samples, kPasses * kFramesPerPass);
    EXPECT_EQ(audio->written_samples, kPasses * kAudioPerPass);
}

}  // namespace
