// A writer into one buffer whose first byte stands for a chosen stream position. A fragment or the
// head of a file is assembled here with true file positions, then handed to the sink in one write.
#pragma once

#include "MP4BOX/MP4BoxIO.h"

namespace ZOLTMUX {

class MP4IOWriteMemory final : public ZOLTCOMMON::MP4BoxIO {
public:
    // A new buffer of `capacity` bytes for stream position 0.
    HRESULT Allocate(int32_t capacity);
    // The buffer's first byte now stands for `position`, and nothing is written yet.
    void SetBase(int64_t position);

    // A write that would leave the buffer fails whole and copies nothing.
    HRESULT Write(ByteView data) override;
    HRESULT GetSize(uint64_t*) override { return S_OK; }
    int64_t GetPosition() override { return position_; }
    // Any position in the buffer, its end included.
    HRESULT SetPosition(int64_t position) override;
    HRESULT Read(MutableByteView) override { return E_NOTIMPL; }
    HRESULT Skip(int64_t) override { return E_NOTIMPL; }

    const uint8_t* GetBuffer() const { return buffer_.data(); }
    // The bytes written since the base, to hand to the sink.
    uint32_t GetDataSize() const { return static_cast<uint32_t>(max_position_ - base_position_); }
    uint32_t GetFreeSize() const { return static_cast<uint32_t>(buffer_.size()) - GetDataSize(); }

private:
    int64_t base_position_ = 0;
    int64_t position_ = 0;
    int64_t max_position_ = 0;
    Bytes buffer_;
};

}  // namespace ZOLTMUX
