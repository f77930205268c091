// The scanner for the start codes 00 00 01 of an ISO/IEC 13818-2 video elementary stream.
#pragma once

#include "streamparser/BaseParser.h"

namespace VQS_VES {

// Resumes one byte after each start code that it reports.
class VESParser : public VQS::StartCodeParser {
public:
    explicit VESParser(size_t minimum) : StartCodeParser(1, minimum), minimum_(minimum) {}

    void SetBuffer(ByteView buffer) override;

    // FindNext as if the minimum were four bytes. Without a start code the offset stays four
    // bytes before the end, and `clean` tells whether the last three bytes cannot begin one, so
    // that a caller knows whether it must keep them for the data still to come; when a start
    // code is found, `clean` is left as it was.
    const uint8_t* FindNextWithTail(bool* clean);

private:
    size_t minimum_;
    ByteView buffer_;
};

}  // namespace VQS_VES
