// The harness of the whole-engine fuzz targets: from one input it draws a media type of a codec
// family (subtype, format type, format fields and extra bytes), the multiplexing settings, the
// cutting of the stream into buffers and each buffer's times, then runs the manager as the filter
// would, through to Stop and a finished file. Whatever the input, the engine must answer with
// results, never with a crash, undefined behaviour, a hang or an allocation the input cannot back;
// and a run that reports success must leave a file whose top-level boxes span it exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/MediaType.h"

namespace fuzz {

// The format blocks that a family's media types may carry.
enum class FormatBlock { kNone, kVideoInfo, kVideoInfo2, kMpeg2Video, kWaveFormatEx };

// How the stream part of the input becomes what the engine receives.
enum class Framing {
    // As it stands.
    kAsIs,
    // An H.264 Annex B stream rewritten with length prefixes, its parameter sets in front moved to
    // the format block.
    kLengthPrefixed,
    // An ADTS stream without its headers, one frame a buffer, with the configuration in the
    // format block.
    kRawAac,
};

struct EngineFamily {
    GUID major_type;
    std::span<const GUID> subtypes;
    std::span<const FormatBlock> formats;
    Framing framing = Framing::kAsIs;
    // Whether a unit (a picture's part or a frame) may begin at the front of `rest`: the natural
    // places to cut buffers. Null when the stream has none.
    bool (*unit_starts)(std::span<const uint8_t> rest) = nullptr;
    // Set when the format block must carry the headers in front of the first picture, which
    // begins at the front of `rest` when this is true.
    bool (*picture_at)(std::span<const uint8_t> rest) = nullptr;
};

// Natural cutting places of the families.
bool StartCodeAt(std::span<const uint8_t> rest);
bool AdtsSyncAt(std::span<const uint8_t> rest);
bool Ac3SyncAt(std::span<const uint8_t> rest);
bool Mpeg4PictureAt(std::span<const uint8_t> rest);
bool MpegAudioSyncAt(std::span<const uint8_t> rest);

int RunEngine(const uint8_t* data, size_t size, const EngineFamily& family);

}  // namespace fuzz
