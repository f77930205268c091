// The filter under load: four inputs push timed samples from their own threads at their own paces
// while the graph is paused and run, an input is flushed, every input is sought back to the start,
// and the graph stops and starts again, at moments drawn from a fixed seed, in the plain,
// index-first and fragmented layouts. Every run must end, and leave a file that FFmpeg reads and
// decodes without an error, that holds each sample that an input took exactly once, and whose
// tracks keep their sources' times wherever no flush came between.
//
// ZOLTMUX_STRESS_RUNS and ZOLTMUX_TOGGLE_RUNS set how many runs each test makes, to run them for
// longer by hand.
#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <ranges>
#include <thread>

#include "module/Judge.h"
#include "module/MuxGraph.h"

#include <mmreg.h>

#include "platform/MediaType.h"
#include "support/Listing.h"
#include "support/Shell.h"

namespace test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kStressRuns = 24;
constexpr int kToggleRuns = 12;
constexpr unsigned kSeed = 20250301;
// Files are judged, then removed, this many at a time.
constexpr size_t kRunsPerBatch = 25;
constexpr auto kRunTimeout = 60s;
constexpr long kCompletionTimeoutMs = 15'000;
// The planned events of a run fall within this many milliseconds of its start.
constexpr int kEventWindowMs = 900;
// The toggling runs pause and run the graph for up to this long, long enough to see the end.
constexpr int kToggleWindowMs = 1500;
constexpr double kTolerance = 0.001;
constexpr double kSecondsPerUnit = 1e-7;
// The WAVE format tag of AC-3 frames, which the toolchain's headers name after another use.
constexpr WORD kWaveFormatAc3 = 0x2000;

int RunCount(const char* variable, int fallback) {
    const char* value = std::getenv(variable);
    const int count = value != nullptr ? std::atoi(value) : 0;
    return count > 0 ? count : fallback;
}

// One of the inputs that every run connects: a stream, and the pause its source makes after
// each unit, so that the inputs go at different speeds.
struct Input {
    std::string name;
    example::ElementaryStream stream;
    std::chrono::milliseconds pace;
    bool video = false;
};

// A WAVE format block for a stream of compressed audio frames, whose headers tell the rest.
dshow::MediaType CompressedAudioType(WORD tag, DWORD rate) {
    WAVEFORMATEX wave{};
    wave.wFormatTag = tag;
    wave.nChannels = 1;
    wave.nSamplesPerSec = rate;
    dshow::MediaType type(MEDIATYPE_Audio, platform::WaveTagSubtype(tag));
    type.SetFormat(FORMAT_WaveFormatEx, &wave, sizeof wave);
    return type;
}

// The encoders' times begin before 0 by their delay. A source that times its stream from 0, as
// the others here do, keeps the tracks' starts together: in a file without edit lists a track
// that starts later has its first sample stretched back to 0.
void TimeFromZero(example::ElementaryStream* stream) {
    const REFERENCE_TIME delay = stream->units.front().start;
    for (example::Unit& unit : stream->units) {
        unit.start -= delay;
        unit.stop -= delay;
    }
}

enum class Layout { kPlain, kIndexFirst, kFragmented };

const char* LayoutName(Layout layout) {
    switch (layout) {
        case Layout::kPlain:
            return "plain";
        case Layout::kIndexFirst:
            return "index first";
        case Layout::kFragmented:
            return "fragmented";
    }
    return "?";
}

HRESULT SetLayout(MuxGraph& graph, Layout layout) {
    const auto number = [](VARTYPE type, LONG value) {
        VARIANT variant{};
        variant.vt = type;
        variant.lVal = value;
        return variant;
    };
    PASS_IF_FAILED(graph.SetSetting(ZOLTMUX_IndexAtBeginning,
                                    number(VT_I4, layout == Layout::kIndexFirst ? 1 : 0)));
    PASS_IF_FAILED(graph.SetSetting(ZOLTMUX_FragmentedIndex,
                                    number(VT_I4, layout == Layout::kFragmented ? 1 : 0)));
    // Fragments of a second, so that a run writes several.
    return graph.SetSetting(ZOLTMUX_FragmentDuration,
                            number(VT_UI4, layout == Layout::kFragmented ? 1 : 30));
}

