#include "muxer/MuxerTime.h"
#include "muxer/TimeToSampleRuns.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ZOLTMUX {
namespace {

using Entry = ZOLT_BOX::BOX_STTS::Entry;
using ::testing::ElementsAre;

// AAC at 44100 Hz without input times: every frame lasts 1024 × 10^7 / 44100 = 232199.5 units,
// kept as 232199. 207 frames end at 48,065,193 units: 211,967 ticks and a remainder of 5,011,300,
// which rounds up to 211,968 = 207 × 1024. 208 frames end at 48,297,392 units: 212,991 ticks and a
// remainder of 4,987,200, which stays down, so the 208th frame is one tick short.
TEST(NearestTickClock, RoundsEachEndSoThatShortFramesLoseOneTickAtATime) {
    constexpr REFERENCE_TIME kFrame = 232199;
    TickClock clock(44100, 0, Rounding::kNearest);
    std::vector<int> short_frames;
    for (int n = 1; n <= 700; ++n) {
        const int64_t duration = clock.AdvanceTo(n * kFrame);
        if (duration != 1024) {
            EXPECT_EQ(duration, 1023) << "frame " << n;
            short_frames.push_back(n);
        }
    }
    EXPECT_THAT(short_frames, ElementsAre(208, 623));
    // The durations add up to the last end: 700 × 232199 = 162,539,300 units = 716,798.31 ticks.
    EXPECT_EQ(clock.ticks(), 716798);
}

TEST(NearestTickClock, FirstSampleReachesFromZeroAndEndsThatGoBackLastNothing) {
    TickClock clock(48000, 0, Rounding::kNearest);
    // A track whose first frame runs from 0.5 s to 0.52 s: 24960 ticks, the gap included.
    EXPECT_EQ(clock.AdvanceTo(5'200'000), 24960);
    EXPECT_EQ(clock.AdvanceTo(5'000'000), 0);
    EXPECT_EQ(clock.AdvanceTo(5'400'000), 960);
}

TEST(NearestTicks, HalfATickStaysDownAndMoreGoesUp) {
    // 1 unit at 5,000,000 Hz is exactly half a tick; 3 units at 2,000,000 Hz are 0.6 of one.
    EXPECT_EQ(ToTimescale(1, 5'000'000, Rounding::kNearest), 0);
    EXPECT_EQ(ToTimescale(3, 2'000'000, Rounding::kNearest), 1);
    // Twelve and a half hours at 96 kHz: 4.32 × 10^9 ticks, beyond 32 bits but well within 64.
    EXPECT_EQ(ToTimescale(450'000'000'000, 96000, Rounding::kNearest), 4'320'000'000);
}

TEST(TimeToSampleRunsTest, JoinsEqualDeltasAndSkipsEmptyCounts) {
    TimeToSampleRuns runs;
    runs.Add(3, 1024);
    runs.Add(0, 7);
    runs.Add(2, 1024);
    runs.Add(1, 1023);
    runs.Add(1, -5);
    runs.Add(4, 0);
    EXPECT_THAT(runs.Finish(), ElementsAre(Entry{5, 1024}, Entry{1, 1023}, Entry{5, 0}));
}

TEST(TimeToSampleRunsTest, SplitsARunThatOneEntryCannotCount) {
    TimeToSampleRuns runs;
    runs.Add(0x1'0000'0002, 1);
    EXPECT_THAT(runs.Finish(), ElementsAre(Entry{0xFFFFFFFF, 1}, Entry{3, 1}));
}

}  // namespace
}  // namespace ZOLTMUX
