// Hostile times on real streams: H.264 and AAC from FFmpeg reach the manager with times near the
// limits of REFERENCE_TIME, with huge gaps, without times, and running backwards. Each case must
// either be refused with a reported failure or give a file in which ffprobe reads every packet
// without an error; under the native build's sanitizers no arithmetic may overflow meanwhile.
#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <limits>

#include "muxer/MP4MuxerManager.h"
#include "muxer/MP4MuxerStream.h"
#include "muxer/TestDevices.h"
#include "muxer/recording/Recording.h"
#include "support/Files.h"
#include "support/Listing.h"
#include "support/Shell.h"

namespace test {
namespace {

using ZOLTMUX::WriterSettings;

constexpr REFERENCE_TIME kMax = std::numeric_limits<REFERENCE_TIME>::max();
constexpr REFERENCE_TIME kMin = std::numeric_limits<REFERENCE_TIME>::min();
constexpr REFERENCE_TIME kSecond = kUnitsPerSecond;

// The times that one packet is delivered with, from its own times and its place in its stream.
struct Times {
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
};
using Retime = std::function<Times(const Packet& packet, size_t index, size_t count)>;

enum class Tracks { kBoth, kVideo, kAudio };

struct Case {
    const char* name;
    // Called once for each packet of a retimed track in each run, with the packet's place in
    // decode order and its track's packet count, so a jump "in the middle" falls at each track's
    // own middle.
    Retime retime;
    // The other track keeps its own times.
    Tracks retimed = Tracks::kBoth;
};

// Start and stop move together, so the duration stays the same. The sums are plain signed
// additions: with an offset of kMax - 3 s, a packet's own times must stay within 3 s or the test
// itself would overflow.
Times Moved(const Packet& packet, REFERENCE_TIME by) {
    return {packet.start + by, packet.stop + by};
}

// The largest distance from 0 that a time may have and still be taken as a time.
constexpr REFERENCE_TIME kLargestTaken = int64_t{1} << 52;

const Case kExtreme[] = {
    {"up to the largest time taken",
     [](const Packet& p, size_t, size_t) { return Moved(p, kLargestTaken - 3 * kSecond); }},
    {"from the most negative time taken",
     [](const Packet& p, size_t, size_t) { return Moved(p, 3 * kSecond - kLargestTaken); }},
    {"from the most negative to the largest time taken",
     [](const Packet& p, size_t i, size_t n) {
         // The halves are split by index, not by time: of 5 packets, 0 and 1 go low and 2 to 4 go
         // high.
         return Moved(p, i < n / 2 ? 3 * kSecond - kLargestTaken : kLargestTaken - 3 * kSecond);
     }},
    {"the video at the largest time taken, the audio at its own",
     [](const Packet& p, size_t, size_t) { return Moved(p, kLargestTaken - 3 * kSecond); },
     Tracks::kVideo},
    {"the audio at the most negative time taken, the video at its own",
     [](const Packet& p, size_t, size_t) { return Moved(p, 3 * kSecond - kLargestTaken); },
     Tracks::kAudio},
    {"just below the no-time value",
     [](const Packet& p, size_t, size_t) { return Moved(p, kNoTime - 3 * kSecond); }},
    {"the no-time value's neighbours as start and stop",
     [](const Packet&, size_t, size_t) {
         return Times{kNoTime - 1, kNoTime};
     }},
    {"near the most negative time",
     [](const Packet& p, size_t, size_t) { return Moved(p, kMin + 3 * kSecond); }},
    {"the most negative time itself",
     [](const Packet&, size_t, size_t) {
         // This value has no positive counterpart in 64 bits, so negating it overflows, as does
         // subtracting any positive time from it.
         return Times{kMin, kMin};
     }},
    {"a gap of 2^59 in the middle",
     [](const Packet& p, size_t i, size_t n) {
         // A gap of 2^59 fits 64 signed bits by itself, but multiplying it by 16 gives 2^63, which
         // does not.
         return Moved(p, i < n / 2 ? 0 : int64_t{1} << 59);
     }},
    {"a gap of 2^62 in the middle",
     [](const Packet& p, size_t i, size_t n) {
         // Two such gaps added together already make 2^63, one more than the largest
         // REFERENCE_TIME.
         return Moved(p, i < n / 2 ? 0 : int64_t{1} << 62);
     }},
    {"from the most negative to the largest",
     [](const Packet& p, size_t i, size_t n) {
         // Each time fits, but the distance between the halves is nearly 2^64, so subtracting one
         // from the other overflows.
         return Moved(p, i < n / 2 ? kMin + 3 * kSecond : kMax - 3 * kSecond);
     }},
    {"a stop that overflows",
     [](const Packet& p, size_t, size_t) {
         // The duration still fits for a start of 0 or later, but adding 2 or more to the stop
         // overflows.
         return Times{p.start, kMax - 1};
     }},
};

const Case kMissing[] = {
    {"no times at all",
     [](const Packet&, size_t, size_t) {
         return Times{kNoTime, kNoTime};
     }},
    {"every other packet without times",
     [](const Packet& p, size_t i, size_t) {
         return i % 2 == 0 ? Times{p.start, p.stop} : Times{kNoTime, kNoTime};
     }},
    {"the first packets without times",
     [](const Packet& p, size_t i, size_t) {
         return i < 5 ? Times{kNoTime, kNoTime} : Times{p.start, p.stop};
     }},
    {"starts without stops",
     [](const Packet& p, size_t, size_t) {
         return Times{p.start, kNoTime};
     }},
};

const Case kBackward[] = {
    {"falling starts",
     [](const Packet& p, size_t i, size_t n) {
         // Counts down in whole packet durations: with 50 packets of 400,000 units, the first
         // starts at 20,000,000 (2 s) and the last at 400,000, so no start reaches 0.
         const auto back = static_cast<REFERENCE_TIME>(n - i) * (p.stop - p.start);
         return Times{back, back + (p.stop - p.start)};
     }},
    {"stops before starts",
     [](const Packet& p, size_t, size_t) {
         // The duration becomes minus one second, and packets that start within the first second
         // also get a negative stop.
         return Times{p.start, p.start - kSecond};
     }},
    {"stops far before starts",
     [](const Packet& p, size_t, size_t) {
         return Times{p.start, p.start - (int64_t{1} << 59)};
     }},
    {"one time repeated",
     [](const Packet&, size_t, size_t) {
         return Times{kSecond, 2 * kSecond};
     }},
    {"a jump back by a second half way",
     [](const Packet& p, size_t i, size_t n) { return Moved(p, i < n / 2 ? 0 : -kSecond); }},
};

MediaType H264Type(const Elementary&) {
    return VideoInfoType(platform::FourCCSubtype("H264"), 192, 108, kSecond / 25);
}

MediaType AdtsType(const Elementary&) {
    return MakeType(MEDIATYPE_Audio, platform::WaveTagSubtype(0x00FF), FORMAT_WaveFormatEx,
                    Wave(0x00FF, 1, 48000, 16));
}

struct Layout {
    const char* name;
    WriterSettings settings;
};

// A split series on a downstream stream stays one file, but its passes take off each file's start.
WriterSettings Split() {
    WriterSettings settings = Mode(1);
    settings.crop_time_template = L"*:0,30:0";
    return settings;
}

const Layout kLayouts[] = {
    {"index at the end", Mode(1)},
    {"index at the beginning", Mode(1, true)},
    {"fragmented", Fragmented()},
    {"split", Split()},
};

// The video is the first track, the audio the second.
bool Retimes(const Case& c, size_t track) {
    // The second comparison holds when both sides agree: kVideo with track 0 is true == true,
    // kAudio with track 1 is false == false. The mixed pairs differ, so that track keeps its own
    // times.
    return c.retimed == Tracks::kBoth || (c.retimed == Tracks::kVideo) == (track == 0);
}

// The two streams are encoded once and shared by every test of the suite. Check only reads them
// and builds its own manager and output, so no case depends on what an earlier one did.
class Timestamps : public ::testing::Test {
protected:
    // The order of this list sets the track numbers: video must stay first and audio second,
    // because Retimes tells them apart by index.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        const Input inputs[] = {
            {"video",
             kVideoSource + "-c:v libx264 -preset veryfast -g 12 -bf 2",
             "h264",
             {},
             {},
             H264Type,
             Feeding::kTimedPackets,
             ""},
            {"aac",
             kAudioSource + "-c:a aac",
             "adts",
             AdtsFrames,
             {},
             AdtsType,
             Feeding::kTimedPackets,
             ""},
        };
        for (const Input& input : inputs) {
            // Both vectors share one index, which is also the track number. Packets are views into
            // their stream's bytes, so when the vector grows an Elementary has to take its buffer
            // along, or the views would dangle.
            inputs_.push_back(input);
            streams_.push_back(Encode(*dir_, input));
        }
    }
    // Emptying the vectors matters when the suite is repeated in one process: a second setup would
    // otherwise append to the first, and Check would create four tracks.
    static void TearDownTestSuite() {
        streams_.clear();
        inputs_.clear();
        delete dir_;
        dir_ = nullptr;
    }

