// The sync frame header of AC-3 and E-AC-3 (ETSI TS 102 366, clause 4.3 and Annex E), and the
// scanner that finds its sync word: the engine cuts an AC-3 stream into frames with them and takes
// each frame's size, rate, channels and duration, and the fields of its `dac3` box.
#pragma once

#include "platform/Bytes.h"
#include "streamparser/BaseHeader.h"
#include "streamparser/SyncWordParser.h"

namespace VQS_AC3 {

class AC3Hdr : public VQS::BaseHeaderSimple {
public:
    // The header at `data`, in either byte order. False without the sync word, for a bsid of 17
    // or more, an AC-3 fscod 3 or frmsizecod of 38 or more, an E-AC-3 frame of fewer than 7 bytes
    // or fscod2 3, and when the data end within the fields read.
    bool Parse(ByteView data);
    // Either is not valid, or the rate or the frame size differ.
    bool Differs(const AC3Hdr& other) const;

    uint8_t normalByteOrder = 1;  // 0: each 16-bit word has its bytes swapped (77 0B)
    uint16_t crc1 = 0;            // 0 for E-AC-3
    uint8_t fscod = 0;
    uint8_t frmsizecod = 0;
    uint16_t sampleRate = 0;    // Hz
    uint8_t channels = 0;       // full-bandwidth channels and the LFE channel
    uint16_t frameSize = 0;     // bytes of the whole sync frame
    uint32_t bitRate = 0;       // bits per second
    int64_t frameDuration = 0;  // 100-ns units
    uint8_t bsid = 0;
    uint8_t bsmod = 0;
    uint8_t acmod = 0;
    uint8_t cmixlev = 0;
    uint8_t surmixlev = 0;
    uint8_t dsurmod = 0;
    uint8_t lfeon = 0;
    uint8_t dialnorm = 0;
    uint8_t compre = 0;
    uint8_t compr = 0;
    uint8_t langcode = 0;
    uint8_t langcod = 0;
    uint8_t isEAC3 = 0;
    uint8_t strmtyp = 0;
    uint8_t substreamid = 0;
    uint8_t fscodEAC3 = 0;

private:
    bool ParseAC3(ByteView header);
    bool ParseEAC3(ByteView header);
};

// Stops at the sync word 0B 77, or 77 0B, while more than 10 bytes remain, and notes the byte
// order in `header`.
class AC3Parser : public VQS::SyncWordParser {
public:
    AC3Parser() : SyncWordParser(kPrefixLength, kMinimum, {0x0B, 0x77}) {}

    bool IsStartCode(const uint8_t* bytes) override;

    static constexpr size_t kPrefixLength = 4;
    static constexpr size_t kMinimum = 10;

    AC3Hdr header;
};

}  // namespace VQS_AC3
