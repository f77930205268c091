// Media time as DirectShow counts it, in units of 100 ns.
#pragma once

#include <cstdint>
#include <limits>

using REFERENCE_TIME = int64_t;

inline constexpr REFERENCE_TIME kUnitsPerSecond = 10'000'000;
inline constexpr REFERENCE_TIME kNoTime = std::numeric_limits<REFERENCE_TIME>::max();
