// The run-length tables of a track's sample timing: equal values of consecutive samples share one
// entry. Time-to-sample tables of the tracks that time their samples by their end times (audio,
// DV) take their durations from a TickClock (muxer/MuxerTime.h) that rounds each sample's end to
// the nearer tick, so that they add up to the track's last end however many samples it has.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "MP4BOX/SampleTableBoxes.h"
#include "platform/ReferenceTime.h"

namespace ZOLTMUX {

// Run-length codes a table of (sample_count, value) entries, `stts` or `ctts`.
template <class Entry>
class SampleRuns {
public:
    // A count of 0 is ignored.
    void Add(uint64_t count, uint32_t value) {
        if (count == 0) {
            return;
        }
        if (count_ != 0 && value != value_) {
            Close();
        }
        value_ = value;
        count_ += count;
    }

    // The entries, the pending run last.
    std::vector<Entry> Finish() {
        Close();
        return std::move(entries_);
    }

private:
    static constexpr uint64_t kLargestCount = std::numeric_limits<uint32_t>::max();

    void Close() {
        // A run longer than an entry can count continues in the next entry.
        while (count_ != 0) {
            const uint64_t part = std::min(count_, kLargestCount);
            Entry& entry = entries_.emplace_back();
            entry.sample_count = static_cast<uint32_t>(part);
            entry.*Entry::kFields[1] = value_;
            count_ -= part;
        }
    }

    std::vector<Entry> entries_;
    uint64_t count_ = 0;
    uint32_t value_ = 0;
};

// Run-length codes a time-to-sample table.
class TimeToSampleRuns {
public:
    // A count of 0 is ignored; a negative delta counts as 0, one too long for an entry as the
    // longest it holds.
    void Add(uint64_t count, int64_t delta) { runs_.Add(count, EntryDelta(delta)); }
    std::vector<ZOLT_BOX::BOX_STTS::Entry> Finish() { return runs_.Finish(); }

    static uint32_t EntryDelta(int64_t delta) {
        return static_cast<uint32_t>(
            std::clamp<int64_t>(delta, 0, std::numeric_limits<uint32_t>::max()));
    }

private:
    SampleRuns<ZOLT_BOX::BOX_STTS::Entry> runs_;
};

}  // namespace ZOLTMUX
