// The scanner for a byte stream of NAL units (ITU-T H.264 Annex B), which HEVC shares.
#pragma once

#include "streamparser/BaseParser.h"

namespace VQS_H264 {

// Finds 00 00 01 and 00 00 00 01; the zero byte of the long form belongs to the start code.
class H264Parser : public VQS::StartCodeParser {
public:
    explicit H264Parser(size_t minimum) : StartCodeParser(4, minimum) {}

    bool IsStartCode(const uint8_t* bytes) override;

protected:
    const uint8_t* Search(const uint8_t* from, const uint8_t* to) override;
};

// The length of the start code that opens `unit`: 3, 4, or 0 when there is none.
uint32_t StartCodeLength(ByteView unit);

}  // namespace VQS_H264
