// An elementary-stream file cut into the units that a source filter delivers one per sample: H.264
// in Annex B byte-stream format by access units, AAC in ADTS by frames. Each unit knows the times
// that the source stamps it with, and the stream knows the media type that describes it.
#pragma once

#include <dshow.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "dshow/MediaTypes.h"
#include "platform/ReferenceTime.h"

namespace example {

struct Unit {
    size_t offset = 0;
    size_t size = 0;
    // kNoTime for a unit that carries none: the multiplexer then derives it from the stream.
    REFERENCE_TIME start = kNoTime;
    REFERENCE_TIME stop = kNoTime;
    bool sync_point = false;
};

struct ElementaryStream {
    std::vector<uint8_t> bytes;
    std::vector<Unit> units;
    dshow::MediaType type;
    // The largest unit, which sizes the source's buffers.
    size_t largest_unit = 0;
};

inline constexpr double kDefaultFrameRate = 25.0;

// Reads a file by its extension (".h264"/".264" or ".aac"). Nothing for an unknown extension or
// a file with no unit in it.
std::optional<ElementaryStream> LoadElementaryStream(const std::filesystem::path& path,
                                                     double frame_rate = kDefaultFrameRate);

// The two cutters, for bytes already in memory.
std::optional<ElementaryStream> CutH264(std::vector<uint8_t> bytes, double frame_rate);
std::optional<ElementaryStream> CutAdts(std::vector<uint8_t> bytes);

}  // namespace example
