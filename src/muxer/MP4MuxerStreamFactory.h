// Which stream class an input's media subtype makes, and the factories that build them. Only the
// subtype decides; each stream then checks the format block itself in SetMediaType.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "platform/MediaType.h"

class MP4MuxerStreamList;

namespace ZOLTMUX {

class MP4MuxerStream;

enum class StreamClass {
    AVC,
    HEVC,
    AAC,
    AC3,
    MPEG2,
    MPEG4,
    DV,
    PCM,
    MpegAudio,
    // Accepted by the media-type test, but no stream can be built for it.
    Unsupported,
};
inline constexpr size_t kStreamClassCount = static_cast<size_t>(StreamClass::Unsupported) + 1;

// The class of an accepted subtype; none when the subtype is not accepted.
std::optional<StreamClass> FindStreamClass(const GUID& subtype);

using StreamFactory = std::function<std::unique_ptr<MP4MuxerStream>(MP4MuxerStreamList* owner)>;
using StreamFactories = std::array<StreamFactory, kStreamClassCount>;

// The factories of the codec streams that the module has; empty for the others.
StreamFactories DefaultStreamFactories();

}  // namespace ZOLTMUX
