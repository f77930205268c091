// A stream in memory for the box tests: it grows as boxes are written to it, and can be read back.
#pragma once

#include <memory>

#include "MP4BOX/BOX_BASE.h"

namespace test {

class VectorIO : public ZOLTCOMMON::MP4BoxIO {
public:
    VectorIO() = default;
    explicit VectorIO(Bytes bytes) : bytes(std::move(bytes)) {}

    HRESULT Write(ByteView data) override;
    HRESULT GetSize(uint64_t* size) override;
    int64_t GetPosition() override { return position; }
    HRESULT SetPosition(int64_t to) override;
    HRESULT Read(MutableByteView data) override;
    // Skipping past the end grows the stream with zeros, as a file does.
    HRESULT Skip(int64_t count) override;

    Bytes bytes;
    int64_t position = 0;
};

// What the box writes at position 0.
Bytes Written(ZOLT_BOX::BOX_BASE& box);

// The boxes that `bytes` hold, read as the top level of a file.
std::vector<std::unique_ptr<ZOLT_BOX::BOX_BASE>> ReadBoxes(ByteView bytes);

// The one box that `bytes` hold, as the class that it must be; null when it is not.
template <class Box>
std::unique_ptr<Box> ReadOne(ByteView bytes) {
    auto boxes = ReadBoxes(bytes);
    if (boxes.size() != 1 || dynamic_cast<Box*>(boxes.front().get()) == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<Box>(static_cast<Box*>(boxes.front().release()));
}

}  // namespace test
