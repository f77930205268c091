// Field forms shared by the movie, media and fragment boxes: the times of the headers, the numbers
// whose width follows the box's version, the unity matrix, and containers read from a copy.
#pragma once

#include <array>
#include <ctime>

#include "MP4BOX/BOX_BASE.h"
#include "MP4BOX/MP4MemoryIO.h"

namespace ZOLT_BOX {

// Seconds from 1904-01-01, where the headers count from (ISO/IEC 14496-12, 8.2.2.3), to
// 1970-01-01: 24107 days, 17 of the 66 years being leap years.
inline constexpr uint64_t kSecondsFrom1904To1970 = 2082844800;

// The current UTC time as the movie, track and media headers store it.
inline uint64_t HeaderTimeNow() {
    return static_cast<uint64_t>(std::time(nullptr)) + kSecondsFrom1904To1970;
}

// The headers take version 1, with 64-bit times and duration, only when the duration needs it.
inline uint8_t VersionForDuration(int64_t duration) {
    return duration > int64_t{0xFFFFFFFF} ? 1 : 0;
}

// A u64 in version 1, its low 32 bits in version 0.
inline HRESULT WriteU32OrU64(MP4BoxIO* io, uint8_t version, uint64_t value) {
    return version == 1 ? io->WriteU64(value) : io->WriteU32(static_cast<uint32_t>(value));
}

// A u64 when `wide`, otherwise a u32.
inline HRESULT ReadU32OrU64(MP4BoxIO* io, bool wide, uint64_t* value) {
    if (wide) {
        return io->ReadU64(value);
    }
    uint32_t narrow = 0;
    PASS_IF_FAILED(io->ReadU32(&narrow));
    *value = narrow;
    return S_OK;
}

// The identity transformation of the movie and track headers, in 16.16 and 2.30 fixed point.
inline constexpr std::array<uint32_t, 9> kUnityMatrix = {
    0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000,
};

inline HRESULT WriteUnityMatrix(MP4BoxIO* io) {
    for (const uint32_t value : kUnityMatrix) {
        PASS_IF_FAILED(io->WriteU32(value));
    }
    return S_OK;
}

// Refuses a body that is shorter than the fields about to be read, so that they are never taken
// from the box that follows.
inline HRESULT CheckFits(int64_t bytes_left, int64_t field_bytes) {
    return field_bytes <= bytes_left ? S_OK : E_FAIL;
}

// Reads the children of a large container from a copy of its body, so that they are parsed from
// memory at their true stream positions.
inline HRESULT ReadChildrenFromCopy(BOX_BASE* box, MP4BoxIO* io, int64_t* body_bytes) {
    ZOLTCOMMON::MP4MemoryIO body;
    PASS_IF_FAILED(body.Load(io, static_cast<uint64_t>(*body_bytes)));
    return box->ReadChildren(&body, body_bytes);
}

}  // namespace ZOLT_BOX
