// What the parsing targets share: the first byte of an input chooses one of a target's entry
// points, which takes its options from the input's last bytes and its data from the rest.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <array>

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

// The seeds put each entry point's number, 0 to 7, in front of a stream.
inline constexpr size_t kMaxEntryPoints = 8;

template <size_t Count>
int RunEntryPoint(const uint8_t* data, size_t size, const std::array<EntryPoint, Count>& entries) {
    static_assert(Count > 0 && Count <= kMaxEntryPoints);
    if (size == 0) {
        return 0;
    }
    FuzzInput input(data + 1, size - 1);
    entries[data[0] % Count](input);
    return 0;
}

}  // namespace fuzz
