// The filter under what upstream filters do to it: the system's own file source and MPEG audio
// splitter, a flush in the middle of a run, and stops, flushes and ends of stream that race with
// an input held back by flow control.
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "module/Judge.h"
#include "module/MuxGraph.h"
#include "support/Shell.h"

namespace test {
namespace {

using namespace std::chrono_literals;

constexpr double kSecondsPerUnit = 1e-7;
constexpr double kTolerance = 0.001;
// Where the flushed source is held before it starts again: after the first two GOPs.
constexpr long kUnitsBeforeFlush = 24;
constexpr long kAudioFramesBeforeFlush = 40;
// The racing graphs: a video long enough to run far ahead of a paced audio stream, so that flow
// control holds it (1000 queued samples and 1000 more than the emptiest stream).
constexpr int kRaces = 50;
constexpr long kHeldBackUnits = 1000;
constexpr auto kAudioPace = 4ms;
constexpr auto kRaceTimeout = 20s;
constexpr auto kSourceTimeout = 10s;

// The system's file source with the parser `parser` behind it, connected to the multiplexer.
void AddSystemSource(MuxGraph& graph, const std::string& path, const CLSID& parser_id) {
    ComPtr<IBaseFilter> reader;
    ComPtr<IBaseFilter> parser;
    ComPtr<IFileSourceFilter> file;
    ASSERT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               Out(reader)),
              S_OK);
    ASSERT_EQ(
        CoCreateInstance(parser_id, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, Out(parser)),
        S_OK);
    ASSERT_EQ(reader->QueryInterface(IID_IFileSourceFilter, Out(file)), S_OK);
    ASSERT_EQ(file->Load(Wide(path).c_str(), nullptr), S_OK);
    ASSERT_EQ(graph.Graph()->AddFilter(reader.Get(), L"Reader"), S_OK);
    ASSERT_EQ(graph.Graph()->AddFilter(parser.Get(), L"Parser"), S_OK);
    ASSERT_EQ(graph.Graph()->ConnectDirect(FreePin(reader.Get(), PINDIR_OUTPUT).Get(),
                                           FreePin(parser.Get(), PINDIR_INPUT).Get(), nullptr),
              S_OK);
    ASSERT_EQ(graph.ConnectToMux(FreePin(parser.Get(), PINDIR_OUTPUT).Get()), S_OK);
}

// The start times that the example's source stamps on the units of `path`, in seconds.
std::vector<double> SourceTimes(const std::string& path) {
    const std::optional<example::ElementaryStream> stream = example::LoadElementaryStream(path);
    EXPECT_TRUE(stream.has_value()) << path;
    std::vector<double> times;
    for (size_t i = 0; stream && i < stream->units.size(); ++i) {
        times.push_back(static_cast<double>(stream->units[i].start) * kSecondsPerUnit);
    }
    return times;
}

double StreamDuration(const std::string& path) {
    return std::stod(Ffprobe("-show_entries stream=duration -of csv=p=0 " + path));
}

class Upstream : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        video_ = MakeH264(*dir_);
        audio_ = MakeAac(*dir_);
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static std::unique_ptr<TempDir> dir_;
    static Clip video_;
    static Clip audio_;

    ComScope com_;
    TempDir out_;
};

std::unique_ptr<TempDir> Upstream::dir_;
Clip Upstream::video_;
Clip Upstream::audio_;

TEST_F(Upstream, TakesMpegAudioFromTheSystemsFileSourceAndSplitter) {
    const std::string mp3 = MakeMp3(out_);
    const std::string path = out_ / "out.mp4";
    {
        MuxGraph graph;
        AddSystemSource(graph, mp3, CLSID_MPEG1Splitter);
        ASSERT_EQ(graph.AddWriter(path), S_OK);
        ASSERT_EQ(graph.Run(), S_OK);
        EXPECT_EQ(graph.WaitForCompletion(), EC_COMPLETE);
        EXPECT_EQ(graph.Stop(), S_OK);
    }
    ASSERT_EQ(StreamKinds(path), "audio");
    EXPECT_EQ(AudioHash(path, 0), AudioHash(mp3, 0));
    // Every MPEG-1 Layer III frame holds 1152 samples (ISO/IEC 11172-3, 2.4.2.1).
    const double frames = static_cast<double>(PacketTimes(mp3, 0).size());
    EXPECT_NEAR(StreamDuration(path), frames * 1152 / 44100, 0.001);
}

