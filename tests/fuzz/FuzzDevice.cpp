/*
 * Keeps one position that reads, writes and seeks share, and a logical size that may outgrow the
 * bytes stored. Write and Read advance the position by the count they report, whether or not those
 * bytes are stored, so the caller sees a file of full length.
 */
#include "FuzzDevice.h"

#include <algorithm>
#include <cstring>

namespace fuzz {

HRESULT FuzzDevice::Write(const void* data, ULONG count, ULONG* written) {
    const int64_t end = position_ + count;
    // From the limit on, stored_end does not exceed position_ and nothing is copied.
    const int64_t stored_end = std::min(end, kStoredBytes);
    if (stored_end > position_) {
        // Growing also fills a gap left by a seek past the end with zeros.
        if (std::ssize(stored_) < stored_end) {
            stored_.resize(static_cast<size_t>(stored_end));
        }
        std::memcpy(stored_.data() + position_, data, static_cast<size_t>(stored_end - position_));
    }
    position_ = end;
    size_ = std::max(size_, end);
    if (written != nullptr) {
        *written = count;
    }
    return S_OK;
}

HRESULT FuzzDevice::Read(void* data, ULONG count, ULONG* read) {
    // At or past the end this is 0, and the read still succeeds.
    const auto available = static_cast<ULONG>(std::clamp<int64_t>(size_ - position_, 0, count));
    auto* const bytes = static_cast<uint8_t*>(data);
    std::memset(bytes, 0, available);
    const int64_t stored_end = std::min(position_ + available, std::ssize(stored_));
    if (stored_end > position_) {
        std::memcpy(bytes, stored_.data() + position_, static_cast<size_t>(stored_end - position_));
    }
    position_ += available;
    if (read != nullptr) {
        *read = available;
    }
    return S_OK;
}

HRESULT FuzzDevice::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* new_position) {
    int64_t from = 0;
    if (origin == STREAM_SEEK_CUR) {
        from = position_;
    } else if (origin == STREAM_SEEK_END) {
        from = size_;
    } else if (origin != STREAM_SEEK_SET) {
        return E_INVALIDARG;
    }
    // A file of the target never nears 2^62 bytes; a seek there is a fault of the engine.
    constexpr int64_t kFarthest = int64_t{1} << 62;
    // Tests the move against the room on either side, so the sum cannot overflow.
    if (move.QuadPart < -from || move.QuadPart > kFarthest - from) {
        return E_INVALIDARG;
    }
    position_ = from + move.QuadPart;
    if (new_position != nullptr) {
        new_position->QuadPart = static_cast<uint64_t>(position_);
    }
    return S_OK;
}

}  // namespace fuzz
