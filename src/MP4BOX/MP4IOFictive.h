// A sink that stores nothing and only follows the position: writing a box tree to it tells how many
// bytes the tree takes before any of them is written for real.
#pragma once

#include <algorithm>

#include "MP4BOX/MP4BoxIO.h"

namespace ZOLTMUX {

class MP4IOFictive final : public ZOLTCOMMON::MP4BoxIO {
public:
    HRESULT Write(ByteView data) override { return Advance(std::ssize(data)); }
    HRESULT GetSize(uint64_t*) override { return S_OK; }
    int64_t GetPosition() override { return position; }
    HRESULT SetPosition(int64_t to) override {
        position = to;
        return S_OK;
    }
    // Nothing is stored, so nothing can be read: a read succeeds and leaves its value as it was.
    HRESULT ReadU8(uint8_t*) override { return S_OK; }
    HRESULT ReadU16(uint16_t*) override { return S_OK; }
    HRESULT ReadU24(uint32_t*) override { return S_OK; }
    HRESULT ReadU32(uint32_t*) override { return S_OK; }
    HRESULT ReadU64(uint64_t*) override { return S_OK; }
    HRESULT Read(MutableByteView) override { return S_OK; }
    HRESULT Skip(int64_t count) override { return Advance(count); }
    HRESULT ReadAt(int64_t, MutableByteView) { return S_OK; }

    // The highest position reached: the size of what was written from position 0.
    int64_t max_position = 0;
    int64_t position = 0;

private:
    HRESULT Advance(int64_t count) {
        position += count;
        max_position = std::max(max_position, position);
        return S_OK;
    }
};

}  // namespace ZOLTMUX
