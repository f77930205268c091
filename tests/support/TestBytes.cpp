/*
 * Builds byte strings from hexadecimal digits, from pieces or bit by bit. UE and SE reduce to U,
 * which fills each byte from its highest bit, with count_ as the position. ToNalPayload adds the
 * stop bit to a copy, so the object can take more bits afterwards.
 */
#include "support/TestBytes.h"

#include <bit>
#include <string>

namespace test {

Bytes Hex(std::string_view digits) {
    std::string packed(digits);
    std::erase(packed, ' ');
    Bytes bytes;
    for (size_t i = 0; i < packed.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(packed.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

Bytes Join(std::initializer_list<ByteView> pieces) {
    Bytes joined;
    for (const ByteView piece : pieces) {
        joined.insert(joined.end(), piece.begin(), piece.end());
    }
    return joined;
}

Bits& Bits::U(uint32_t count, uint64_t value) {
    for (; count > 0; --count, ++count_) {
        if (count_ % 8 == 0) {
            bytes_.push_back(0);
        }
        bytes_.back() |= static_cast<uint8_t>((value >> (count - 1) & 1) << (7 - count_ % 8));
    }
    return *this;
}

Bits& Bits::UE(uint32_t value) {
    // Widened first, so the largest value cannot wrap to 0. For 3 the code is 4, three bits wide,
    // written as 00100.
    const uint64_t code = uint64_t{value} + 1;
    const auto width = static_cast<uint32_t>(std::bit_width(code));
    return U(width - 1, 0).U(width, code);
}

Bits& Bits::SE(int32_t value) {
    // 1, -1, 2, -2 map to 1, 2, 3, 4.
    const int64_t doubled = 2 * int64_t{value};
    return UE(static_cast<uint32_t>(value > 0 ? doubled - 1 : -doubled));
}

Bytes Bits::ToNalPayload() const {
    Bytes payload;
    int zeros = 0;
    for (const uint8_t byte : Bits(*this).U(1, 1).ToBytes()) {
        // 00 00 01 becomes 00 00 03 01.
        if (zeros == 2 && byte <= 3) {
            payload.push_back(3);
            zeros = 0;
        }
        payload.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return payload;
}

}  // namespace test
