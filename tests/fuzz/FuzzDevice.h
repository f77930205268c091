// The output device of the engine's fuzz targets: an IStream in memory that stores the first
// kStoredBytes of the file and only counts the rest, so that an input which makes a long file
// cannot make the target hold it. Unstored positions read back as zeros.
#pragma once

#include <cstdint>

#include "platform/Bytes.h"
#include "platform/Stream.h"

namespace fuzz {

class FuzzDevice final : public platform::StreamObject {
public:
    static constexpr int64_t kStoredBytes = 16 << 20;

    HRESULT STDMETHODCALLTYPE Read(void* data, ULONG count, ULONG* read) override;
    HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG count, ULONG* written) override;
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                   ULARGE_INTEGER* new_position) override;

    // The whole file, when it fits in what is stored.
    bool Complete() const { return size_ <= kStoredBytes; }
    ByteView Stored() const { return stored_; }
    int64_t size() const { return size_; }

private:
    Bytes stored_;
    int64_t position_ = 0;
    int64_t size_ = 0;
};

}  // namespace fuzz
