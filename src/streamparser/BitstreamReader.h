// Reads big-endian bit fields and Exp-Golomb codes from bytes that the caller owns. Reading past
// their end is safe: it gives zero bits, and the counters and the overflow flag tell of it.
#pragma once

#include <concepts>

#include "platform/Bytes.h"

namespace VQS {

class BitstreamReader {
public:
    // With `remove_emulation_prevention`, each 03 behind 00 00 is dropped (ITU-T H.264 7.4.1).
    explicit BitstreamReader(ByteView source, bool remove_emulation_prevention = false);

    void Init(ByteView source);

    // At most 32 bits at a time.
    uint32_t PeekBits(uint32_t count) const;
    uint32_t GetBits(uint32_t count);
    // A field into the type that holds it, `GetBits<uint8_t>(4)`: the value is cast, so a count
    // wider than the type keeps only its low bits.
    template <std::integral T>
    T GetBits(uint32_t count) {
        return static_cast<T>(GetBits(count));
    }
    bool GetBit() { return GetBits(1) != 0; }
    void SkipBits(uint64_t count);

    // ue(v) and se(v) of ITU-T H.264 9.1. A code too long for the type gives its largest value.
    uint32_t GetUE();
    int32_t GetSE();

    // These count source bytes, and turn negative once the position is past the end.
    int64_t GetBitsLeft() const;
    int64_t GetBytesLeft() const { return GetBitsLeft() >> 3; }
    int64_t GetBytePos() const { return std::ssize(source_) - GetBytesLeft(); }

    bool HasMoreData() const { return !overflow_ && GetBytesLeft() > 0; }
    // Some of the bits that were read lie beyond the source.
    bool IsPastEnd() const { return GetBitsLeft() < 0; }
    // The position has reached a whole 32-bit word that lies beyond the source.
    bool IsOverflow() const { return overflow_; }

private:
    uint8_t LoadByte();
    void LoadWord();

    ByteView source_;
    bool remove_emulation_prevention_;
    uint64_t window_ = 0;        // the current word above the next one
    uint64_t bit_position_ = 0;  // in the current word
    size_t loaded_ = 0;          // source bytes, counting the zeros made up beyond the end
    uint32_t zero_run_ = 0;
    bool overflow_ = false;
};

uint32_t ByteSwap32(uint32_t value);

// Copies a unit without its emulation-prevention bytes, stopping at the byte behind a start code
// or when `target` is full. Returns the number of source bytes examined.
size_t CopyRemovingEmulationPrevention(ByteView source, MutableByteView target);

// Copies all but the last four bytes of the length that both have, and returns that length.
size_t CopyBytesButFour(ByteView source, MutableByteView target);

}  // namespace VQS