TEST_F(Upstream, TimesGoOnAfterAFlushAndTheFileDecodes) {
    const std::string path = out_ / "out.mp4";
    {
        MuxGraph graph;
        example::StreamSource* video = graph.AddSource(video_.path);
        example::StreamSource* audio = graph.AddSource(audio_.path);
        ASSERT_TRUE(video != nullptr && audio != nullptr);
        ASSERT_EQ(graph.AddWriter(path), S_OK);
        video->HoldAfter(kUnitsBeforeFlush);
        audio->HoldAfter(kAudioFramesBeforeFlush);
        ASSERT_EQ(graph.Run(), S_OK);
        ASSERT_TRUE(WaitUntil([&] { return video->IsHeld() && audio->IsHeld(); }, kSourceTimeout));
        {
            Watchdog watchdog(kSourceTimeout, "a flush of a running input");
            ASSERT_EQ(video->Restart(), S_OK);
        }
        video->HoldAfter(-1);
        audio->HoldAfter(-1);
        EXPECT_EQ(graph.WaitForCompletion(), EC_COMPLETE);
        EXPECT_EQ(graph.Stop(), S_OK);
    }
    ASSERT_EQ(StreamKinds(path), "video,audio");
    // The first two GOPs, then the whole stream again, decoded alike; the audio whole.
    std::vector<std::string> frames = FrameHashes(CutH264(out_, video_.path, kUnitsBeforeFlush), 0);
    const std::vector<std::string> whole = FrameHashes(video_.path, 0);
    frames.insert(frames.end(), whole.begin(), whole.end());
    EXPECT_EQ(FrameHashes(path, 0), frames);
    EXPECT_EQ(AudioHash(path, 1), AudioHash(audio_.path, 0));

    // After the flush the source times its units from zero again; they go on from the latest
    // start time delivered before it (of the first units, only some carry a time), keeping
    // the encoder's spacing.
    const std::vector<double> stamped = SourceTimes(video_.path);
    double latest = 0;
    for (long i = 0; i < kUnitsBeforeFlush; ++i) {
        if (stamped[i] < kSecondsPerUnit * static_cast<double>(kNoTime) / 2) {
            latest = std::max(latest, stamped[i] - stamped[0]);
        }
    }
    const std::vector<double> times = PacketTimes(path, 0);
    ASSERT_EQ(times.size(), kUnitsBeforeFlush + video_.times.size());
    ExpectSameRelativeTimes(
        std::vector(times.begin(), times.begin() + kUnitsBeforeFlush),
        std::vector(video_.times.begin(), video_.times.begin() + kUnitsBeforeFlush));
    ExpectSameRelativeTimes(std::vector(times.begin() + kUnitsBeforeFlush, times.end()),
                            video_.times);
    EXPECT_GE(times[kUnitsBeforeFlush] - times[0] + kTolerance, latest);
    EXPECT_GT(latest, 0);
    const std::vector<double> audio_times = PacketTimes(path, 1);
    EXPECT_TRUE(std::ranges::is_sorted(audio_times));
}

// Stops, flushes and ends of stream while the video input is held back behind a paced audio
// input. Every graph must end in time and leave a file that FFmpeg reads and decodes without
// complaint.
TEST_F(Upstream, StopsFlushesAndEndsRacingWithAHeldBackInputNeitherHangNorSpoilTheFile) {
    const std::string long_video = out_ / "long.h264";
    Ffmpeg(
        "-f lavfi -i testsrc2=size=64x64:rate=25:duration=60 -c:v libx264 -preset ultrafast "
        "-g 25 -bf 2 " +
        long_video);
    enum class Race { kStop, kFlushThenStop, kEnd };
    std::mt19937 random(20240611);
    int held_back_runs = 0;
    std::vector<std::string> files;
    for (int run = 0; run < kRaces; ++run) {
        const auto race = static_cast<Race>(run % 3);
        const auto delay = std::chrono::milliseconds(
            std::uniform_int_distribution<int>(0, race == Race::kStop ? 600 : 150)(random));
        SCOPED_TRACE("run " + std::to_string(run) + ", after " + std::to_string(delay.count()) +
                     " ms");
        files.push_back(out_ / ("race" + std::to_string(run) + ".mp4"));
        Watchdog watchdog(kRaceTimeout, "run " + std::to_string(run));
        MuxGraph graph;
        example::StreamSource* video = graph.AddSource(long_video);
        example::StreamSource* audio = graph.AddSource(audio_.path);
        ASSERT_TRUE(video != nullptr && audio != nullptr);
        ASSERT_EQ(graph.AddWriter(files.back()), S_OK);
        audio->PaceEvery(kAudioPace);
        ASSERT_EQ(graph.Run(), S_OK);
        if (race != Race::kStop) {
            ASSERT_TRUE(
                WaitUntil([&] { return video->Delivered() >= kHeldBackUnits; }, kSourceTimeout));
        }
        std::this_thread::sleep_for(delay);
        // Held back: the video hardly moves while the audio still runs.
        const long before = video->Delivered();
        if (race != Race::kStop && before >= kHeldBackUnits && audio->Delivered() < 60) {
            std::this_thread::sleep_for(20ms);
            held_back_runs += video->Delivered() - before < 100 ? 1 : 0;
        }
        if (race == Race::kFlushThenStop) {
            EXPECT_EQ(video->Restart(), S_OK);
            std::this_thread::sleep_for(delay);
        }
        if (race == Race::kEnd) {
            EXPECT_EQ(graph.WaitForCompletion(), EC_COMPLETE);
        }
        EXPECT_EQ(graph.Stop(), S_OK);
    }
    // Flow control must really have held the video in some of the runs.
    EXPECT_GT(held_back_runs, 0);

    std::string script;
    for (const std::string& file : files) {
        script += "echo \"" + file + ": $(ffprobe -v error -show_entries stream=codec_type -of " +
                  "csv=p=0 " + file + " 2>&1 | tr '\\n' ' ')$(ffprobe -v error -show_frames " +
                  file + " 2>&1 >/dev/null | tr '\\n' ' ')\"\n";
    }
    std::istringstream report(RunShell(script).out);
    int checked = 0;
    for (std::string line; std::getline(report, line); ++checked) {
        EXPECT_THAT(line, ::testing::EndsWith(": video audio ")) << "ffprobe and ffmpeg say";
    }
    EXPECT_EQ(checked, kRaces);
}

}  // namespace
}  // namespace test
