// The wall-clock times at which a split series cuts its output. A template has three fields,
// hours:minutes:seconds of the local time, each "*" for any value or a list of decimal numbers
// separated by ',' (for example "*:0,30:0" for every full and half hour, "22:0:0" for 22:00:00
// every day). CropSchedule reads the clock and says when the next of those times has come.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>

#include "platform/Clock.h"

namespace ZOLTMUX {

class CropTemplate {
public:
    static constexpr int64_t kSecondsPerDay = 24 * 60 * 60;

    // Empty when the text is not three fields of "*" or of values within their field's range.
    static std::optional<CropTemplate> Parse(std::wstring_view text);

    // The first local time, in seconds of LocalSeconds, that the template matches and that lies
    // after `after`.
    int64_t NextAfter(int64_t after) const;

private:
    bool Matches(int hour, int minute, int second) const;

    std::bitset<24> hours_;
    std::bitset<60> minutes_;
    std::bitset<60> seconds_;
};

// A local time as a count of seconds that runs on across minutes, hours, days and years (local
// days since 1 January 1970), so that two readings compare as numbers.
int64_t LocalSeconds(const std::tm& local);

class CropSchedule {
public:
    explicit CropSchedule(const platform::Clock& clock) : clock_(&clock) {}

    // Starts a run: reads the template and takes the first cut time after the present second.
    // A template that cannot be read gives no cut time.
    void Start(std::wstring_view text);
    // Whether a cut is due: the clock has reached the next cut time, now or in an earlier call
    // whose cut has not been made. The next cut time then moves past the present second.
    bool IsCutDue();
    // The due cut has been made.
    void CutMade() { pending_ = false; }

private:
    const platform::Clock* clock_;
    std::optional<CropTemplate> template_;
    int64_t next_ = 0;
    bool pending_ = false;
};

}  // namespace ZOLTMUX
