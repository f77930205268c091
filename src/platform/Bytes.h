// Owned and borrowed bytes, and big-endian numbers in them.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;
using MutableByteView = std::span<uint8_t>;

// The number that up to eight bytes spell, most significant first.
constexpr uint64_t FromBigEndian(ByteView bytes) {
    uint64_t value = 0;
    for (const uint8_t byte : bytes) {
        value = value << 8 | byte;
    }
    return value;
}

template <std::unsigned_integral T>
constexpr std::array<uint8_t, sizeof(T)> ToBigEndian(T value) {
    std::array<uint8_t, sizeof(T)> bytes{};
    for (size_t i = 0; i < sizeof(T); ++i) {
        bytes[i] = static_cast<uint8_t>(value >> 8 * (sizeof(T) - 1 - i));
    }
    return bytes;
}

// A four-character code as MP4 files store it: FourCC("moov") is 0x6D6F6F76.
constexpr uint32_t FourCC(const char (&code)[5]) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value = value << 8 | static_cast<uint8_t>(code[i]);
    }
    return value;
}
