/*
 * Stores bits and bytes at a position made of a byte index and a bit offset; PutBits and PutBytes
 * advance it even where there is no room, so a writer without a buffer can measure a record.
 */
#include "streamparser/BitstreamWriter.h"

#include <algorithm>
#include <cassert>

namespace VQS {

void BitstreamWriter::PutBits(uint64_t value, uint32_t count) {
    assert(count <= 64);
    while (count-- > 0) {
        if (byte_position_ < buffer_.size()) {
            const int mask = 0x80 >> bit_position_;
            uint8_t& byte = buffer_[byte_position_];
            // Each bit is set or cleared on its own: the value 5 in 3 bits on a fresh byte sets
            // 80, clears 40 and sets 20 (hex).
            byte = static_cast<uint8_t>((value >> count & 1) != 0 ? byte | mask : byte & ~mask);
        }
        SkipBits(1);
    }
}

void BitstreamWriter::PutBytes(ByteView bytes) {
    const MutableByteView room = Room(bytes.size());
    std::ranges::copy(bytes.first(room.size()), room.begin());
    SetBytePos(byte_position_ + bytes.size());
}

void BitstreamWriter::Fill(uint8_t value, size_t count) {
    const MutableByteView room = Room(count);
    std::ranges::fill(room, value);
    SetBytePos(byte_position_ + room.size());
}

void BitstreamWriter::SkipBits(size_t count) {
    byte_position_ += (bit_position_ + count) / 8;
    bit_position_ = (bit_position_ + count) % 8;
}

void BitstreamWriter::SetBytePos(size_t position) {
    byte_position_ = position;
    bit_position_ = 0;
}

MutableByteView BitstreamWriter::Room(size_t wanted) const {
    // The position can lie beyond the buffer; held to its size, it gives an empty span.
    const MutableByteView rest = buffer_.subspan(std::min(byte_position_, buffer_.size()));
    return rest.first(std::min(wanted, rest.size()));
}

}  // namespace VQS
