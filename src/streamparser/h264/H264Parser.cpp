#include "streamparser/h264/H264Parser.h"

namespace VQS_H264 {

bool H264Parser::IsStartCode(const uint8_t* bytes) {
    return StartCodeLength({bytes, 4}) != 0;
}

const uint8_t* H264Parser::Search(const uint8_t* from, const uint8_t* to) {
    // A long start code begins just before a short one, which may itself begin at `to`.
    const uint8_t* const found = StartCodeParser::Search(from, to);
    return found != from && IsStartCode(found - 1) ? found - 1 : found;
}

uint32_t StartCodeLength(ByteView unit) {
    for (const uint32_t length : {3u, 4u}) {
        if (unit.size() >= length && FromBigEndian(unit.first(length)) == 1) {
            return length;
        }
    }
    return 0;
}

}  // namespace VQS_H264
