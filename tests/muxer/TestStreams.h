// A track for the writer's tests: it queues samples of chosen sizes and times, writes each as a run
// of one repeated byte, and builds a simple track of uncompressed video ('raw ', 16 x 16 RGB) or
// 16-bit mono PCM ('sowt') that other programs can read, in a plain file or a fragmented one.
#pragma once

#include <memory>
#include <vector>

#include "muxer/MP4MuxerManager.h"
#include "muxer/MP4MuxerStream.h"
#include "muxer/MP4MuxerWriter.h"
#include "platform/Clock.h"

namespace test {

class TestStream final : public ZOLTMUX::MP4MuxerStream {
public:
    static constexpr uint16_t kWidth = 16;
    static constexpr uint16_t kHeight = 16;
    static constexpr uint32_t kFrameBytes = kWidth * kHeight * 3;

    TestStream(MP4MuxerStreamList* owner, ZOLTMUX::MediaKind kind, uint32_t timescale,
               ZOLTMUX::CodecId codec);

    // Adds `count` samples of `bytes` each, the first starting at `start`, each lasting
    // `duration`.
    void Queue(int count, REFERENCE_TIME start, REFERENCE_TIME duration, uint32_t bytes);

    HRESULT WriteSampleData(ZOLTCOMMON::MP4BoxIO* io,
                            ZOLTMUX::PendingSampleRecord* sample) override;
    HRESULT BuildTrack(ZOLT_BOX::BOX_TRAK* trak) override;
    HRESULT BuildSampleDescription(ZOLT_BOX::BOX_TRAK* trak) override;

    // Samples are placed without writing their bytes but the last, for files of several GiB.
    bool skip_sample_bytes = false;
    int written_samples = 0;
    // Where each written sample began, in the order written.
    std::vector<int64_t> placed;

private:
    uint32_t timescale_;
    uint8_t next_value_ = 1;
};

// The stream kinds that the tests combine.
struct TrackKind {
    ZOLTMUX::MediaKind kind;
    ZOLTMUX::CodecId codec;
    uint32_t timescale;
};
inline constexpr TrackKind kVideo{ZOLTMUX::MediaKind::Video, ZOLTMUX::CodecId::MPEG4, 90000};
inline constexpr TrackKind kAvc{ZOLTMUX::MediaKind::Video, ZOLTMUX::CodecId::AVC, 90000};
inline constexpr TrackKind kAudio{ZOLTMUX::MediaKind::Audio, ZOLTMUX::CodecId::AAC, 48000};

TestStream* AddTestStream(MP4MuxerStreamList* list, const TrackKind& kind,
                          const platform::Clock* clock);

// Ends a run as the manager's stop and the filter do: every stream ends, a flushing pass writes
// what is queued, the file is finished and the output closed. The first failure is returned.
HRESULT EndRun(MP4MuxerStreamList* list, ZOLTMUX::MP4MuxerWriter* writer);

}  // namespace test
