/*
 * Queues received bytes for a reader that consumes them from the front, under positions that keep
 * counting while the bytes themselves move. A position becomes an array index by subtracting
 * base_position_, and base_position_ <= read_position_ <= end_position() holds throughout. Advance
 * moves only the read position and drops old times; the bytes go when the next Append calls
 * Compact, which may be followed by Reserve. Pointers from Data and PtrAt are therefore good only
 * until the next Append, Compact or Reserve.
 */
#include "muxer/BufferShifted.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "logging/Failure.h"

namespace ZOLTMUX {

BufferShifted::BufferShifted() {
    if (FAILED(Reserve(kInitialCapacity))) {
        throw std::bad_alloc();
    }
}

HRESULT BufferShifted::Append(const uint8_t* data, uint32_t length, const BufferTimeRecord& time,
                              int64_t* first_position) {
    if (data == nullptr) {
        return S_FALSE;
    }
    Compact();
    const int64_t needed = int64_t{used_} + length;
    if (needed > kMaxBytes) {
        return LOG_FAILURE(E_OUTOFMEMORY);
    }
    if (needed > capacity()) {
        // Grow by a quarter of the content beyond the need, so that appends stay amortised.
        const int64_t grown = needed + used_ / 4 + 16;
        // With 400,000 bytes held and 200,000 arriving, needed is 600,000 and the request 600,000
        // + 100,000 + 16 = 700,016. The cap keeps the spare room from failing an append that
        // itself fits.
        RETURN_IF_FAILED(Reserve(std::min(grown, kMaxBytes)));
    }
    const int64_t position = end_position();
    std::memcpy(buffer_.get() + used_, data, length);
    used_ = static_cast<int32_t>(needed);
    if (time.start != kNoTime) {
        BufferTimeRecord& stored = times_[position];
        stored = time;
        stored.position = position;
    }
    if (first_position != nullptr) {
        *first_position = position;
    }
    return S_OK;
}

void BufferShifted::Advance(int64_t position) {
    if (position <= read_position_) {
        return;
    }
    read_position_ = std::min(position, end_position());
    // A record goes as soon as the first byte of its input buffer is consumed: with 100 bytes
    // appended at position 0, Advance(40) leaves 60 bytes that have no time.
    EraseTimesBefore(read_position_);
}

ByteView BufferShifted::Data() const {
    const int64_t consumed = read_position_ - base_position_;
    return ByteView(buffer_.get() + consumed, static_cast<size_t>(used_ - consumed));
}

const uint8_t* BufferShifted::PtrAt(int64_t position) const {
    return buffer_.get() + static_cast<int32_t>(position - base_position_);
}

void BufferShifted::EraseTimesBefore(int64_t position) {
    times_.erase(times_.begin(), times_.lower_bound(position));
}

void BufferShifted::FindTime(int64_t position, int32_t length, BufferTimeRecord* out) const {
    const int64_t first = std::max(position, read_position_);
    // The first record at or past the end of the range; the one before it is the only candidate,
    // and it counts only if it does not start before `first`.
    auto last = times_.lower_bound(position + length);
    if (last != times_.begin() && std::prev(last)->first >= first) {
        *out = std::prev(last)->second;
        return;
    }
    out->start = kNoTime;
}

void BufferShifted::ShiftTimes(REFERENCE_TIME delta) {
    for (auto& [position, time] : times_) {
        time.start += delta;
        if (time.media_start != kNoTime) {
            time.media_start += delta;
        }
    }
}

HRESULT BufferShifted::Reserve(int64_t capacity) {
    if (capacity > kMaxBytes) {
        return LOG_FAILURE(E_OUTOFMEMORY);
    }
    const int64_t size = std::max<int64_t>(capacity, used_);
    // realloc keeps the used bytes, and on failure the old block.
    void* const grown =
        std::realloc(buffer_.get(), static_cast<size_t>(std::max<int64_t>(size, 1)));
    if (grown == nullptr) {
        return LOG_FAILURE(E_OUTOFMEMORY);
    }
    (void)buffer_.release();
    // realloc has already freed or reused the old block, so the pointer had to be released first;
    // reset alone would free that block a second time.
    buffer_.reset(static_cast<uint8_t*>(grown));
    capacity_ = static_cast<int32_t>(size);
    return S_OK;
}

void BufferShifted::Reset() {
    used_ = 0;
    base_position_ = 0;
    read_position_ = 0;
    times_.clear();
}

void BufferShifted::SetBase(int64_t position) {
    base_position_ = position;
    read_position_ = position;
}

void BufferShifted::Compact() {
    if (used_ == 0) {
        base_position_ = read_position_;
        times_.clear();
        return;
    }
    const int64_t consumed = read_position_ - base_position_;
    if (consumed <= 0) {
        return;
    }
    std::memmove(buffer_.get(), buffer_.get() + consumed, static_cast<size_t>(used_ - consumed));
    used_ -= static_cast<int32_t>(consumed);
    base_position_ = read_position_;
    EraseTimesBefore(read_position_);
}

}  // namespace ZOLTMUX
