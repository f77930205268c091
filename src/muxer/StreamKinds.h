// What kind of track a stream makes: its codec, which the compatibility modes and the split rule
// read, and its media kind, video or audio.
#pragma once

#include <cstdint>

namespace ZOLTMUX {

enum class CodecId : uint32_t {
    AVC = 0,
    HEVC = 1,
    MPEG4 = 2,
    MPEG2 = 3,
    // 4 is given to no stream.
    DV = 5,
    AAC = 6,
    MpegAudio = 7,
    AC3 = 8,
    PCM = 9,
};

enum class MediaKind : uint32_t {
    Video = 1,
    Audio = 2,
};

}  // namespace ZOLTMUX
