/*
 * Turns sample end times into whole-tick durations and packs equal ones into table entries. The
 * clock subtracts the ticks already handed out from each rounded end, so one sample's rounding
 * error is made up by the next. The table keeps a single open run, which is written out when the
 * delta changes or the table is finished.
 */
#include "muxer/audio/AudioTimeline.h"

#include <algorithm>
#include <limits>

namespace ZOLTMUX {

namespace {

constexpr REFERENCE_TIME kHalfSecond = kUnitsPerSecond / 2;
// The widest count and delta that an entry holds.
constexpr uint64_t kLargestEntryValue = std::numeric_limits<uint32_t>::max();

}  // namespace

int64_t RoundedTicks(REFERENCE_TIME time, uint32_t timescale) {
    const int64_t seconds = time / kUnitsPerSecond;
    const int64_t scaled_rest = time % kUnitsPerSecond * timescale;
    const int64_t ticks = seconds * timescale + scaled_rest / kUnitsPerSecond;
    // At a timescale of 44100, time 232199 gives 1023 ticks with a remainder of 9975900, above
    // half, so the result is 1024.
    return scaled_rest % kUnitsPerSecond > kHalfSecond ? ticks + 1 : ticks;
}

int64_t RoundedTickClock::DurationTo(REFERENCE_TIME end) {
    const int64_t duration = std::max<int64_t>(RoundedTicks(end, timescale_) - elapsed_, 0);
    elapsed_ += duration;
    return duration;
}

void TimeToSampleRuns::Add(uint64_t count, int64_t delta) {
    if (count == 0) {
        return;
    }
    const auto entry_delta =
        static_cast<uint32_t>(std::clamp<int64_t>(delta, 0, kLargestEntryValue));
    // The clamped values are compared, so deltas of -5 and 0 share one run.
    if (count_ != 0 && entry_delta != delta_) {
        Close();
    }
    delta_ = entry_delta;
    count_ += count;
}

std::vector<ZOLT_BOX::BOX_STTS::Entry> TimeToSampleRuns::Finish() {
    Close();
    return std::move(entries_);
}

void TimeToSampleRuns::Close() {
    // A run longer than an entry can count continues in the next entry.
    while (count_ != 0) {
        const uint64_t part = std::min(count_, kLargestEntryValue);
        entries_.push_back({static_cast<uint32_t>(part), delta_});
        count_ -= part;
    }
}

}  // namespace ZOLTMUX