enum class Event {
    kPauseRun,    // the graph pauses, and runs again after `pause_ms`
    kFlush,       // input `input` flushes and starts its stream again, unless near its end
    kSeek,        // every input does, as a seek to the start makes them, unless one is
    kStopAndRun,  // the graph stops, which finishes the file, and runs again into a new one
    kStop,        // the graph stops, which ends the run
    kRelease,     // the held input goes on
    kEndSilent,   // the silent input ends its stream
};

struct Planned {
    int at_ms = 0;
    Event event = Event::kPauseRun;
    int input = 0;
    int pause_ms = 0;
};

// What a run does, drawn before it starts.
struct Plan {
    Layout layout = Layout::kPlain;
    // The filter writes its own file ("File Name") rather than through the writer behind it, and
    // so tells the graph itself that the run is complete.
    bool own_file = false;
    // A further input, connected, that sends no sample and ends when told.
    bool silent = false;
    // The input that stops for a while after `hold_after` units, and the one that ends its
    // stream after `end_after`; -1 for none.
    int held = -1;
    long hold_after = -1;
    int early = -1;
    long end_after = -1;
    std::vector<Planned> events;

    std::string Describe() const {
        static const char* const kNames[] = {"pause/run", "flush",   "seek",      "stop and run",
                                             "stop",      "release", "end silent"};
        std::string text = std::string(LayoutName(layout)) + (own_file ? ", own file" : "") +
                           (silent ? ", a silent input" : "");
        if (held >= 0) {
            text += ", input " + std::to_string(held) + " held after " + std::to_string(hold_after);
        }
        if (early >= 0) {
            text += ", input " + std::to_string(early) + " ends after " + std::to_string(end_after);
        }
        size_t toggles = 0;
        for (const Planned& planned : events) {
            if (planned.event == Event::kPauseRun) {
                ++toggles;
                continue;
            }
            text += ", " + std::string(kNames[static_cast<int>(planned.event)]);
            if (planned.event == Event::kFlush) {
                text += " " + std::to_string(planned.input);
            }
            text += " at " + std::to_string(planned.at_ms) + " ms";
        }
        return text + ", " + std::to_string(toggles) + " pause/run";
    }
};

// What the judge needs of a finished run.
struct Record {
    std::string file;
    std::string trace;
    bool completed = true;
    struct Fed {
        const Input* input = nullptr;
        std::string name;
        long accepted = 0;
        // Times need not follow the source's after a flush, which times its units from 0 again.
        bool flushed = false;
    };
    std::vector<Fed> fed;
};

// What ffprobe found in a file: each track's ID and kind and its packets' times in decode order,
// and whatever it complained of while reading and decoding.
struct Probe {
    struct Track {
        uint32_t id = 0;
        std::string kind;
        std::vector<double> times;
    };
    std::vector<Track> tracks;
    std::vector<std::string> errors;
};

// One script for the whole batch: starting a program from Wine is slow.
std::vector<Probe> ProbeFiles(const std::vector<Record>& records) {
    std::string script;
    for (const Record& record : records) {
        const std::string& file = record.file;
        script +=
            "echo file\n"
            "ffprobe -v error -show_entries stream=codec_type,id:packet=stream_index,pts_time "
            "-of csv " +
            file + " 2>" + file + ".err\n" + "ffprobe -v error -show_frames " + file + " 2>>" +
            file + ".err >/dev/null\n" + "sed 's/^/error,/' " + file + ".err\n";
    }
    std::vector<Probe> probes;
    // Packets come before the streams that they belong to.
    std::vector<std::vector<double>> times;
    for (const std::string& line : Lines(RunShell(script).out)) {
        const std::vector<std::string> fields = Fields(line);
        if (fields[0] == "file") {
            probes.emplace_back();
            times.clear();
        } else if (probes.empty()) {
            continue;
        } else if (fields[0] == "stream" && fields.size() >= 3) {
            const size_t index = probes.back().tracks.size();
            probes.back().tracks.push_back(
                {static_cast<uint32_t>(std::stoul(fields[2], nullptr, 16)), fields[1],
                 index < times.size() ? times[index] : std::vector<double>{}});
        } else if (fields[0] == "packet" && fields.size() >= 3) {
            const auto stream = static_cast<size_t>(std::stoul(fields[1]));
            times.resize(std::max(times.size(), stream + 1));
            times[stream].push_back(fields[2] == "N/A" ? NAN : std::stod(fields[2]));
        } else {
            probes.back().errors.push_back(line);
        }
    }
    return probes;
}

