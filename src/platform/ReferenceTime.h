// Media time as DirectShow counts it, in units of 100 ns.
#pragma once

#include <cstdint>
#include <limits>

using REFERENCE_TIME = int64_t;

inline constexpr REFERENCE_TIME kUnitsPerSecond = 10'000'000;
inline constexpr REFERENCE_TIME kNoTime = std::numeric_limits<REFERENCE_TIME>::max();

// `time` moved by `offset`, or no time where the sum leaves the 64-bit range: only a broken
// source gives such times, and the engine takes a time that far out as none anyway.
constexpr REFERENCE_TIME OffsetTime(REFERENCE_TIME time, REFERENCE_TIME offset) {
    REFERENCE_TIME sum = 0;
    return __builtin_add_overflow(time, offset, &sum) ? kNoTime : sum;
}
