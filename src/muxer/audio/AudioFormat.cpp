/*
 * Turns the raw format block of an audio media type into checked fields and views of its trailing
 * bytes. ReadWaveFormat makes its size checks before it touches the caller's structure, and
 * CodecExtra builds on the views it leaves. Those views point into the media type's own block, so
 * they must not outlive it.
 */
#include "muxer/audio/AudioFormat.h"

namespace ZOLTMUX {

namespace {

uint16_t LittleU16(ByteView bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

uint32_t LittleU32(ByteView bytes, size_t at) {
    return static_cast<uint32_t>(LittleU16(bytes, at)) |
           static_cast<uint32_t>(LittleU16(bytes, at + 2)) << 16;
}

}  // namespace

ByteView WaveFormat::CodecExtra() const {
    if (format_tag != WAVE_FORMAT_EXTENSIBLE) {
        return extra;
    }
    // An extensible format with exactly 22 extra bytes has no codec bytes, so the result is empty.
    return extra.size() > kExtensibleBytes ? extra.subspan(kExtensibleBytes) : ByteView{};
}

HRESULT ReadWaveFormat(const AM_MEDIA_TYPE* type, WaveFormat* format) {
    if (type == nullptr || !(type->formattype == FORMAT_WaveFormatEx)) {
        return S_FALSE;
    }
    if (type->pbFormat == nullptr || type->cbFormat < WaveFormat::kBytes) {
        return E_FAIL;
    }
    const ByteView block(type->pbFormat, type->cbFormat);
    // The block is little-endian and need not be aligned, so it is read byte by byte.
    WaveFormat read;
    read.format_tag = LittleU16(block, 0);
    read.channels = LittleU16(block, 2);
    read.samples_per_sec = LittleU32(block, 4);
    read.avg_bytes_per_sec = LittleU32(block, 8);
    read.block_align = LittleU16(block, 12);
    read.bits_per_sample = LittleU16(block, 14);
    read.extra_size = LittleU16(block, 16);
    // The block has at least 18 bytes here, so the subtraction cannot wrap: a 20-byte block may
    // announce 2 extra bytes at most.
    if (read.extra_size > block.size() - WaveFormat::kBytes ||
        (read.format_tag == WAVE_FORMAT_EXTENSIBLE &&
         read.extra_size < WaveFormat::kExtensibleBytes)) {
        return E_FAIL;
    }
    read.block = block;
    read.extra = block.subspan(WaveFormat::kBytes, read.extra_size);
    *format = read;
    return S_OK;
}

}  // namespace ZOLTMUX
