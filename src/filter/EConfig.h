// The plain settings records of the filter and of its input pins. The parameters of their settings
// objects are bound to these fields; the records are copied whole.
#pragma once

#include <windows.h>

#include <cstdint>

#include "muxer/WriterSettings.h"

namespace ZOLTMUX {

// Text settings hold at most this many characters and a terminator.
inline constexpr size_t kSettingTextChars = 260;

struct EConfig {
    CompatibilityMode compatibility = kCompatibilityISOM;
    bool index_at_beginning = false;
    bool fragmented_index = false;
    unsigned long fragment_duration = 30;  // seconds
    long long current_mux_time = 0;        // 100-ns units, written by the streaming threads
    bool multiple_decoder_configs = true;
    int enable_crash_dump = 1;
    int chunk_max_frame_count = WriterSettings::kNoChunkLimit;
    wchar_t file_name[kSettingTextChars] = L"";
    wchar_t crop_time_template[kSettingTextChars] = L"*:*:*";
};

// True when the settings that the "Settings" page edits differ: the others are not compared.
bool MainSettingsDiffer(const EConfig& a, const EConfig& b);

// An input pin's settings.
struct PinConfig {
    // The three-letter code given to the track, not terminated; zeros while none has been set.
    wchar_t code[3] = {};
    wchar_t language[kSettingTextChars] = L"";
};

}  // namespace ZOLTMUX
