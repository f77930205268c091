// Writes bits and bytes, most significant first, into a buffer that the caller owns. What does not
// fit is dropped but still counted, so the position always tells how long the record is.
#pragma once

#include <concepts>

#include "platform/Bytes.h"

namespace VQS {

class BitstreamWriter {
public:
    BitstreamWriter() = default;
    explicit BitstreamWriter(MutableByteView buffer) : buffer_(buffer) {}

    void Init(MutableByteView buffer) { *this = BitstreamWriter(buffer); }
    void Reset() { SetBytePos(0); }

    // The low `count` bits of `value`; the other bits of a byte keep what they held.
    void PutBits(uint64_t value, uint32_t count);

    // These store whole bytes, and overwrite a byte that is partly written.
    void PutByte(uint8_t value) { PutBytes(ToBigEndian(value)); }
    void PutU16(uint16_t value) { PutBytes(ToBigEndian(value)); }
    void PutBytes(ByteView bytes);
    // Stops at the end of the buffer.
    void Fill(uint8_t value, size_t count);

    void SkipBytes(size_t count) { byte_position_ += count; }
    void SkipBits(size_t count);
    void SetBytePos(size_t position);
    // Counts a partly written byte.
    size_t GetBytePos() const { return byte_position_ + (bit_position_ != 0 ? 1 : 0); }

private:
    MutableByteView Room(size_t wanted) const;

    MutableByteView buffer_;
    size_t byte_position_ = 0;
    uint32_t bit_position_ = 0;
};

// The bytes that `write` produces, however many. It runs twice: to measure them, then to store
// them.
template <std::invocable<BitstreamWriter&> Write>
Bytes Serialise(Write&& write) {
    BitstreamWriter writer;
    write(writer);
    Bytes bytes(writer.GetBytePos());
    writer.Init(bytes);
    write(writer);
    return bytes;
}

}  // namespace VQS
