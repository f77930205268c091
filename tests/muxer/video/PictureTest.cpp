/*
 * Checks how PictureGopBase turns display keys, optional times and nominal durations into
 * presentation times and final durations. Timed feeds pictures to a GOP in decode order, calls
 * AssignTimes once and returns the results in that same order, so the expected lists are not in
 * display order. The value that AssignTimes returns, the running time, is checked separately where
 * a test asks for it.
 */
#include "muxer/video/Picture.h"

#include <gmock/gmock.h>

#include <limits>

namespace ZOLTMUX {
namespace {

using testing::ElementsAre;
using testing::Pair;

// One picture as a test describes it: the key gives its place in display order, the time may be
// kNoTime, and the duration is the nominal one that AssignTimes may replace.
struct Shape {
    int32_t key;
    REFERENCE_TIME time;
    REFERENCE_TIME duration;
};

// The pictures' (presentation time, duration) in decode order.
using Times = std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>>;

Times Timed(PictureGopBase& gop, std::initializer_list<Shape> shapes, REFERENCE_TIME start,
            REFERENCE_TIME end, REFERENCE_TIME* running = nullptr) {
    // Pictures are added to whatever the GOP already holds, so each call needs a new GOP.
    for (const Shape& shape : shapes) {
        auto picture = std::make_unique<PictureBase>();
        picture->display_key = shape.key;
        picture->time = shape.time;
        picture->duration = shape.duration;
        gop.AddPicture(std::move(picture));
    }
    const REFERENCE_TIME after = gop.AssignTimes(start, end);
    if (running != nullptr) {
        *running = after;
    }
    Times times;
    for (const auto& picture : gop.Pictures()) {
        times.emplace_back(picture->presentation_time, picture->duration);
    }
    return times;
}

TEST(PictureGopBaseTest, PicturesWithoutTimesFollowEachOtherInDisplayOrder) {
    PictureGopBase gop;
    REFERENCE_TIME running = 0;
    // By key the order is 0, 2, 4, so the pictures start at 10,000,000, 10,400,000 and 10,800,000.
    // The running time is the end of the last one shown.
    EXPECT_THAT(
        Timed(gop, {{4, kNoTime, 400000}, {0, kNoTime, 400000}, {2, kNoTime, 400000}}, 10'000'000,
              kNoTime, &running),
        ElementsAre(Pair(10'800'000, 400000), Pair(10'000'000, 400000), Pair(10'400'000, 400000)));
    EXPECT_EQ(running, 11'200'000);
}

TEST(PictureGopBaseTest, EachPictureLastsUntilTheNextAndTheLastUntilTheEndTime) {
    PictureGopBase without_end;
    // The picture with key 1 arrives last but is shown second, and lasts from 1,000,000 to
    // 2,000,000. With no end time, the last one shown keeps its own 400,000.
    EXPECT_THAT(
        Timed(without_end, {{0, 0, 400000}, {2, 2'000'000, 400000}, {1, 1'000'000, 400000}}, 0,
              kNoTime),
        ElementsAre(Pair(0, 1'000'000), Pair(2'000'000, 400000), Pair(1'000'000, 1'000'000)));

    PictureGopBase with_end;
    REFERENCE_TIME running = 0;
    // The end time stretches the duration to 5,000,000 - 4,600,000 = 400,000 in place of 333,333.
    EXPECT_THAT(Timed(with_end, {{0, 4'600'000, 333333}}, 0, 5'000'000, &running),
                ElementsAre(Pair(4'600'000, 400'000)));
    // The running time goes on from the picture's own duration.
    EXPECT_EQ(running, 4'933'333);
}

TEST(PictureGopBaseTest, APictureBeforeAPauseLastsTheWholePause) {
    // 300 s no longer fit 32 bits of 100 ns.
    constexpr REFERENCE_TIME kFrame = 400000;
    // 300 s are 3,000,000,000 units, above the signed 32-bit limit of 2,147,483,647; ten days are
    // above the unsigned one too.
    for (const REFERENCE_TIME pause : {2 * kUnitsPerSecond, 300 * kUnitsPerSecond,
                                       REFERENCE_TIME{10} * 24 * 3600 * kUnitsPerSecond}) {
        SCOPED_TRACE(pause);
        PictureGopBase gop;
        REFERENCE_TIME running = 0;
        // I0 P3 B1 B2 in decode order; the source paused after B1, and again before the next GOP.
        EXPECT_THAT(Timed(gop,
                          {{0, 0, kFrame},
                           {6, 3 * kFrame + pause, kFrame},
                           {2, kFrame, kFrame},
                           {4, 2 * kFrame + pause, kFrame}},
                          0, 4 * kFrame + 2 * pause, &running),
                    ElementsAre(Pair(0, kFrame), Pair(3 * kFrame + pause, kFrame + pause),
                                Pair(kFrame, kFrame + pause), Pair(2 * kFrame + pause, kFrame)));
        // The running time goes on from P3's own duration.
        EXPECT_EQ(running, 4 * kFrame + pause);
    }
}

TEST(PictureGopBaseTest, ARepeatedDisplayKeyIsPresentedLast) {
    PictureGopBase gop;
    // The second 6 is moved behind the 8 with a key one above the highest, 9, so it starts at 200.
    EXPECT_THAT(Timed(gop, {{8, kNoTime, 100}, {6, kNoTime, 100}, {6, kNoTime, 100}}, 0, kNoTime),
                ElementsAre(Pair(100, 100), Pair(0, 100), Pair(200, 100)));
    EXPECT_EQ(gop.Pictures()[2]->display_key, 9);

    // A hostile stream's picture order count may sit at the top of its range.
    constexpr int32_t kTop = std::numeric_limits<int32_t>::max();
    // No int32_t lies above kTop, so one more than the highest key cannot be formed. The second
    // picture must still come after the first.
    PictureGopBase top;
    EXPECT_THAT(Timed(top, {{kTop, kNoTime, 100}, {kTop, kNoTime, 100}}, 0, kNoTime),
                ElementsAre(Pair(0, 100), Pair(100, 100)));
}

}  // namespace
}  // namespace ZOLTMUX
