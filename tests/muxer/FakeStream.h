// A small stream for the tests of the stream base and the manager: each input buffer becomes one
// sample, as raw audio does, and the track it builds holds what the base's tables need.
#pragma once

#include <cstdint>

#include "muxer/MP4MuxerManager.h"
#include "muxer/MP4MuxerStream.h"
#include "platform/Clock.h"

namespace test {

class FakeStream : public ZOLTMUX::MP4MuxerStream {
public:
    // Samples without a stop time last this long.
    static constexpr REFERENCE_TIME kSampleLength = 400'000;
    static constexpr uint32_t kTimescale = 1000;

    explicit FakeStream(MP4MuxerStreamList* owner = nullptr,
                        ZOLTMUX::CodecId codec = ZOLTMUX::CodecId::PCM,
                        ZOLTMUX::MediaKind kind = ZOLTMUX::MediaKind::Audio)
        : MP4MuxerStream("Fake", owner, codec, kind) {
        Reset();
    }

    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT Receive(const uint8_t* data, uint32_t length, REFERENCE_TIME start, REFERENCE_TIME stop,
                    REFERENCE_TIME media_start) override;
    HRESULT EndOfStream() override;
    // Timescale kTimescale, the media duration from the next sample time, sizes and chunks.
    HRESULT BuildTrack(ZOLT_BOX::BOX_TRAK* trak) override;

    using MP4MuxerStream::buffer;

    int receives = 0;
    int ends = 0;
    HRESULT media_type_result = S_OK;
};

// A clock whose reading the test sets.
class SteppedClock final : public platform::Clock {
public:
    uint32_t Milliseconds() const override { return milliseconds; }
    std::tm LocalTime() const override { return {}; }

    uint32_t milliseconds = 0;
};

// A sample of one byte range.
ZOLTMUX::PendingSampleRecord Sample(int64_t position, uint32_t size, REFERENCE_TIME start,
                                    REFERENCE_TIME end, bool sync = true);

}  // namespace test
