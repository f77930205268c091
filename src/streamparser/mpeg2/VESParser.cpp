#include "streamparser/mpeg2/VESParser.h"

#include <algorithm>

namespace VQS_VES {
namespace {

constexpr size_t kTailWindow = 4;

// A start code may begin in the last three bytes when the last of them is 0, or when they are one
// themselves.
bool MayBeginStartCode(ByteView buffer) {
    const ByteView tail = buffer.last(std::min<size_t>(buffer.size(), 3));
    return (!tail.empty() && tail.back() == 0) ||
           (tail.size() == 3 && tail[0] == 0 && tail[1] == 0 && tail[2] == 1);
}

}  // namespace

void VESParser::SetBuffer(ByteView buffer) {
    buffer_ = buffer;
    StartCodeParser::SetBuffer(buffer);
}

const uint8_t* VESParser::FindNextWithTail(bool* clean) {
    SetMinimum(kTailWindow);
    const uint8_t* const found = FindNext();
    SetMinimum(minimum_);
    if (found == nullptr) {
        *clean = !MayBeginStartCode(buffer_);
    }
    return found;
}

}  // namespace VQS_VES