    // Multiplexes both streams retimed; a reported failure ends the run, as it ends a graph's.
    void Check(const Case& c, const Layout& layout) {
        SCOPED_TRACE(std::string(c.name) + ", " + layout.name);
        ZOLTMUX::MP4MuxerManager manager;
        std::vector<ZOLTMUX::MP4MuxerStream*> tracks;
        for (size_t i = 0; i < inputs_.size(); ++i) {
            const MediaType type = inputs_[i].media_type(streams_[i]);
            tracks.push_back(manager.CreateStream(&type.type));
            // A failed assertion leaves only this Check; CheckAll goes on with the next layout or
            // case.
            ASSERT_NE(tracks.back(), nullptr);
        }
        // The packets of both streams in the order of their own starts, as sources deliver them.
        struct Delivery {
            size_t track;
            const Packet* packet;
            Times times;
            REFERENCE_TIME order;
        };
        std::vector<Delivery> deliveries;
        for (size_t track = 0; track < streams_.size(); ++track) {
            const std::vector<Packet>& packets = streams_[track].packets;
            REFERENCE_TIME order = 0;
            for (size_t i = 0; i < packets.size(); ++i) {
                // A running maximum, because B pictures start earlier than the reference decoded
                // before them: starts of 0, 120, 40 and 80 ms give orders of 0, 120, 120 and 120.
                // Sorting by the starts themselves would break decode order.
                order = std::max(order, packets[i].start);
                deliveries.push_back({track, &packets[i],
                                      Retimes(c, track) ? c.retime(packets[i], i, packets.size())
                                                        : Times{packets[i].start, packets[i].stop},
                                      order});
            }
        }
        // Must be stable: packets of one track with equal order stay in decode order, and on a tie
        // between tracks the video goes first.
        std::ranges::stable_sort(deliveries, {}, &Delivery::order);

        const auto device = platform::StreamObject::Make<MemoryStream>();
        HRESULT reported = S_OK;
        const auto report = [&reported](HRESULT hr) {
            // Keeps the first failure only, while the return value tells whether this particular
            // call succeeded.
            if (FAILED(hr) && SUCCEEDED(reported)) {
                reported = hr;
            }
            return SUCCEEDED(hr);
        };
        manager.Reset();
        bool flowing = report(manager.SetOutput(device.Get(), nullptr));
        manager.Start(layout.settings);
        for (const Delivery& delivery : deliveries) {
            if (!flowing) {
                break;
            }
            flowing = report(manager.Receive(tracks[delivery.track], delivery.packet->bytes.data(),
                                             static_cast<uint32_t>(delivery.packet->bytes.size()),
                                             delivery.times.start, delivery.times.stop, kNoTime));
        }
        // Runs after a refused packet too, and a failure that appears only while the file is being
        // finished counts as reported.
        report(manager.Stop());
        report(manager.SetOutput(nullptr, nullptr));
        // A refusal is an accepted result, so the output is not examined.
        if (FAILED(reported)) {
            return;
        }
        const std::string path = *dir_ / "out.mp4";
        SaveFile(path, device->Contents());
        // ffprobe throws when it complains of any packet.
        std::string listing;
        // Prints one line per packet holding just its stream index, such as "0" or "1".
        ASSERT_NO_THROW(listing = Ffprobe("-show_entries packet=stream_index -of csv=p=0 " + path));
        std::vector<size_t> packets(streams_.size());
        for (const std::string& line : Lines(listing)) {
            // at() throws on an index beyond the tracks that were fed, so an unexpected extra
            // stream fails the test instead of writing out of bounds.
            ++packets.at(std::stoul(line));
        }
        for (size_t track = 0; track < streams_.size(); ++track) {
            // Equal counts mean that no packet was dropped, merged or added, whatever times it was
            // given.
            EXPECT_EQ(packets[track], streams_[track].packets.size()) << inputs_[track].name;
        }
    }

    // Taking the cases by reference to auto keeps the array type, so tables of different lengths
    // can be looped over without passing a size.
    void CheckAll(const auto& cases) {
        for (const Case& c : cases) {
            for (const Layout& layout : kLayouts) {
                Check(c, layout);
            }
        }
    }

    // Static because GoogleTest creates a new fixture object for each test; a pointer so that the
    // directory exists only between suite setup and teardown.
    static inline TempDir* dir_ = nullptr;
    static inline std::vector<Input> inputs_;
    static inline std::vector<Elementary> streams_;
};

TEST_F(Timestamps, ExtremeTimesGiveAReadableFileOrAReportedFailure) {
    CheckAll(kExtreme);
}

TEST_F(Timestamps, MissingTimesGiveAReadableFileOrAReportedFailure) {
    CheckAll(kMissing);
}

// Only the times handed over run backwards; the packets still arrive in the order of their own
// starts.
TEST_F(Timestamps, BackwardTimesGiveAReadableFileOrAReportedFailure) {
    CheckAll(kBackward);
}

}  // namespace
}  // namespace test
