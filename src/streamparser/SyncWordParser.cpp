/*
 * Finds the earliest place where a codec's first byte occurs and IsStartCode agrees, hopping from
 * candidate to candidate. The end-of-stream switch exchanges the codec's minimum for the least one
 * and back, which is why the codec's value is kept apart from the base's.
 */
#include "streamparser/SyncWordParser.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace VQS {

SyncWordParser::SyncWordParser(size_t prefix_length, size_t minimum,
                               std::initializer_list<uint8_t> first_bytes)
    : BaseParserSimple(prefix_length, minimum), codec_minimum_(minimum) {
    assert(first_bytes.size() >= 1 && first_bytes.size() <= kMaxFirstBytes);
    first_byte_count_ = std::min(first_bytes.size(), kMaxFirstBytes);
    std::copy_n(first_bytes.begin(), first_byte_count_, first_bytes_.begin());
}

void SyncWordParser::SetEndOfStream(bool end_of_stream) {
    end_of_stream_ = end_of_stream;
    SetMinimum(end_of_stream ? kLeastMinimum : codec_minimum_);
}

const uint8_t* SyncWordParser::Search(const uint8_t* from, const uint8_t* to) {
    // The next place of each first byte; each is searched for again only once it is passed, so
    // the search stays linear however the two bytes are spread.
    std::array<const uint8_t*, kMaxFirstBytes> next{};
    const auto find = [to](uint8_t value, const uint8_t* at) {
        // When the last byte before `to` was rejected, the length is 0 and the answer is `to`.
        const void* const found = std::memchr(at, value, static_cast<size_t>(to - at));
        return found != nullptr ? static_cast<const uint8_t*>(found) : to;
    };
    for (size_t i = 0; i < first_byte_count_; ++i) {
        next[i] = find(first_bytes_[i], from);
    }
    for (;;) {
        // An unused entry is null, so only the filled ones may be compared.
        const uint8_t* const candidate =
            *std::min_element(next.begin(), next.begin() + first_byte_count_);
        // `to` means that nothing is left, and is checked first so that IsStartCode never runs
        // there.
        if (candidate == to || IsStartCode(candidate)) {
            return candidate;
        }
        for (size_t i = 0; i < first_byte_count_; ++i) {
            if (next[i] == candidate) {
                next[i] = find(first_bytes_[i], candidate + 1);
            }
        }
    }
}

}  // namespace VQS
