#include "streamparser/BaseParser.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace VQS {

BaseParserSimple::BaseParserSimple(size_t prefix_length, size_t minimum)
    : prefix_length_(prefix_length), minimum_(std::max(minimum, kLeastMinimum)) {}

void BaseParserSimple::SetMinimum(size_t minimum) {
    minimum_ = std::max(minimum, kLeastMinimum);
}

void BaseParserSimple::SetBuffer(ByteView buffer) {
    buffer_ = buffer;
    offset_ = 0;
}

const uint8_t* BaseParserSimple::FindNext() {
    if (GetRemaining() <= minimum_) {
        return nullptr;
    }
    const uint8_t* const tail = buffer_.data() + buffer_.size() - minimum_;
    const uint8_t* const found = Search(buffer_.data() + offset_, tail);
    offset_ = static_cast<size_t>(found - buffer_.data());
    if (found == tail) {
        return nullptr;
    }
    offset_ += std::min(prefix_length_, GetRemaining());
    return found;
}

void BaseParserSimple::Skip(size_t count) {
    offset_ = UnitStart() + std::min(count, GetRemaining());
}

const uint8_t* BaseParserSimple::Search(const uint8_t* from, const uint8_t* to) {
    while (from != to && !IsStartCode(from)) {
        ++from;
    }
    return from;
}

bool StartCodeParser::IsStartCode(const uint8_t* bytes) {
    return bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1;
}

// Every byte of a recording passes through here. A start code begins with two zero bytes in a
// row, which compressed data seldom holds, so sixteen positions at a time are passed over when
// none of them has a zero behind a zero. The block is a vector of the compiler's (GCC's and
// Clang's extension), whose operations become the processor's vector instructions.
const uint8_t* StartCodeParser::Search(const uint8_t* from, const uint8_t* to) {
    using Block = uint8_t __attribute__((vector_size(16)));
    constexpr std::ptrdiff_t kBlock = sizeof(Block);
    // A block reads one byte past its last position, which is at most `to`.
    while (to - from >= kBlock) {
        Block bytes;
        Block next;
        std::memcpy(&bytes, from, sizeof bytes);
        std::memcpy(&next, from + 1, sizeof next);
        const auto zero_pairs = (bytes | next) == 0;
        uint64_t halves[2];
        std::memcpy(halves, &zero_pairs, sizeof halves);
        if ((halves[0] | halves[1]) == 0) {
            from += kBlock;
            continue;
        }
        for (const uint8_t* const end = from + kBlock; from != end; ++from) {
            if (StartCodeParser::IsStartCode(from)) {
                return from;
            }
        }
    }
    for (; from < to; ++from) {
        if (StartCodeParser::IsStartCode(from)) {
            return from;
        }
    }
    return to;
}

std::vector<ByteView> CutUnits(BaseParserSimple& parser, ByteView data) {
    parser.SetBuffer(data);
    std::vector<ByteView> units;
    const uint8_t* next = parser.FindNext();
    while (next != nullptr) {
        const uint8_t* const start = next;
        next = parser.FindNext();
        units.emplace_back(start, next != nullptr ? next : data.data() + data.size());
    }
    return units;
}

}  // namespace VQS
