// A stream's received bytes, addressed by absolute stream positions (the first byte received since
// the last reset is position 0), together with the times of the input buffers that brought them.
// Bytes before the read position are consumed; the next append drops them by moving the rest to
// the front, so the buffer holds no more than the unwritten bytes and one input buffer.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>

#include "platform/Bytes.h"
#include "platform/ReferenceTime.h"
#include "platform/Result.h"

namespace ZOLTMUX {

// The timing of one input buffer, kept at the stream position of its first byte.
struct BufferTimeRecord {
    int64_t position = 0;
    // After the stream's time offset is applied.
    REFERENCE_TIME start = kNoTime;
    REFERENCE_TIME media_start = kNoTime;
    uint8_t flags = 0;
};

class BufferShifted {
public:
    static constexpr int32_t kInitialCapacity = 500'000;
    // Positions inside the buffer are 32-bit offsets; an append that would hold more fails.
    static constexpr int64_t kMaxBytes = 0x7FFFFFFF;

    BufferShifted();
    virtual ~BufferShifted() = default;

    // Appends the bytes and, when `time.start` is set, stores `time` at the position of the first
    // of them. `first_position` receives that position. A null `data` appends nothing (S_FALSE);
    // a buffer that would pass kMaxBytes gives E_OUTOFMEMORY and keeps what it held.
    HRESULT Append(const uint8_t* data, uint32_t length, const BufferTimeRecord& time,
                   int64_t* first_position = nullptr);
    // Consumes the bytes before `position`; nothing when it is not beyond the read position.
    void Advance(int64_t position);
    // The unconsumed bytes.
    ByteView Data() const;
    // The byte at a stream position between the read position and the end.
    const uint8_t* PtrAt(int64_t position) const;
    void EraseTimesBefore(int64_t position);
    // The timing of the last input buffer whose first byte lies in [position, position + length)
    // and is not consumed. `out->start` is kNoTime when there is none, the rest left as it was.
    void FindTime(int64_t position, int32_t length, BufferTimeRecord* out) const;
    // Moves every stored start (and media start) by `delta`, for a stream whose timeline moves.
    void ShiftTimes(REFERENCE_TIME delta);
    // A new array of `capacity` bytes (at least what is held) that holds the used bytes.
    HRESULT Reserve(int64_t capacity);
    // Forgets the bytes and times; the array and its capacity stay.
    void Reset();
    void SetBase(int64_t position);
    // Drops the consumed bytes.
    void Compact();

    int64_t base_position() const { return base_position_; }
    int64_t read_position() const { return read_position_; }
    // The stream position one past the last byte held.
    int64_t end_position() const { return base_position_ + used_; }
    int32_t capacity() const { return capacity_; }
    int32_t used() const { return used_; }
    size_t time_count() const { return times_.size(); }

private:
    struct FreeBytes {
        void operator()(uint8_t* bytes) const { std::free(bytes); }
    };

    // A block of the C library's, so that growing it need neither clear the new bytes nor, for
    // a large block, copy the old ones: the system can move its pages instead.
    std::unique_ptr<uint8_t, FreeBytes> buffer_;
    int32_t capacity_ = 0;
    int32_t used_ = 0;
    int64_t base_position_ = 0;
    int64_t read_position_ = 0;
    std::map<int64_t, BufferTimeRecord> times_;
};

}  // namespace ZOLTMUX
