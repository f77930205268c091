// Converting the engine's 100-ns times to a track's timescale. Every table builder converts through
// here, so that every track rounds the same way.
#pragma once

#include <cstdint>

#include "platform/ReferenceTime.h"

namespace ZOLTMUX {

// How a time that falls between two ticks is converted: truncated toward zero, or to the nearer
// tick, where exactly half a tick stays down (the audio tables round their end times).
enum class Rounding { kTowardZero, kNearest };

// t × timescale / 10,000,000. Split at whole seconds so that the product cannot overflow for any
// time the engine meets.
constexpr int64_t ToTimescale(REFERENCE_TIME t, uint32_t timescale,
                              Rounding rounding = Rounding::kTowardZero) {
    const int64_t scaled_rest = t % kUnitsPerSecond * timescale;
    const int64_t ticks = t / kUnitsPerSecond * timescale + scaled_rest / kUnitsPerSecond;
    const bool up =
        rounding == Rounding::kNearest && scaled_rest % kUnitsPerSecond > kUnitsPerSecond / 2;
    return up ? ticks + 1 : ticks;
}

// The earliest time that ToTimescale turns into `ticks` (0 or more), for a timescale of at most
// 10,000,000: ticks × 10,000,000 / timescale, rounded up. A timescale of 0 has no ticks: 0.
constexpr REFERENCE_TIME FromTimescale(int64_t ticks, uint32_t timescale) {
    if (timescale == 0) {
        return 0;
    }
    const int64_t rest = ticks % timescale * kUnitsPerSecond;
    return ticks / timescale * kUnitsPerSecond + (rest + timescale - 1) / timescale;
}

// Turns a run of times into tick counts by converting the running total rather than each
// distance, so that rounding errors cannot add up over a track.
class TickClock {
public:
    // The clock stands at `from` (0 at first), so that a track's later pieces go on counting where
    // the earlier ones stopped.
    explicit TickClock(uint32_t timescale, REFERENCE_TIME from = 0,
                       Rounding rounding = Rounding::kTowardZero)
        : timescale_(timescale),
          rounding_(rounding),
          ticks_(ToTimescale(from, timescale, rounding)) {}

    // The ticks from the previous end (0 at first) to `end`; never negative.
    int64_t AdvanceTo(REFERENCE_TIME end) {
        const int64_t ticks = ToTimescale(end, timescale_, rounding_);
        const int64_t delta = ticks > ticks_ ? ticks - ticks_ : 0;
        ticks_ += delta;
        return delta;
    }
    int64_t ticks() const { return ticks_; }

private:
    uint32_t timescale_;
    Rounding rounding_;
    int64_t ticks_;
};

}  // namespace ZOLTMUX
