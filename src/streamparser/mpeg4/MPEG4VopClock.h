// The time at which each VOP of an ISO/IEC 14496-2 stream is shown, counted as a decoder counts
// it (6.3.5): whole seconds from modulo_time_base, on from the time base of the last I-, P- or
// S-VOP for those and from the one before it for a B-VOP, and the rest from vop_time_increment
// in ticks of vop_time_increment_resolution. A GOV's time_code sets the seconds.
#pragma once

#include <cstdint>

#include "streamparser/mpeg4/MPEG4VideoHeaders.h"

namespace VQS_MPEG4 {

class MPEG4VopClock {
public:
    static constexpr int64_t kUnitsPerSecond = 10'000'000;

    // A time code behind the clock is not taken: some encoders write 00:00:00 into every GOV,
    // and a time code that is kept is never behind the VOPs before it in display order.
    void OnGOV(const MPEG4HdrGOV& gov);
    // The VOP's time in 100 ns from the start of the clock, for a VOP coded or not; the VOL is
    // the one it was read with.
    int64_t OnVop(const MPEG4HdrVidObjPlane& vop, const MPEG4HdrVidObjLayer& vol);
    void Reset() { *this = MPEG4VopClock{}; }

private:
    // The time base of the last I-, P- or S-VOP in decode order, and of the one before it, which
    // the B-VOPs shown between the two count from.
    int64_t reference_seconds_ = 0;
    int64_t previous_seconds_ = 0;
};

}  // namespace VQS_MPEG4
