#include "streamparser/ac3/AC3Hdr.h"

#include <algorithm>
#include <array>

#include "platform/ReferenceTime.h"
#include "streamparser/BitstreamReader.h"

namespace VQS_AC3 {
namespace {

constexpr uint8_t kSyncFirst = 0x0B;
constexpr uint8_t kSyncSecond = 0x77;
constexpr size_t kSyncBytes = 2;
// syncinfo and the bsi up to bsid; bsid stands in the same place in AC-3 and E-AC-3.
constexpr size_t kBsidByte = 5;
constexpr size_t kVersionBytes = kBsidByte + 1;
// More than the fields that a parse reads: the ones a swapped frame needs put right.
constexpr size_t kSwappedBytes = 16;
constexpr uint8_t kMaxBsid = 16;
constexpr uint8_t kMaxAC3Bsid = 10;
constexpr uint8_t kReservedCode = 3;
constexpr uint32_t kMinEAC3FrameSize = 7;
constexpr uint32_t kSamplesPerBlock = 256;
// An AC-3 frame holds six blocks.
constexpr uint32_t kAC3Blocks = 6;
constexpr uint32_t kBitsPerKilobit = 1000;
constexpr uint32_t kBytesPerWord = 2;

constexpr std::array<uint16_t, 3> kSampleRates = {48000, 44100, 32000};
// E-AC-3 with fscod 3: the half rates, chosen by fscod2.
constexpr std::array<uint16_t, 3> kReducedSampleRates = {24000, 22050, 16000};
constexpr std::array<uint32_t, 4> kBlocksOfNumblkscod = {1, 2, 3, 6};
// Full-bandwidth channels of each audio coding mode, acmod (TS 102 366).
constexpr std::array<uint8_t, 8> kChannelsOfAcmod = {2, 1, 2, 3, 3, 4, 4, 5};

struct FrameSizeRow {
    uint16_t kbps;
    std::array<uint16_t, 3> words;  // per sync frame at 48, 44.1 and 32 kHz
};

// The frame size code table of TS 102 366, by frmsizecod.
constexpr std::array<FrameSizeRow, 38> kFrameSizes = {{
    {32, {64, 69, 96}},        {32, {64, 70, 96}},        {40, {80, 87, 120}},
    {40, {80, 88, 120}},       {48, {96, 104, 144}},      {48, {96, 105, 144}},
    {56, {112, 121, 168}},     {56, {112, 122, 168}},     {64, {128, 139, 192}},
    {64, {128, 140, 192}},     {80, {160, 174, 240}},     {80, {160, 175, 240}},
    {96, {192, 208, 288}},     {96, {192, 209, 288}},     {112, {224, 243, 336}},
    {112, {224, 244, 336}},    {128, {256, 278, 384}},    {128, {256, 279, 384}},
    {160, {320, 348, 480}},    {160, {320, 349, 480}},    {192, {384, 417, 576}},
    {192, {384, 418, 576}},    {224, {448, 487, 672}},    {224, {448, 488, 672}},
    {256, {512, 557, 768}},    {256, {512, 558, 768}},    {320, {640, 696, 960}},
    {320, {640, 697, 960}},    {384, {768, 835, 1152}},   {384, {768, 836, 1152}},
    {448, {896, 975, 1344}},   {448, {896, 976, 1344}},   {512, {1024, 1114, 1536}},
    {512, {1024, 1115, 1536}}, {576, {1152, 1253, 1728}}, {576, {1152, 1254, 1728}},
    {640, {1280, 1393, 1920}}, {640, {1280, 1394, 1920}},
}};

}  // namespace

// A frame in swapped order is read from a copy with its words put right, so that every field,
// the bit stream information included, has its true value.
bool AC3Hdr::Parse(ByteView data) {
    Reset();
    if (data.size() < kSyncBytes) {
        return false;
    }
    if (data[0] == kSyncFirst && data[1] == kSyncSecond) {
        normalByteOrder = 1;
    } else if (data[0] == kSyncSecond && data[1] == kSyncFirst) {
        normalByteOrder = 0;
    } else {
        return false;
    }
    std::array<uint8_t, kSwappedBytes> swapped{};
    ByteView header = data.first(std::min(data.size(), kSwappedBytes));
    if (normalByteOrder == 0) {
        const size_t words = header.size() / 2;
        for (size_t i = 0; i < words; ++i) {
            swapped[2 * i] = header[2 * i + 1];
            swapped[2 * i + 1] = header[2 * i];
        }
        header = std::span(swapped).first(2 * words);
    }
    if (header.size() < kVersionBytes) {
        return false;
    }
    bsid = static_cast<uint8_t>(header[kBsidByte] >> 3);
    if (bsid > kMaxBsid) {
        return false;
    }
    isEAC3 = bsid > kMaxAC3Bsid ? 1 : 0;
    valid = isEAC3 != 0 ? ParseEAC3(header) : ParseAC3(header);
    return valid;
}

// syncinfo and bsi, TS 102 366 4.3.1 and 4.3.2, up to the language code.
bool AC3Hdr::ParseAC3(ByteView header) {
    VQS::BitstreamReader reader(header.subspan(kSyncBytes));
    crc1 = reader.GetBits<uint16_t>(16);
    fscod = reader.GetBits<uint8_t>(2);
    frmsizecod = reader.GetBits<uint8_t>(6);
    if (fscod == kReservedCode || frmsizecod >= kFrameSizes.size()) {
        return false;
    }
    sampleRate = kSampleRates[fscod];
    frameSize = static_cast<uint16_t>(kBytesPerWord * kFrameSizes[frmsizecod].words[fscod]);
    bitRate = kFrameSizes[frmsizecod].kbps * kBitsPerKilobit;
    frameDuration = kAC3Blocks * kSamplesPerBlock * kUnitsPerSecond / sampleRate;
    bsid = reader.GetBits<uint8_t>(5);
    bsmod = reader.GetBits<uint8_t>(3);
    acmod = reader.GetBits<uint8_t>(3);
    if ((acmod & 1) != 0 && acmod != 1) {  // three front channels
        cmixlev = reader.GetBits<uint8_t>(2);
    }
    if ((acmod & 4) != 0) {  // a surround channel
        surmixlev = reader.GetBits<uint8_t>(2);
    }
    if (acmod == 2) {
        dsurmod = reader.GetBits<uint8_t>(2);
    }
    lfeon = reader.GetBits<uint8_t>(1);
    dialnorm = reader.GetBits<uint8_t>(5);
    if ((compre = reader.GetBits<uint8_t>(1)) != 0) {
        compr = reader.GetBits<uint8_t>(8);
    }
    if ((langcode = reader.GetBits<uint8_t>(1)) != 0) {
        langcod = reader.GetBits<uint8_t>(8);
    }
    channels = static_cast<uint8_t>(kChannelsOfAcmod[acmod] + lfeon);
    return !reader.IsPastEnd();
}

// syncinfo and the start of bsi, TS 102 366 E.1.2.1 and E.1.2.2. acmod and lfeon give the
// channels and are not kept.
bool AC3Hdr::ParseEAC3(ByteView header) {
    VQS::BitstreamReader reader(header.subspan(kSyncBytes));
    crc1 = 0;
    strmtyp = reader.GetBits<uint8_t>(2);
    substreamid = reader.GetBits<uint8_t>(3);
    const uint32_t frmsiz = reader.GetBits(11);
    const uint32_t size = kBytesPerWord * (frmsiz + 1);
    if (size < kMinEAC3FrameSize) {
        return false;
    }
    frameSize = static_cast<uint16_t>(size);
    fscodEAC3 = reader.GetBits<uint8_t>(2);
    uint32_t blocks = 0;
    if (fscodEAC3 == kReservedCode) {
        const auto fscod2 = reader.GetBits<uint8_t>(2);
        if (fscod2 == kReservedCode) {
            return false;
        }
        sampleRate = kReducedSampleRates[fscod2];
        blocks = kAC3Blocks;
    } else {
        blocks = kBlocksOfNumblkscod[reader.GetBits(2)];
        sampleRate = kSampleRates[fscodEAC3];
    }
    const auto frame_acmod = reader.GetBits<uint8_t>(3);
    const auto frame_lfeon = reader.GetBits<uint8_t>(1);
    channels = static_cast<uint8_t>(kChannelsOfAcmod[frame_acmod] + frame_lfeon);
    const uint64_t samples = uint64_t{blocks} * kSamplesPerBlock;
    bitRate = static_cast<uint32_t>(uint64_t{sampleRate} * frameSize * 8 / samples);
    frameDuration = static_cast<int64_t>(samples * kUnitsPerSecond / sampleRate);
    return !reader.IsPastEnd();
}

bool AC3Hdr::Differs(const AC3Hdr& other) const {
    return !IsValid() || !other.IsValid() || sampleRate != other.sampleRate ||
           frameSize != other.frameSize;
}

bool AC3Parser::IsStartCode(const uint8_t* bytes) {
    if (bytes[0] == kSyncFirst && bytes[1] == kSyncSecond) {
        header.normalByteOrder = 1;
        return true;
    }
    if (bytes[0] == kSyncSecond && bytes[1] == kSyncFirst) {
        header.normalByteOrder = 0;
        return true;
    }
    return false;
}

}  // namespace VQS_AC3
