/*
 * Turns the 7 bytes of an ADTS header into fields and back. Parse reads the coded fields in stream
 * order and derives samplingFrequency, channels and frameDuration from them, while Write puts out
 * the coded fields alone. Code that builds a header therefore starts from SetDefaults, fills
 * samplingFrequency and channels, and calls SetIndexFromRate before Write to bring the coded
 * fields in line.
 */
#include "streamparser/aac/AACHdr.h"

#include <algorithm>

#include "platform/ReferenceTime.h"
#include "streamparser/BitstreamReader.h"
#include "streamparser/aac/AACSamplingFrequency.h"

namespace VQS_AAC {
namespace {

constexpr uint32_t kSyncWord = 0xFFF;
constexpr uint32_t kSyncBits = 12;
constexpr int32_t kHeaderBytes = 7;
constexpr int32_t kCrcBytes = 2;
constexpr uint16_t kVariableRate = 0x7FF;
constexpr uint8_t kMaxChannelConfiguration = 6;
constexpr uint8_t kChannelsOfOtherConfigurations = 2;
// 1024 samples per raw data block, in 100-ns units, before the division by the rate.
constexpr int64_t kBlockDurationTimesRate = 1024 * kUnitsPerSecond;
// The rates that SetIndexFromRate may choose: 96000 to 8000.
constexpr size_t kIndexableRates = 12;

}  // namespace

// adts_frame, ISO/IEC 14496-3 1.A.2.2.1.
bool AACHdr::Parse(ByteView data) {
    Reset();
    // The size test comes first because IsSync reads two bytes without knowing how many there are.
    if (data.size() < kHeaderBytes || !AACParser::IsSync(data.data())) {
        return false;
    }
    VQS::BitstreamReader reader(data.first(kHeaderBytes));
    reader.SkipBits(kSyncBits);
    ID = reader.GetBits(1);
    layer = reader.GetBits<uint8_t>(2);
    protection_absent = reader.GetBits<uint8_t>(1);
    profile = reader.GetBits(2);
    sampling_frequency_index = reader.GetBits<uint8_t>(4);
    private_bit = reader.GetBits<uint8_t>(1);
    channel_configuration = reader.GetBits<uint8_t>(3);
    original_copy = reader.GetBits<uint8_t>(1);
    home = reader.GetBits<uint8_t>(1);
    copyright_identification_bit = reader.GetBits<uint8_t>(1);
    copyright_identification_start = reader.GetBits<uint8_t>(1);
    aac_frame_length = reader.GetBits<uint16_t>(13);
    adts_buffer_fullness = reader.GetBits<uint16_t>(11);
    number_of_raw_data_blocks_in_frame = reader.GetBits<uint8_t>(2);
    // A frame shorter than its header would give the caller a payload of negative length.
    if (layer != 0 || aac_frame_length < GetHeaderLength()) {
        // On this return the coded fields stay filled in, so callers must go by the result or by
        // valid.
        return false;
    }
    samplingFrequency = RateOfIndex(sampling_frequency_index);
    channels = channel_configuration <= kMaxChannelConfiguration ? channel_configuration
                                                                 : kChannelsOfOtherConfigurations;
    // The division truncates per block, before the multiplication: at 44100 Hz one block gives
    // 232199 units and a frame of two blocks 464398.
    frameDuration =
        (number_of_raw_data_blocks_in_frame + 1) * (kBlockDurationTimesRate / samplingFrequency);
    valid = true;
    return true;
}

// adts_error_check follows a frame of one raw data block; longer frames are taken as without one.
int32_t AACHdr::GetHeaderLength() const {
    return number_of_raw_data_blocks_in_frame != 0 || protection_absent == 1
               ? kHeaderBytes
               : kHeaderBytes + kCrcBytes;
}

// The widths add up to 56 bits and must stay in step with Parse. aac_frame_length goes out as it
// stands, so the caller adds the payload size first.
bool AACHdr::Write(VQS::BitstreamWriter& writer) const {
    writer.PutBits(kSyncWord, kSyncBits);
    writer.PutBits(ID, 1);
    writer.PutBits(layer, 2);
    writer.PutBits(protection_absent, 1);
    writer.PutBits(profile, 2);
    writer.PutBits(sampling_frequency_index, 4);
    writer.PutBits(private_bit, 1);
    writer.PutBits(channel_configuration, 3);
    writer.PutBits(original_copy, 1);
    writer.PutBits(home, 1);
    writer.PutBits(copyright_identification_bit, 1);
    writer.PutBits(copyright_identification_start, 1);
    writer.PutBits(aac_frame_length, 13);
    writer.PutBits(adts_buffer_fullness, 11);
    writer.PutBits(number_of_raw_data_blocks_in_frame, 2);
    return true;
}

void AACHdr::SetDefaults() {
    ID = 0;
    layer = 0;
    protection_absent = 1;
    profile = 1;
    sampling_frequency_index = 0;
    private_bit = 0;
    channel_configuration = 1;
    original_copy = 0;
    home = 0;
    copyright_identification_bit = 0;
    copyright_identification_start = 0;
    aac_frame_length = kHeaderBytes;
    adts_buffer_fullness = kVariableRate;
    number_of_raw_data_blocks_in_frame = 0;
    channels = 1;
}

void AACHdr::SetIndexFromRate() {
    const auto rates = std::span(kSamplingFrequencies).first(kIndexableRates);
    const auto found = std::ranges::find(rates, samplingFrequency);
    if (found != rates.end()) {
        // 48000 Hz gives index 3, its place in the table.
        sampling_frequency_index = static_cast<uint8_t>(found - rates.begin());
    }
    channel_configuration = channels;
}

// The reserved indices 13 to 15 are taken as 96000 Hz.
uint32_t AACHdr::RateOfIndex(uint32_t index) {
    return SamplingFrequencyOfIndex(index, kSamplingFrequencies[0]);
}

// Compares the derived values, so indices 0 and 13 count as equal, both being 96000 Hz. Two
// headers that are not valid differ even when their fields match.
bool AACHdr::Differs(const AACHdr& other) const {
    return !IsValid() || !other.IsValid() || samplingFrequency != other.samplingFrequency ||
           channels != other.channels;
}

bool AACParser::IsSync(const uint8_t* bytes) {
    // The low four bits of the second byte hold ID, layer and protection_absent and are masked
    // out, so FF F1 and FF F9 both pass. FF FF passes too, and Parse turns it down for its layer.
    return bytes[0] == 0xFF && (bytes[1] & 0xF0) == 0xF0;
}

}  // namespace VQS_AAC
