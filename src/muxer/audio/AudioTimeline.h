// Audio sample times in a track's timescale. Each sample's duration is the distance between the
// rounded ends of it and its predecessor, so that the durations of a track add up to its last end
// however many samples it has; and equal consecutive durations share one time-to-sample entry.
#pragma once

#include <cstdint>
#include <vector>

#include "MP4BOX/SampleTableBoxes.h"
#include "platform/ReferenceTime.h"

namespace ZOLTMUX {

// time × timescale / 10^7, plus one tick when the remainder is above half a tick. Computed in two
// parts so that no product of a long time and a high rate can overflow.
int64_t RoundedTicks(REFERENCE_TIME time, uint32_t timescale);

// The durations of consecutive samples from their end times. The first sample reaches from time 0:
// a track that starts after the earliest one absorbs the gap in its first sample.
class RoundedTickClock {
public:
    explicit RoundedTickClock(uint32_t timescale) : timescale_(timescale) {}

    // The duration in ticks of the sample that ends at `end`; 0 for an end that lies before the
    // previous one.
    int64_t DurationTo(REFERENCE_TIME end);
    // The sum of the durations so far.
    int64_t Elapsed() const { return elapsed_; }

private:
    uint32_t timescale_;
    int64_t elapsed_ = 0;
};

// Run-length codes a time-to-sample table.
class TimeToSampleRuns {
public:
    // A count of 0 is ignored; a negative delta counts as 0.
    void Add(uint64_t count, int64_t delta);
    // The entries, the pending run last.
    std::vector<ZOLT_BOX::BOX_STTS::Entry> Finish();

private:
    void Close();

    std::vector<ZOLT_BOX::BOX_STTS::Entry> entries_;
    uint64_t count_ = 0;
    uint32_t delta_ = 0;
};

}  // namespace ZOLTMUX
