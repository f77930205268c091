/*
 * Decodes one MPEG audio frame header from four bytes and works out how long the frame is in bytes
 * and in time. Parse checks the sync through AESParser::IsSync, reads the fields in bit order,
 * rejects the reserved codes, and only then uses the codes as table indexes. The rates found that
 * way feed the integer arithmetic for frameLength and frameDuration. Differs compares two parsed
 * headers.
 */
#include "streamparser/aes/AESHdr.h"

#include <array>

#include "platform/ReferenceTime.h"
#include "streamparser/BitstreamReader.h"

namespace VQS_AES {
namespace {

constexpr size_t kHeaderBytes = 4;
constexpr uint32_t kSyncBits = 11;
constexpr uint32_t kReservedVersion = 1;
constexpr uint32_t kReservedLayer = 0;
// This code has no column in kSamplingRates, so it has to be rejected before the lookup.
constexpr uint8_t kReservedRate = 3;
// Layer I counts its frame in slots of four bytes.
constexpr int32_t kLayerISlotBytes = 4;
constexpr int64_t kLayerISamples = 384;
constexpr int64_t kSamples = 1152;
// Layer III of MPEG-2 and 2.5, at 24000 Hz and below, codes half the samples of a frame.
constexpr int64_t kHalfSamples = 576;
// The MPEG-2 and MPEG-2.5 rates end at 24000 Hz and the MPEG-1 rates start at 32000 Hz, so this
// one comparison tells them apart without looking at the version.
constexpr int32_t kHighRateThreshold = 24000;

// By version (MPEG-2.5, reserved, MPEG-2, MPEG-1) and sampling_frequency.
constexpr std::array<std::array<int32_t, 3>, 4> kSamplingRates = {{
    {11025, 12000, 8000},
    {0, 0, 0},
    {22050, 24000, 16000},
    {44100, 48000, 32000},
}};

using BitRateTable = std::array<uint32_t, 16>;
// By bitrate_index, in bits per second; 0 for free format and the forbidden index 15.
constexpr BitRateTable kMPEG1LayerI = {0,      32000,  64000,  96000,  128000, 160000,
                                       192000, 224000, 256000, 288000, 320000, 352000,
                                       384000, 416000, 448000, 0};
constexpr BitRateTable kMPEG1LayerII = {0,      32000,  48000,  56000,  64000,  80000,
                                        96000,  112000, 128000, 160000, 192000, 224000,
                                        256000, 320000, 384000, 0};
constexpr BitRateTable kMPEG1LayerIII = {0,      32000,  40000,  48000,  56000,  64000,
                                         80000,  96000,  112000, 128000, 160000, 192000,
                                         224000, 256000, 320000, 0};
constexpr BitRateTable kMPEG2LayerI = {0,      32000,  48000,  56000,  64000,  80000,
                                       96000,  112000, 128000, 144000, 160000, 176000,
                                       192000, 224000, 256000, 0};
constexpr BitRateTable kMPEG2LayersIIAndIII = {0,      8000,   16000,  24000, 32000, 40000,
                                               48000,  56000,  64000,  80000, 96000, 112000,
                                               128000, 144000, 160000, 0};

// MPEG-2.5 shares the MPEG-2 tables, so only version 3 takes the first branch. The function does
// not check for reserved codes; Parse has refused them before it calls.
const BitRateTable& BitRates(uint32_t version, uint32_t layer) {
    if (version == AESHdr::kVersionMPEG1) {
        return layer == AESHdr::kLayerI    ? kMPEG1LayerI
               : layer == AESHdr::kLayerII ? kMPEG1LayerII
                                           : kMPEG1LayerIII;
    }
    return layer == AESHdr::kLayerI ? kMPEG2LayerI : kMPEG2LayersIIAndIII;
}

}  // namespace

// header(), ISO/IEC 11172-3 2.4.1.3; frame lengths after 2.4.3.1, 13818-3 2.4.3.1.
bool AESHdr::Parse(ByteView data) {
    Reset();
    // The size test comes first because IsSync reads two bytes without a check of its own.
    if (data.size() < kHeaderBytes || !AESParser::IsSync(data.data())) {
        return false;
    }
    VQS::BitstreamReader reader(data.first(kHeaderBytes));
    reader.SkipBits(kSyncBits);
    version = reader.GetBits(2);
    layer = reader.GetBits(2);
    protection_bit = reader.GetBits<uint8_t>(1);
    // The reserved version selects a row of zeros in kSamplingRates, and a rate of 0 would be a
    // divisor below.
    if (version == kReservedVersion || layer == kReservedLayer) {
        return false;
    }
    bitrate_index = reader.GetBits<uint8_t>(4);
    sampling_frequency = reader.GetBits<uint8_t>(2);
    if (sampling_frequency == kReservedRate) {
        return false;
    }
    padding_bit = reader.GetBits<uint8_t>(1);
    reader.SkipBits(1);  // private_bit
    mode = reader.GetBits(2);
    mode_extension = reader.GetBits<uint8_t>(2);
    copyright = reader.GetBits<uint8_t>(1);
    original = reader.GetBits<uint8_t>(1);
    emphasis = reader.GetBits<uint8_t>(2);

    samplingRate = kSamplingRates[version][sampling_frequency];
    bitRate = BitRates(version, layer)[bitrate_index];
    // Free format and the forbidden index both show up as a table entry of 0. Without a bit rate
    // no frame length can be computed, so the header is refused.
    if (bitRate == 0) {
        return false;
    }
    // The padding adds a slot to a frame only when the frame has any.
    const auto with_padding = [this](int32_t slots) {
        return slots != 0 ? slots + padding_bit : 0;
    };
    // A frame of n samples holds n / 8 bytes per bit a sample; Layer I counts slots of four.
    const int64_t samples = layer == kLayerI ? kLayerISamples
                            : layer == kLayerIII && samplingRate <= kHighRateThreshold
                                ? kHalfSamples
                                : kSamples;
    const auto rate = static_cast<int64_t>(bitRate);
    if (layer == kLayerI) {
        // For 384000 bit/s at 48000 Hz: 384 / 32 = 12, and 12 * 384000 / 48000 = 96 slots, or 384
        // bytes. With padding it is 97 slots, or 388 bytes, so the padding has to be added before
        // the multiplication by four.
        const int64_t slots = samples / (8 * kLayerISlotBytes) * rate / samplingRate;
        frameLength = with_padding(static_cast<int32_t>(slots)) * kLayerISlotBytes;
    } else {
        // Layer III with 128000 bit/s at 44100 Hz gives 144 * 128000 / 44100 = 417 bytes, rounded
        // down, and 418 with padding.
        frameLength = with_padding(static_cast<int32_t>(samples / 8 * rate / samplingRate));
    }
    if (frameLength == 0) {
        return false;
    }
    // 1152 samples at 44100 Hz give 261224 units; the fraction is dropped.
    frameDuration = samples * kUnitsPerSecond / samplingRate;
    valid = true;
    return true;
}

// Bit rate, padding and mode are not compared, so frames of a variable bit rate stream do not
// differ on that account.
bool AESHdr::Differs(const AESHdr& other) const {
    return !IsValid() || !other.IsValid() || copyright != other.copyright ||
           original != other.original || sampling_frequency != other.sampling_frequency ||
           protection_bit != other.protection_bit || layer != other.layer;
}

}  // namespace VQS_AES
