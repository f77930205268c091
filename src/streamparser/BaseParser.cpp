#include "streamparser/BaseParser.h"

#include <algorithm>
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

// Every byte of a recording passes through here, so let memchr run ahead to each 01.
const uint8_t* StartCodeParser::Search(const uint8_t* from, const uint8_t* to) {
    while (from < to) {
        const void* const one = std::memchr(from + 2, 1, static_cast<size_t>(to - from));
        if (one == nullptr) {
            break;
        }
        const uint8_t* const candidate = static_cast<const uint8_t*>(one) - 2;
        if (StartCodeParser::IsStartCode(candidate)) {
            return candidate;
        }
        from = candidate + 1;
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