// The first packet whose time, counted from the first packet, is not the source's stamp counted
// from its first unit; empty when all match. Units without a stamp are timed by the multiplexer.
std::string TimeMismatch(const std::vector<double>& times,
                         const example::ElementaryStream& stream) {
    const REFERENCE_TIME first = stream.units.front().start;
    for (size_t i = 0; i < times.size() && i < stream.units.size(); ++i) {
        const REFERENCE_TIME stamp = stream.units[i].start;
        if (stamp == kNoTime) {
            continue;
        }
        const double expected = static_cast<double>(stamp - first) * kSecondsPerUnit;
        if (!(std::abs(times[i] - times[0] - expected) <= kTolerance)) {
            return "packet " + std::to_string(i) + " at " + std::to_string(times[i] - times[0]) +
                   " s, stamped " + std::to_string(expected) + " s";
        }
    }
    return "";
}

// What is wrong with the file, if anything. The inputs' tracks have the IDs 1, 2 and so on, in
// the order in which they connected; each input that took samples has its track, with one packet
// per sample taken, and unflushed tracks keep the source's times. A track of an input that took
// none has no packets, where the layout lists it at all.
std::vector<std::string> Problems(const Record& record, const Probe& probe) {
    std::vector<std::string> problems;
    for (const std::string& error : probe.errors) {
        problems.push_back("ffprobe: " + error);
    }
    for (const Probe::Track& track : probe.tracks) {
        if (track.id == 0 || track.id > record.fed.size()) {
            problems.push_back("a track of ID " + std::to_string(track.id));
        }
    }
    for (size_t i = 0; i < record.fed.size(); ++i) {
        const Record::Fed& fed = record.fed[i];
        const auto id = static_cast<uint32_t>(i + 1);
        const auto track = std::ranges::find(probe.tracks, id, &Probe::Track::id);
        const std::string name = "track " + std::to_string(id) + " (" + fed.name + "): ";
        if (track == probe.tracks.end()) {
            if (fed.accepted > 0) {
                problems.push_back(name + "missing");
            }
            continue;
        }
        if (track->kind != (fed.input->video ? "video" : "audio")) {
            problems.push_back(name + track->kind);
        }
        if (track->times.size() != static_cast<size_t>(fed.accepted)) {
            problems.push_back(name + std::to_string(track->times.size()) + " packets for " +
                               std::to_string(fed.accepted) + " samples taken");
        } else if (const std::string mismatch = TimeMismatch(track->times, fed.input->stream);
                   !fed.flushed && !mismatch.empty()) {
            problems.push_back(name + mismatch);
        }
    }
    return problems;
}

