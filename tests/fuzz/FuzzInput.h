// What the parsing targets share: the first byte of an input chooses one of a target's entry
// points, which takes its options from the input's last bytes and its data from the rest.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <span>

#include "platform/Bytes.h"

namespace fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : provider_(data, size) {}

    // Options are taken before Data, from the input's end.
    bool Flag() { return provider_.ConsumeBool(); }
    template <class T>
    T Number(T least, T most) {
        return provider_.ConsumeIntegralInRange<T>(least, most);
    }

    // What the options left, in a buffer of its own length, so that a read past it is caught.
    ByteView Data() {
        data_ = provider_.ConsumeRemainingBytes<uint8_t>();
        return data_;
    }

private:
    FuzzedDataProvider provider_;
    Bytes data_;
};

using EntryPoint = void (*)(FuzzInput&);

// The seeds put each entry point's number in front of a stream, and a target has at most eight.
inline constexpr size_t kMaxEntryPoints = 8;

inline int RunEntryPoint(const uint8_t* data, size_t size, std::span<const EntryPoint> entries) {
    if (size == 0) {
        return 0;
    }
    FuzzInput input(data + 1, size - 1);
    entries[data[0] % entries.size()](input);
    return 0;
}

}  // namespace fuzz
