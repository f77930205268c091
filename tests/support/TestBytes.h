// Byte strings for tests, spelt in hexadecimal or field by field.
#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/Bytes.h"

namespace test {

// Hex("00 01 ff"); blanks are ignored.
Bytes Hex(std::string_view digits);

inline Bytes Copy(ByteView bytes) {
    return {bytes.begin(), bytes.end()};
}

Bytes Join(std::initializer_list<ByteView> pieces);

// Spells a header as its standard's syntax table does: Bits().U(8, 66).UE(0).SE(-1).
class Bits {
public:
    Bits& U(uint32_t count, uint64_t value);
    Bits& UE(uint32_t value);
    Bits& SE(int32_t value);

    // The bits so far, filled up with zeros to a whole byte.
    Bytes ToBytes() const { return bytes_; }
    // The bits as a NAL unit's payload: with the stop bit and with emulation prevention.
    Bytes ToNalPayload() const;

private:
    Bytes bytes_;
    size_t count_ = 0;
};

}  // namespace test