class Stress : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        inputs_ = new std::vector<Input>();
        // Long enough for flow control to hold it back behind the paced audio inputs.
        const std::string video = *dir_ / "video.h264";
        Ffmpeg(
            "-f lavfi -i testsrc2=size=64x64:rate=25:duration=48 -c:v libx264 -preset veryfast "
            "-g 25 -bf 2 " +
            video);
        inputs_->push_back({"H.264", *example::LoadElementaryStream(video), 0ms, true});
        inputs_->push_back(
            {"AAC", *example::LoadElementaryStream(MakeAac(*dir_).path), 3ms, false});
        PacketClip mp3 = EncodePackets(
            *dir_,
            "-f lavfi -i sine=frequency=330:sample_rate=44100:duration=2 -c:a libmp3lame "
            "-b:a 64k",
            "clip.mp3", "mp3:id3v2_version=0:write_xing=0");
        mp3.stream.type = CompressedAudioType(WAVE_FORMAT_MPEGLAYER3, 44100);
        TimeFromZero(&mp3.stream);
        inputs_->push_back({"MP3", std::move(mp3.stream), 2ms, false});
        PacketClip ac3 = EncodePackets(
            *dir_, "-f lavfi -i sine=frequency=550:sample_rate=48000:duration=2 -c:a ac3 -b:a 96k",
            "clip.ac3", "ac3");
        ac3.stream.type = CompressedAudioType(kWaveFormatAc3, 48000);
        TimeFromZero(&ac3.stream);
        inputs_->push_back({"AC-3", std::move(ac3.stream), 5ms, false});
    }
    static void TearDownTestSuite() {
        delete inputs_;
        dir_.reset();
    }

    Plan DrawPlan(Layout layout) {
        const auto uniform = [this](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random_);
        };
        const int count = static_cast<int>(inputs_->size());
        const auto units = [](int input) {
            return static_cast<int>((*inputs_)[input].stream.units.size());
        };
        Plan plan;
        plan.layout = layout;
        plan.silent = uniform(0, 2) == 0;
        plan.held = uniform(0, count - 1);
        plan.hold_after = uniform(1, units(plan.held) / 2);
        plan.early = (plan.held + uniform(1, count - 1)) % count;
        plan.end_after = uniform(1, units(plan.early) - 1);
        plan.events.push_back({uniform(50, kEventWindowMs), Event::kRelease});
        if (plan.silent) {
            plan.events.push_back({uniform(0, kEventWindowMs), Event::kEndSilent});
        }
        // Mostly pauses; flushes, seeks and stops less often.
        std::discrete_distribution<int> kinds({5, 2, 1, 1, 1});
        for (int n = uniform(1, 6); n > 0; --n) {
            const auto event = static_cast<Event>(kinds(random_));
            plan.events.push_back(
                {uniform(0, kEventWindowMs), event, uniform(0, count - 1), uniform(1, 20)});
        }
        std::ranges::stable_sort(plan.events, {}, &Planned::at_ms);
        return plan;
    }

    // Pause and run again every few milliseconds, for a while from the start.
    Plan DrawTogglePlan() {
        const auto uniform = [this](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random_);
        };
        Plan plan;
        plan.layout = Layout::kIndexFirst;
        plan.own_file = uniform(0, 1) == 1;
        const int window = uniform(0, kToggleWindowMs);
        for (int at = uniform(0, 5); at < window;) {
            const int pause = uniform(1, 5);
            plan.events.push_back({at, Event::kPauseRun, 0, pause});
            at += pause + uniform(1, 5);
        }
        return plan;
    }

    // Plays the plan on a graph of its own; the file is judged later, with others.
    void Play(int number, const Plan& plan) {
        Record record;
        record.file = out_ / ("run" + std::to_string(number) + ".mp4");
        record.trace = "run " + std::to_string(number) + ": " + plan.Describe();
        SCOPED_TRACE(record.trace);
        Watchdog watchdog(kRunTimeout, record.trace);
        MuxGraph graph;
        ASSERT_EQ(SetLayout(graph, plan.layout), S_OK);
        if (plan.own_file) {
            ASSERT_EQ(graph.SetFileName(record.file), S_OK);
        }
        std::vector<example::StreamSource*> sources;
        for (const Input& input : *inputs_) {
            sources.push_back(graph.AddSource(input.stream, input.name));
            ASSERT_NE(sources.back(), nullptr);
            sources.back()->PaceEvery(input.pace);
            record.fed.push_back({&input, input.name});
        }
        example::StreamSource* silent = nullptr;
        if (plan.silent) {
            silent = graph.AddSource((*inputs_)[1].stream, "silent");
            ASSERT_NE(silent, nullptr);
            record.fed.push_back({&(*inputs_)[1], "silent"});
            silent->HoldAfter(0);
            silent->EndAfter(0);
        }
        if (plan.held >= 0) {
            sources[plan.held]->HoldAfter(plan.hold_after);
        }
        if (plan.early >= 0) {
            sources[plan.early]->EndAfter(plan.end_after);
        }
        if (!plan.own_file) {
            ASSERT_EQ(graph.AddWriter(record.file), S_OK);
        }

        const auto release = [&] {
            if (plan.held >= 0) {
                sources[plan.held]->HoldAfter(-1);
            }
        };
        const auto end_silent = [&] {
            if (silent != nullptr) {
                silent->HoldAfter(-1);
            }
        };
        // Whether the input is some units away from its end. Once every input has ended the file
        // is finished, and the filter takes what comes later without keeping it, so only an input
        // that is still to end is flushed: the file then waits for it.
        const auto delivering = [&](size_t input) {
            constexpr long kMargin = 10;
            const long units = static_cast<long>((*inputs_)[input].stream.units.size());
            const long end =
                static_cast<int>(input) == plan.early ? std::min(plan.end_after, units) : units;
            return sources[input]->Delivered() + kMargin < end;
        };
        const Clock::time_point start = Clock::now();
        ASSERT_TRUE(SUCCEEDED(graph.Run()));
        bool stopped = false;
        for (const Planned& planned : plan.events) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(planned.at_ms));
            switch (planned.event) {
                case Event::kPauseRun:
                    EXPECT_TRUE(SUCCEEDED(graph.Pause()));
                    std::this_thread::sleep_for(std::chrono::milliseconds(planned.pause_ms));
                    EXPECT_TRUE(SUCCEEDED(graph.Run()));
                    break;
                case Event::kFlush:
                    if (delivering(planned.input)) {
                        EXPECT_EQ(sources[planned.input]->Restart(), S_OK);
                        record.fed[planned.input].flushed = true;
                    }
                    break;
                case Event::kSeek:
                    if (std::ranges::all_of(std::views::iota(size_t{0}, sources.size()),
                                            delivering)) {
                        for (size_t i = 0; i < sources.size(); ++i) {
                            EXPECT_EQ(sources[i]->Restart(), S_OK);
                            record.fed[i].flushed = true;
                        }
                    }
                    break;
                case Event::kStopAndRun:
                    EXPECT_EQ(graph.Stop(), S_OK);
                    // The new file begins with every source from its first unit.
                    for (Record::Fed& fed : record.fed) {
                        fed.flushed = false;
                    }
                    EXPECT_TRUE(SUCCEEDED(graph.Run()));
                    break;
                case Event::kStop:
                    EXPECT_EQ(graph.Stop(), S_OK);
                    stopped = true;
                    break;
                case Event::kRelease:
                    release();
                    break;
                case Event::kEndSilent:
                    end_silent();
                    break;
            }
            if (stopped) {
                break;
            }
        }
        if (!stopped) {
            release();
            end_silent();
            const long completion = graph.WaitForCompletion(kCompletionTimeoutMs);
            record.completed = completion == EC_COMPLETE;
            EXPECT_EQ(completion, EC_COMPLETE) << "the graph did not complete";
            EXPECT_EQ(graph.Stop(), S_OK);
        }
        for (size_t i = 0; i < sources.size(); ++i) {
            record.fed[i].accepted = sources[i]->Accepted();
        }
        if (silent != nullptr) {
            record.fed.back().accepted = silent->Accepted();
            EXPECT_EQ(silent->Accepted(), 0);
        }
        // The filter keeps its settings for this program: the next host finds none.
        EXPECT_EQ(graph.SetFileName(""), S_OK);
        records_.push_back(std::move(record));
        if (records_.size() == kRunsPerBatch) {
            JudgeBatch();
        }
    }

    // Judges the files of the runs so far and removes them.
    void JudgeBatch() {
        if (records_.empty()) {
            return;
        }
        const std::vector<Probe> probes = ProbeFiles(records_);
        ASSERT_EQ(probes.size(), records_.size());
        for (size_t i = 0; i < records_.size(); ++i) {
            const std::vector<std::string> problems = Problems(records_[i], probes[i]);
            EXPECT_THAT(problems, ::testing::IsEmpty()) << records_[i].trace;
            bad_files_ += problems.empty() ? 0 : 1;
            incomplete_ += records_[i].completed ? 0 : 1;
            std::filesystem::remove(records_[i].file);
            std::filesystem::remove(records_[i].file + ".err");
        }
        judged_ += static_cast<int>(records_.size());
        records_.clear();
    }

    // The counts, for a long run by hand.
    void Summarise(const char* what) {
        JudgeBatch();
        std::printf("%s: %d runs, %d did not complete, %d files judged wrong\n", what, judged_,
                    incomplete_, bad_files_);
    }

    static std::unique_ptr<TempDir> dir_;
    static std::vector<Input>* inputs_;

    ComScope com_;
    TempDir out_;
    std::mt19937 random_{kSeed};
    std::vector<Record> records_;
    int judged_ = 0;
    int incomplete_ = 0;
    int bad_files_ = 0;
};

std::unique_ptr<TempDir> Stress::dir_;
std::vector<Input>* Stress::inputs_ = nullptr;

TEST_F(Stress, InputsPushingThroughRandomStateChangesFlushesAndStopsLeaveWholeFiles) {
    const int runs = RunCount("ZOLTMUX_STRESS_RUNS", kStressRuns);
    for (int run = 0; run < runs; ++run) {
        Play(run, DrawPlan(static_cast<Layout>(run % 3)));
    }
    Summarise("stress");
}

TEST_F(Stress, PausingAndRunningEveryFewMillisecondsWhileFourInputsPushStillCompletes) {
    const int runs = RunCount("ZOLTMUX_TOGGLE_RUNS", kToggleRuns);
    for (int run = 0; run < runs; ++run) {
        Play(run, DrawTogglePlan());
    }
    Summarise("pause/run");
}

}  // namespace
}  // namespace test
