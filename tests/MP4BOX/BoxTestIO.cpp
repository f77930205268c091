/*
 * Implements the tests' stream over one vector and one position, with helpers that collect what a
 * box writes and parse bytes into top-level boxes.
 */
#include "BoxTestIO.h"

#include <algorithm>

namespace test {

HRESULT VectorIO::Write(ByteView data) {
    const auto end = static_cast<size_t>(position) + data.size();
    // Grows only when the data passes the end, so that going back to patch a size overwrites it in
    // place.
    if (bytes.size() < end) {
        bytes.resize(end);
    }
    std::ranges::copy(data, bytes.begin() + position);
    position = static_cast<int64_t>(end);
    return S_OK;
}

HRESULT VectorIO::GetSize(uint64_t* size) {
    *size = bytes.size();
    return S_OK;
}

HRESULT VectorIO::SetPosition(int64_t to) {
    if (to < 0) {
        return E_INVALIDARG;
    }
    position = to;
    return S_OK;
}

HRESULT VectorIO::Skip(int64_t count) {
    PASS_IF_FAILED(SetPosition(position + count));
    if (std::ssize(bytes) < position) {
        bytes.resize(static_cast<size_t>(position));
    }
    return S_OK;
}

HRESULT VectorIO::Read(MutableByteView data) {
    // The first test keeps the remainder from being negative; a refused read leaves the position
    // alone.
    if (position > std::ssize(bytes) || std::ssize(data) > std::ssize(bytes) - position) {
        return E_FAIL;
    }
    std::copy_n(bytes.begin() + position, data.size(), data.begin());
    position += std::ssize(data);
    return S_OK;
}

Bytes Written(ZOLT_BOX::BOX_BASE& box) {
    VectorIO io;
    if (FAILED(box.Write(&io))) {
        return {};
    }
    return io.bytes;
}

std::vector<std::unique_ptr<ZOLT_BOX::BOX_BASE>> ReadBoxes(ByteView bytes) {
    VectorIO io(Bytes(bytes.begin(), bytes.end()));
    // A plain box stands in for the file. The result of ReadChildren is ignored, so boxes read
    // before a failure are still returned.
    ZOLT_BOX::BOX_BASE file;
    int64_t left = std::ssize(bytes);
    file.ReadChildren(&io, &left);
    return std::move(file.children);
}

}  // namespace test
