// When a split series cuts: a clock that the test moves one second at a time, across minute, hour,
// day and year turns, against cut moments worked out by hand.
#include <gmock/gmock.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "muxer/CropTemplate.h"
#include "muxer/TestDevices.h"

namespace {

using ::testing::ElementsAreArray;

struct Moment {
    int year, month, day, hour, minute, second;
};

// Renders a moment with zero padding, so that cuts can be compared with the hand-written ones as
// plain strings: {2024, 3, 17, 8, 0, 30} becomes "2024-03-17 08:00:30".
std::string Text(const Moment& m) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", m.year, m.month, m.day,
                  m.hour, m.minute, m.second);
    return text;
}

// The calendar moment `seconds` after `from`.
Moment After(const Moment& from, int64_t seconds) {
    using namespace std::chrono;
    // Plain calendar arithmetic with no time zone, so the walk has no summer-time jumps and each
    // step is exactly one second on the clock's face.
    const sys_seconds start = sys_days(year(from.year) / from.month / from.day) + hours(from.hour) +
                              minutes(from.minute) + std::chrono::seconds(from.second);
    const sys_seconds at = start + std::chrono::seconds(seconds);
    // Rounding down to whole days splits the sum into a date and a time of day. From 2024-02-28
    // 23:59:59, one second more gives 2024-02-29 with 00:00:00 left over.
    const year_month_day date(floor<days>(at));
    const hh_mm_ss<std::chrono::seconds> time(at - floor<days>(at));
    return {int(date.year()),          int(unsigned(date.month())), int(unsigned(date.day())),
            int(time.hours().count()), int(time.minutes().count()), int(time.seconds().count())};
}

// Assigns a new value to the same clock object, because the schedule was built on that object and
// has to see the time move.
void Show(test::FixedClock* clock, const Moment& m) {
    *clock = test::FixedClock(m.year, m.month, m.day, m.hour, m.minute, m.second);
}

struct Row {
    const wchar_t* crop_template;
    Moment start;
    // The walk includes both ends: a value of 2 visits the start itself and the two seconds after
    // it.
    int64_t run_seconds;
    std::vector<std::string> cuts;
};

TEST(CropSchedule, CutsComeExactlyWhenTheLocalClockReachesTheTemplatesTimes) {
    constexpr int64_t kMinute = 60;
    constexpr int64_t kHour = 60 * kMinute;
    constexpr int64_t kDay = 24 * kHour;
    const Row rows[] = {
        {L"*:0,30:0",
         {2024, 3, 17, 10, 15, 20},
         kHour,
         {"2024-03-17 10:30:00", "2024-03-17 11:00:00"}},
        // Started on a cut time, the series waits for the next one.
        {L"*:0,30:0", {2024, 3, 17, 10, 30, 0}, 31 * kMinute, {"2024-03-17 11:00:00"}},
        {L"*:*:30",
         {2024, 3, 17, 10, 15, 40},
         2 * kMinute,
         {"2024-03-17 10:16:30", "2024-03-17 10:17:30"}},
        {L"*:*:0",
         {2024, 3, 17, 10, 59, 58},
         150,
         {"2024-03-17 11:00:00", "2024-03-17 11:01:00", "2024-03-17 11:02:00"}},
        // Set after the day's time, the cut comes the next day, not at once.
        {L"22:0:0", {2024, 3, 17, 23, 10, 0}, kDay, {"2024-03-18 22:00:00"}},
        {L"*:59:59",
         {2023, 12, 31, 23, 59, 58},
         kHour + 2,
         {"2023-12-31 23:59:59", "2024-01-01 00:59:59"}},
        {L"0:0:0", {2024, 2, 28, 23, 59, 59}, 2, {"2024-02-29 00:00:00"}},
        {L" 8, 20 : 0 : 0 ,30",
         {2024, 3, 17, 7, 59, 0},
         13 * kHour,
         {"2024-03-17 08:00:00", "2024-03-17 08:00:30", "2024-03-17 20:00:00",
          "2024-03-17 20:00:30"}},
        // A template that cannot be read makes no cuts.
        {L"22:0", {2024, 3, 17, 21, 30, 0}, kHour, {}},
        {L"*:60:0", {2024, 3, 17, 21, 30, 0}, kHour, {}},
        {L"24:0:0", {2024, 3, 17, 23, 30, 0}, kHour, {}},
        {L"*:*:5x", {2024, 3, 17, 21, 30, 0}, kMinute, {}},
        {L"*:,:0", {2024, 3, 17, 21, 30, 0}, kMinute, {}},
        {L"", {2024, 3, 17, 21, 30, 0}, kMinute, {}},
    };
    for (const Row& row : rows) {
        const std::wstring crop_template = row.crop_template;
        SCOPED_TRACE(std::string(crop_template.begin(), crop_template.end()));
        SCOPED_TRACE(Text(row.start));
        test::FixedClock clock(2000, 1, 1, 0, 0, 0);
        // The clock must show the row's start before Start is called, since the first cut is
        // counted from that time: at 10:30:00 the next one is 11:00:00.
        Show(&clock, row.start);
        ZOLTMUX::CropSchedule schedule(clock);
        schedule.Start(row.crop_template);
        std::vector<std::string> cuts;
        // Single-second steps leave no second out, so a cut reported late would carry the wrong
        // text. Beginning at 0 also catches a cut that comes at once.
        for (int64_t s = 0; s <= row.run_seconds; ++s) {
            const Moment now = After(row.start, s);
            Show(&clock, now);
            if (schedule.IsCutDue()) {
                cuts.push_back(Text(now));
                // Moves the schedule on to its next time. Without it the same cut would stay due
                // and be recorded again at every later second.
                schedule.CutMade();
            }
        }
        EXPECT_THAT(cuts, ElementsAreArray(row.cuts));
    }
}

TEST(CropSchedule, ADueCutStaysDueUntilItIsMade) {
    test::FixedClock clock(2024, 3, 17, 10, 29, 59);
    ZOLTMUX::CropSchedule schedule(clock);
    schedule.Start(L"*:0,30:0");
    EXPECT_FALSE(schedule.IsCutDue());
    // The schedule is not told of the change; it reads the clock again at each question.
    clock.time.tm_min = 30;
    clock.time.tm_sec = 0;
    EXPECT_TRUE(schedule.IsCutDue());
    // Five seconds past the cut time with no cut made yet: a caller that asks late must still get
    // it.
    clock.time.tm_sec = 5;
    EXPECT_TRUE(schedule.IsCutDue());
    schedule.CutMade();
    // The clock still shows 10:30:05, and the next cut is now 11:00:00.
    EXPECT_FALSE(schedule.IsCutDue());
}

}  // namespace
