/*
 * Takes one bulk read from the source, then serves reads from the copy. SetPosition and Skip
 * accept any value; the bounds are tested in ReadAt, which Read also goes through.
 */
#include "MP4BOX/MP4MemoryIO.h"

#include <algorithm>
#include <limits>

#include "logging/Failure.h"

namespace ZOLTCOMMON {

HRESULT MP4MemoryIO::Load(MP4BoxIO* source, uint64_t count) {
    if (count > std::numeric_limits<uint32_t>::max()) {
        return LOG_FAILURE(E_OUTOFMEMORY);
    }
    buffer_ = Bytes(count);
    // Taken before the read below, which moves the source on.
    base_position_ = source->GetPosition();
    position_ = base_position_;
    RETURN_IF_FAILED(source->Read(buffer_));
    return S_OK;
}

HRESULT MP4MemoryIO::GetSize(uint64_t* size) {
    *size = buffer_.size();
    return S_OK;
}

HRESULT MP4MemoryIO::SetPosition(int64_t position) {
    position_ = position;
    return S_OK;
}

HRESULT MP4MemoryIO::Read(MutableByteView data) {
    // The position moves only after a successful copy, so a failed read can be retried from the
    // same place.
    RETURN_IF_FAILED(ReadAt(position_, data));
    position_ += std::ssize(data);
    return S_OK;
}

HRESULT MP4MemoryIO::Skip(int64_t count) {
    position_ += count;
    return S_OK;
}

// With base 500 and 20 bytes held, position 510 allows at most 10 bytes; position 520 allows only
// an empty read.
HRESULT MP4MemoryIO::ReadAt(int64_t position, MutableByteView data) {
    // Compared as distances from the base, so that no sum can overflow.
    if (position < base_position_ || position - base_position_ > std::ssize(buffer_) ||
        std::ssize(data) > std::ssize(buffer_) - (position - base_position_)) {
        return E_INVALIDARG;
    }
    const int64_t offset = position - base_position_;
    std::copy_n(buffer_.begin() + offset, data.size(), data.begin());
    return S_OK;
}

}  // namespace ZOLTCOMMON
