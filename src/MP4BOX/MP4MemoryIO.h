// A reader over a private copy of a stretch of another stream. A container copies its body here and
// reads its children from memory, at the same stream positions as the source.
#pragma once

#include "MP4BOX/MP4BoxIO.h"

namespace ZOLTCOMMON {

class MP4MemoryIO : public MP4BoxIO {
public:
    // Copies the next `count` bytes of `source`, from its position on.
    HRESULT Load(MP4BoxIO* source, uint64_t count);

    HRESULT Write(ByteView) override { return E_NOTIMPL; }
    HRESULT GetSize(uint64_t* size) override;
    int64_t GetPosition() override { return position_; }
    // Any position; a read outside the copy fails.
    HRESULT SetPosition(int64_t position) override;
    HRESULT Read(MutableByteView data) override;
    HRESULT Skip(int64_t count) override;

    // Copies the bytes found at a stream position, without moving the position.
    virtual HRESULT ReadAt(int64_t position, MutableByteView data);

private:
    int64_t position_ = 0;
    int64_t base_position_ = 0;
    Bytes buffer_;
};

}  // namespace ZOLTCOMMON
