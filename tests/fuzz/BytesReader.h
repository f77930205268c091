// Bytes in memory as a stream that can only be read, as the box library's read side reads a file
// from a disk: the fuzz input itself, or a file that the engine finished.
#pragma once

#include <algorithm>

#include "MP4BOX/MP4BoxIO.h"

namespace fuzz {

class BytesReader final : public ZOLTCOMMON::MP4BoxIO {
public:
    explicit BytesReader(ByteView bytes) : bytes_(bytes) {}

    HRESULT Write(ByteView) override { return E_NOTIMPL; }
    HRESULT GetSize(uint64_t* size) override {
        *size = bytes_.size();
        return S_OK;
    }
    int64_t GetPosition() override { return position_; }
    HRESULT SetPosition(int64_t position) override {
        if (position < 0 || position > std::ssize(bytes_)) {
            return E_INVALIDARG;
        }
        position_ = position;
        return S_OK;
    }
    HRESULT Read(MutableByteView data) override {
        if (std::ssize(data) > std::ssize(bytes_) - position_) {
            return E_FAIL;
        }
        std::copy_n(bytes_.begin() + position_, data.size(), data.begin());
        position_ += std::ssize(data);
        return S_OK;
    }
    HRESULT Skip(int64_t count) override { return SetPosition(position_ + count); }

private:
    ByteView bytes_;
    int64_t position_ = 0;
};

}  // namespace fuzz
