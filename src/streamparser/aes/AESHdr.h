// The frame header of MPEG audio (ISO/IEC 11172-3 2.4.1.3, ISO/IEC 13818-3 2.4.1.3 and the
// MPEG-2.5 low rates), and the scanner that finds its sync: the engine cuts an MPEG audio stream
// into frames with them and takes each frame's length, rate and duration.
#pragma once

#include "platform/Bytes.h"
#include "streamparser/BaseHeader.h"
#include "streamparser/SyncWordParser.h"

namespace VQS_AES {

class AESHdr : public VQS::BaseHeaderSimple {
public:
    // The four header bytes at `data`. False without the sync, for a reserved version, layer or
    // rate code, for free format and the forbidden bit-rate index, for a frame length of 0, and
    // for fewer than four bytes. The CRC is not checked.
    bool Parse(ByteView data);
    // Either is not valid, or copyright, original, sampling_frequency, protection_bit or layer
    // differ.
    bool Differs(const AESHdr& other) const;

    static constexpr uint32_t kVersionMPEG25 = 0;
    static constexpr uint32_t kVersionMPEG2 = 2;
    static constexpr uint32_t kVersionMPEG1 = 3;
    static constexpr uint32_t kLayerIII = 1;
    static constexpr uint32_t kLayerII = 2;
    static constexpr uint32_t kLayerI = 3;

    uint32_t version = 0;  // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
    uint32_t layer = 0;    // 1 Layer III, 2 Layer II, 3 Layer I, 0 reserved
    uint32_t mode = 0;
    uint8_t mode_extension = 0;
    uint8_t protection_bit = 0;
    uint8_t padding_bit = 0;
    uint8_t copyright = 0;
    uint8_t original = 0;
    uint8_t emphasis = 0;
    uint8_t bitrate_index = 0;
    uint8_t sampling_frequency = 0;  // 3 reserved
    uint32_t bitRate = 0;            // bits per second
    int32_t samplingRate = 0;        // Hz
    int32_t frameLength = 0;         // bytes of the whole frame, header included
    int64_t frameDuration = 0;       // 100-ns units
};

// Stops at the 11-bit sync while more than 6 bytes remain.
class AESParser : public VQS::SyncWordParser {
public:
    AESParser() : SyncWordParser(kPrefixLength, kMinimum, {0xFF}) {}

    bool IsStartCode(const uint8_t* bytes) override { return IsSync(bytes); }
    // Examines two bytes.
    static bool IsSync(const uint8_t* bytes) {
        return bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0;
    }

    static constexpr size_t kPrefixLength = 2;
    static constexpr size_t kMinimum = 6;
};

}  // namespace VQS_AES
