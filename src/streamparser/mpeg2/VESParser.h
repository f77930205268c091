// The scanner for the start codes 00 00 01 of an ISO/IEC 13818-2 video elementary stream.
#pragma once

#include "streamparser/BaseParser.h"

namespace VQS_VES {

// Resumes one byte after each start code that it reports.
class VESParser : public VQS::StartCodeParser {
public:
    explicit VESParser(size_t minimum) : StartCodeParser(1, minimum) {}
};

}  // namespace VQS_VES
