// The multiplexing settings that the writer and the streams read during one run. The filter fills
// a copy from its settings when multiplexing starts; the engine never changes it.
#pragma once

#include <cstdint>
#include <string>

namespace ZOLTMUX {

enum CompatibilityMode : uint32_t {
    kCompatibilityISOM = 1,
    kCompatibilityISMA = 2,
    kCompatibilityIPOD = 3,
    kCompatibilityPSP = 4,
    kCompatibility3GPP = 5,
};

struct WriterSettings {
    static constexpr int32_t kNoChunkLimit = -1;
    // The crop time template that cuts no file: the plain layouts.
    static constexpr const wchar_t* kNoCropTemplate = L"*:*:*";

    bool fragmented = false;
    // Seconds.
    uint32_t fragment_duration = 0;
    // The most samples one chunk holds; kNoChunkLimit for no limit. Any other value below 1 gives
    // one sample per chunk.
    int32_t chunk_max_frames = kNoChunkLimit;
    bool index_at_beginning = false;
    bool multiple_decoder_configs = true;
    // Not read by the engine: the filter opens the file and hands it over.
    std::wstring file_name;
    std::wstring crop_time_template = kNoCropTemplate;
    uint32_t compatibility_mode = kCompatibilityISOM;

    bool IsCropping() const { return crop_time_template != kNoCropTemplate; }
};

}  // namespace ZOLTMUX
