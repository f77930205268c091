/*
 * Keeps two 32-bit words in a 64-bit window, the current one on top, so that a field of up to 32
 * bits can be cut out wherever it starts in the current word. Init loads both words; after that
 * SkipBits alone moves the position and shifts further words in through LoadWord and LoadByte.
 * Beyond the source LoadByte supplies zeros but goes on counting, which is how GetBitsLeft turns
 * negative.
 */
#include "streamparser/BitstreamReader.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace VQS {
namespace {

constexpr uint32_t kWordBits = 32;
constexpr uint8_t kEmulationPreventionByte = 0x03;

}  // namespace

BitstreamReader::BitstreamReader(ByteView source, bool remove_emulation_prevention)
    : remove_emulation_prevention_(remove_emulation_prevention) {
    Init(source);
}

void BitstreamReader::Init(ByteView source) {
    source_ = source;
    bit_position_ = 0;
    loaded_ = 0;
    zero_run_ = 0;
    overflow_ = false;
    LoadWord();
    LoadWord();
}

uint32_t BitstreamReader::PeekBits(uint32_t count) const {
    assert(count <= kWordBits);
    if (count == 0 || overflow_) {
        return 0;
    }
    return static_cast<uint32_t>(window_ << bit_position_ >> (2 * kWordBits - count));
}

uint32_t BitstreamReader::GetBits(uint32_t count) {
    const uint32_t value = PeekBits(count);
    SkipBits(count);
    return value;
}

void BitstreamReader::SkipBits(uint64_t count) {
    // A word at a time, so that no count can wrap the position round; the end of the source stops
    // the loop after as many words as it holds.
    while (!overflow_ && count > 0) {
        const uint64_t step = std::min<uint64_t>(count, kWordBits);
        count -= step;
        for (bit_position_ += step; bit_position_ >= kWordBits; bit_position_ -= kWordBits) {
            // The next word starts at source byte `loaded_ - 4`; a position exactly at the end is
            // still allowed. With 4 source bytes, the first 32 bits pass (8 - 4 is not above 4)
            // and the next 32 set the flag (12 - 4 is).
            if (loaded_ - 4 > source_.size()) {
                overflow_ = true;
                bit_position_ = kWordBits;
                return;
            }
            LoadWord();
        }
    }
}

// Counts the zeros before the first 1, then reads as many bits: 00101 has two, so the value is 3 +
// 1 = 4. The limit of 32 zeros keeps the shift below the width of the type.
uint32_t BitstreamReader::GetUE() {
    uint32_t zeros = 0;
    while (!GetBit()) {
        if (overflow_) {
            return 0;
        }
        if (++zeros == kWordBits) {
            return std::numeric_limits<uint32_t>::max();
        }
    }
    return (1u << zeros) - 1 + GetBits(zeros);
}

int32_t BitstreamReader::GetSE() {
    // Odd codes are positive and even ones negative or zero: 3 gives 2 and 4 gives -2. In 64 bits
    // the largest code can reach 2^31 before it is held to the type.
    const int64_t code = GetUE();
    const int64_t value = code % 2 != 0 ? (code + 1) / 2 : -(code / 2);
    return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

int64_t BitstreamReader::GetBitsLeft() const {
    const int64_t not_loaded = std::ssize(source_) - static_cast<int64_t>(loaded_);
    return 8 * not_loaded + 2 * kWordBits - static_cast<int64_t>(bit_position_);
}

uint8_t BitstreamReader::LoadByte() {
    const size_t index = loaded_++;
    const uint8_t byte = index < source_.size() ? source_[index] : 0;
    if (remove_emulation_prevention_ && zero_run_ >= 2 && byte == kEmulationPreventionByte) {
        // The run is kept across words, so a pattern split between two of them is found too.
        zero_run_ = 0;
        return LoadByte();
    }
    zero_run_ = byte == 0 ? zero_run_ + 1 : 0;
    return byte;
}

void BitstreamReader::LoadWord() {
    for (int i = 0; i < 4; ++i) {
        window_ = window_ << 8 | LoadByte();
    }
}

uint32_t ByteSwap32(uint32_t value) {
    return __builtin_bswap32(value);
}

size_t CopyRemovingEmulationPrevention(ByteView source, MutableByteView target) {
    constexpr uint32_t kThreeBytes = 0xFFFFFF;
    uint32_t last_three = kThreeBytes;
    size_t examined = 0;
    size_t written = 0;
    while (examined < source.size() && written < target.size()) {
        const uint8_t byte = source[examined++];
        // Tested before the byte is stored: the 01 of a start code is still copied, while the byte
        // behind it is counted but not copied.
        if (last_three == 0x000001) {
            break;
        }
        last_three = (last_three << 8 | byte) & kThreeBytes;
        if (last_three != kEmulationPreventionByte) {
            target[written++] = byte;
        }
    }
    return examined;
}

size_t CopyBytesButFour(ByteView source, MutableByteView target) {
    const size_t common = std::min(source.size(), target.size());
    if (common > 4) {
        std::ranges::copy(source.first(common - 4), target.begin());
    }
    return common;
}

}  // namespace VQS
