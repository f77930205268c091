// The samplingFrequencyIndex table of ISO/IEC 14496-3 (1.6.3.4), which the ADTS header and the
// AudioSpecificConfig share; they differ only in what the reserved indices stand for.
#pragma once

#include <array>
#include <cstdint>

namespace VQS_AAC {

inline constexpr std::array<uint32_t, 13> kSamplingFrequencies = {
    96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

// The index that announces an explicit 24-bit rate in an AudioSpecificConfig.
inline constexpr uint8_t kExplicitFrequencyIndex = 15;

// The table's rate, or `reserved` for the indices 13 to 15.
constexpr uint32_t SamplingFrequencyOfIndex(uint32_t index, uint32_t reserved) {
    return index < kSamplingFrequencies.size() ? kSamplingFrequencies[index] : reserved;
}

}  // namespace VQS_AAC
