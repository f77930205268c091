// The scanner for ISO/IEC 14496-2 visual streams, whose units all open with 00 00 01.
#pragma once

#include "streamparser/BaseParser.h"
#include "streamparser/mpeg4/MPEG4VideoHeaders.h"

namespace VQS_MPEG4 {

class MPEG4Parser : public VQS::StartCodeParser {
public:
    explicit MPEG4Parser(size_t minimum = kLeastMinimum)
        : StartCodeParser(kStartCodeSize, minimum) {}
};

}  // namespace VQS_MPEG4
