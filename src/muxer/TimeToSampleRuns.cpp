#include "muxer/TimeToSampleRuns.h"

#include <algorithm>
#include <limits>

namespace ZOLTMUX {

namespace {

// The widest count and delta that an entry holds.
constexpr uint64_t kLargestEntryValue = std::numeric_limits<uint32_t>::max();

}  // namespace

void TimeToSampleRuns::Add(uint64_t count, int64_t delta) {
    if (count == 0) {
        return;
    }
    const auto entry_delta =
        static_cast<uint32_t>(std::clamp<int64_t>(delta, 0, kLargestEntryValue));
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
