#include "streamparser/mpeg4/MPEG4VopClock.h"

#include <algorithm>

namespace VQS_MPEG4 {

namespace {

// About 136 years: no stream reaches it, and the times in 100 ns stay far from overflow whatever
// a broken stream counts in its modulo_time_base.
constexpr int64_t kMaxSeconds = int64_t{1} << 32;
constexpr int64_t kSecondsPerMinute = 60;

}  // namespace

void MPEG4VopClock::OnGOV(const MPEG4HdrGOV& gov) {
    const int64_t seconds =
        (int64_t{gov.time_code_hours} * kSecondsPerMinute + gov.time_code_minutes) *
            kSecondsPerMinute +
        gov.time_code_seconds;
    reference_seconds_ = std::max(reference_seconds_, seconds);
}

int64_t MPEG4VopClock::OnVop(const MPEG4HdrVidObjPlane& vop, const MPEG4HdrVidObjLayer& vol) {
    int64_t seconds = 0;
    if (vop.vop_coding_type == kVopB) {
        seconds = std::min(previous_seconds_ + vop.modulo_time_base, kMaxSeconds);
    } else {
        previous_seconds_ = reference_seconds_;
        reference_seconds_ = std::min(reference_seconds_ + vop.modulo_time_base, kMaxSeconds);
        seconds = reference_seconds_;
    }
    // A valid VOL has a resolution of at least 1. Rounded to the nearest 100 ns.
    const int64_t resolution = std::max<int64_t>(vol.vop_time_increment_resolution, 1);
    const int64_t fraction =
        (int64_t{vop.vop_time_increment} * kUnitsPerSecond + resolution / 2) / resolution;
    return seconds * kUnitsPerSecond + fraction;
}

}  // namespace VQS_MPEG4
