// Devices and a clock for the tests of the sink and the writer: an IStream in memory that records
// what reaches it and fails on demand, and a clock that shows a chosen local time.
#pragma once

#include <array>
#include <ctime>
#include <limits>
#include <vector>

#include "platform/Bytes.h"
#include "platform/Clock.h"
#include "platform/Stream.h"

namespace test {

// The calls of a device that a test counts and makes fail.
enum class DeviceCall { kWrite, kSeek, kRead };
inline constexpr DeviceCall kDeviceCalls[] = {DeviceCall::kWrite, DeviceCall::kSeek,
                                              DeviceCall::kRead};

// One call of a kind, counted from 0, that goes wrong: it fails and moves nothing, or, for a
// short write, stores half its bytes and reports the short count.
struct DeviceFault {
    DeviceCall call = DeviceCall::kWrite;
    // -1 for none.
    int at = -1;
    bool short_write = false;
    // Every later call of the kind goes wrong too, as on a device that has gone away.
    bool lasting = false;
};

// Stores the bytes of positions below `head_bytes` and from `tail_from` on; the rest reads back
// as zeros. With the defaults it stores everything, and a sparse one can stand for a file of
// several GiB.
class MemoryStream final : public platform::StreamObject {
public:
    explicit MemoryStream(int64_t head_bytes = std::numeric_limits<int64_t>::max(),
                          int64_t tail_from = std::numeric_limits<int64_t>::max())
        : head_bytes_(head_bytes), tail_from_(tail_from) {}

    HRESULT STDMETHODCALLTYPE Read(void* data, ULONG count, ULONG* read) override;
    HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG count, ULONG* written) override;
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                   ULARGE_INTEGER* new_position) override;

    // The byte at a position, 0 where nothing is stored.
    uint8_t At(int64_t position) const;
    Bytes Range(int64_t position, int64_t count) const;
    // Everything from 0 to the end; only for streams that store it all.
    Bytes Contents() const { return Range(0, size); }

    // When set, the call fails with it and moves nothing.
    HRESULT write_failure = S_OK;
    HRESULT seek_failure = S_OK;
    HRESULT read_failure = S_OK;
    // A write stores at most this many bytes and reports the short count.
    ULONG write_limit = std::numeric_limits<ULONG>::max();
    DeviceFault fault;
    // The calls made so far of each kind, failed ones included, indexed by DeviceCall.
    std::array<int, std::size(kDeviceCalls)> calls{};

    std::vector<size_t> write_sizes;
    std::vector<int64_t> seeks;
    int64_t position = 0;
    int64_t size = 0;

    int Calls(DeviceCall call) const { return calls[static_cast<size_t>(call)]; }
    // The references that others hold, besides the caller's one.
    ULONG OtherReferences();

private:
    // Counts the call; true when the fault strikes it.
    bool Strikes(DeviceCall call);

    int64_t head_bytes_;
    int64_t tail_from_;
    Bytes head_;
    Bytes tail_;
};

// Shows one local time at every reading.
class FixedClock final : public platform::Clock {
public:
    FixedClock(int year, int month, int day, int hour, int minute, int second);

    uint32_t Milliseconds() const override { return milliseconds; }
    std::tm LocalTime() const override { return time; }

    std::tm time{};
    uint32_t milliseconds = 0;
};

}  // namespace test

#include <memory>

#include "MP4BOX/BOX_BASE.h"

namespace test {

// Reads boxes from bytes that stood at stream position `base`.
class BytesReader final : public ZOLTCOMMON::MP4BoxIO {
public:
    BytesReader(Bytes bytes, int64_t base) : bytes_(std::move(bytes)), base_(base), at_(base) {}

    HRESULT Write(ByteView) override { return E_NOTIMPL; }
    int64_t GetPosition() override { return at_; }
    HRESULT SetPosition(int64_t to) override;
    HRESULT Read(MutableByteView data) override;
    HRESULT Skip(int64_t count) override { return SetPosition(at_ + count); }

private:
    Bytes bytes_;
    int64_t base_;
    int64_t at_;
};

// The top-level boxes that the bytes hold.
std::vector<std::unique_ptr<ZOLT_BOX::BOX_BASE>> ReadBoxes(Bytes bytes, int64_t base = 0);

}  // namespace test
