// The WAVEFORMATEX of an audio media type, read without trusting the sizes that the block declares:
// a block too short for the structure, or for the extra bytes that its cbSize announces, is refused
// rather than read beyond its end. The caller's block is only ever read.
#pragma once

#include <cstdint>

#include "platform/Bytes.h"
#include "platform/MediaType.h"
#include "platform/Result.h"

namespace ZOLTMUX {

struct WaveFormat {
    // The bytes of the structure on the wire: 18, cbSize included.
    static constexpr size_t kBytes = 18;
    // What WAVE_FORMAT_EXTENSIBLE adds before its own extra bytes.
    static constexpr size_t kExtensibleBytes = 22;

    uint16_t format_tag = 0;
    uint16_t channels = 0;
    uint32_t samples_per_sec = 0;
    uint32_t avg_bytes_per_sec = 0;
    uint16_t block_align = 0;
    uint16_t bits_per_sample = 0;
    uint16_t extra_size = 0;
    // The whole format block, and the cbSize bytes that follow the structure.
    ByteView block;
    ByteView extra;

    // The codec's own bytes: for WAVE_FORMAT_EXTENSIBLE those after its 22 bytes of its own.
    ByteView CodecExtra() const;
};

// S_OK with the fields of the block; S_FALSE when the media type has another format type (or
// none); E_FAIL for a block shorter than the structure, shorter than its cbSize claims, or an
// extensible one whose cbSize cannot hold the extensible part.
HRESULT ReadWaveFormat(const AM_MEDIA_TYPE* type, WaveFormat* format);

}  // namespace ZOLTMUX
