/*
 * Maps stream positions to buffer offsets by subtracting the base, and keeps the highest position
 * written apart from the current one, so going back to patch a size does not shrink the reported
 * data.
 */
#include "MP4BOX/MP4IOWriteMemory.h"

#include <algorithm>

#include "logging/Failure.h"

namespace ZOLTMUX {

HRESULT MP4IOWriteMemory::Allocate(int32_t capacity) {
    if (capacity < 0) {
        return LOG_FAILURE(E_INVALIDARG);
    }
    buffer_ = Bytes(static_cast<size_t>(capacity));
    base_position_ = 0;
    position_ = 0;
    return S_OK;
}

// The buffer is kept for reuse; its old bytes are simply overwritten.
void MP4IOWriteMemory::SetBase(int64_t position) {
    base_position_ = position;
    position_ = position;
    max_position_ = position;
}

HRESULT MP4IOWriteMemory::Write(ByteView data) {
    const int64_t offset = position_ - base_position_;
    // With 100 bytes and base 1000, 8 bytes fit at 1092 but not at 1093.
    if (offset < 0 || offset + std::ssize(data) > std::ssize(buffer_)) {
        return LOG_FAILURE(E_FAIL);
    }
    // std::copy becomes one memmove here, where the ranges form copies byte by byte.
    std::copy(data.begin(), data.end(), buffer_.begin() + offset);
    position_ += std::ssize(data);
    max_position_ = std::max(max_position_, position_);
    return S_OK;
}

HRESULT MP4IOWriteMemory::SetPosition(int64_t position) {
    if (position < base_position_ || position - base_position_ > std::ssize(buffer_)) {
        return E_FAIL;
    }
    position_ = position;
    return S_OK;
}

}  // namespace ZOLTMUX
