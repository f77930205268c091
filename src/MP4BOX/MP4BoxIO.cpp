/*
 * Builds the numeric calls on the raw Write and Read that each stream supplies, so a stream gets
 * big-endian numbers by implementing those two.
 */
#include "MP4BOX/MP4BoxIO.h"

#include <array>

namespace ZOLTCOMMON {

HRESULT MP4BoxIO::WriteU8(uint8_t value) {
    return Write(ToBigEndian(value));
}

HRESULT MP4BoxIO::WriteU16(uint16_t value) {
    return Write(ToBigEndian(value));
}

HRESULT MP4BoxIO::WriteU32(uint32_t value) {
    return Write(ToBigEndian(value));
}

HRESULT MP4BoxIO::WriteU64(uint64_t value) {
    return Write(ToBigEndian(value));
}

// The default for streams that do not report a size.
HRESULT MP4BoxIO::GetSize(uint64_t*) {
    return E_NOTIMPL;
}

// Reads `width` bytes into the front of a zeroed 8-byte array and converts just those, so a 24-bit
// number needs no type of its own: 01 02 03 becomes 0x010203.
template <class T>
HRESULT MP4BoxIO::ReadBigEndian(size_t width, T* value) {
    std::array<uint8_t, sizeof(uint64_t)> bytes{};
    const MutableByteView piece = MutableByteView(bytes).first(width);
    PASS_IF_FAILED(Read(piece));
    *value = static_cast<T>(FromBigEndian(piece));
    return S_OK;
}

HRESULT MP4BoxIO::ReadU8(uint8_t* value) {
    return ReadBigEndian(1, value);
}

HRESULT MP4BoxIO::ReadU16(uint16_t* value) {
    return ReadBigEndian(2, value);
}

HRESULT MP4BoxIO::ReadU24(uint32_t* value) {
    return ReadBigEndian(3, value);
}

HRESULT MP4BoxIO::ReadU32(uint32_t* value) {
    return ReadBigEndian(4, value);
}

HRESULT MP4BoxIO::ReadU64(uint64_t* value) {
    return ReadBigEndian(8, value);
}

}  // namespace ZOLTCOMMON
