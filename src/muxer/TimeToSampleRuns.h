// Time-to-sample tables of the tracks that time their samples by their end times (audio, DV):
// equal consecutive durations share one entry. The durations come from a TickClock
// (muxer/MuxerTime.h) that rounds each sample's end to the nearer tick, so that they add up to the
// track's last end however many samples it has.
#pragma once

#include <cstdint>
#include <vector>

#include "MP4BOX/SampleTableBoxes.h"
#include "platform/ReferenceTime.h"

namespace ZOLTMUX {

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
