// The byte stream that every box is written to and read from: big-endian numbers, raw bytes and a
// position that may move back, so that a box can patch its size once its body is written.
#pragma once

#include "platform/Bytes.h"
#include "platform/Result.h"

namespace ZOLTCOMMON {

class MP4BoxIO {
public:
    virtual ~MP4BoxIO() = default;

    virtual HRESULT Write(ByteView data) = 0;
    // These lay the value out most significant byte first and write it as one piece.
    virtual HRESULT WriteU8(uint8_t value);
    virtual HRESULT WriteU16(uint16_t value);
    virtual HRESULT WriteU32(uint32_t value);
    virtual HRESULT WriteU64(uint64_t value);

    virtual HRESULT GetSize(uint64_t* size);
    virtual int64_t GetPosition() = 0;
    virtual HRESULT SetPosition(int64_t position) = 0;

    // These read one piece and store the value only when it was read whole.
    virtual HRESULT ReadU8(uint8_t* value);
    virtual HRESULT ReadU16(uint16_t* value);
    virtual HRESULT ReadU24(uint32_t* value);
    virtual HRESULT ReadU32(uint32_t* value);
    virtual HRESULT ReadU64(uint64_t* value);
    virtual HRESULT Read(MutableByteView data) = 0;
    virtual HRESULT Skip(int64_t count) = 0;

private:
    template <class T>
    HRESULT ReadBigEndian(size_t width, T* value);
};

}  // namespace ZOLTCOMMON
