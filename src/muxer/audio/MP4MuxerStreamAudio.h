// The base of the audio tracks. It gives the codec streams the two ways in which audio becomes
// samples: frames cut from the byte stream at their sync words, each header telling the frame's
// length and duration (ADTS, AC-3, MPEG audio), or one sample per input buffer (raw AAC, PCM). It
// also builds what every audio track shares: the sound media, the sample entry and the sample
// tables, whose durations come from the samples' end times.
#pragma once

#include <memory>

#include "MP4BOX/SampleEntryBoxes.h"
#include "muxer/MP4MuxerStream.h"
#include "streamparser/SyncWordParser.h"

namespace ZOLTMUX {

// What a frame header tells the cutter.
struct AudioFrame {
    // Bytes of the whole frame, header included.
    uint32_t length = 0;
    // Leading bytes of the frame that its sample leaves out (an ADTS header).
    uint32_t header_length = 0;
    REFERENCE_TIME duration = 0;
};

class MP4MuxerStreamAudio : public MP4MuxerStream {
public:
    // A media duration of this many ticks or more does not fit the 32-bit fields of some
    // readers; the timescale is then divided by kTimescaleDivisor.
    static constexpr int64_t kLargestDuration = int64_t{1} << 31;
    static constexpr uint32_t kTimescaleDivisor = 10;
    static constexpr uint16_t kFullVolume = 0x0100;

    MP4MuxerStreamAudio(std::string_view name, MP4MuxerStreamList* owner, CodecId codec_id)
        : MP4MuxerStream(name, owner, codec_id, MediaKind::Audio) {}

    // Takes the frames that the buffer still holds, the last one included, then ends the stream.
    HRESULT EndOfStream() override;

    // The time-to-sample, sample-size and chunk tables of a track of one sample per frame.
    HRESULT BuildAudioSampleTables(ZOLT_BOX::BOX_TRAK* trak);
    // Divides the media timescale when the media duration would not fit 31 bits.
    void LimitTimescale(ZOLT_BOX::BOX_TRAK* trak) const;

protected:
    // The scanner of the codec's sync word while the stream is cut into frames; null while each
    // buffer is a sample.
    virtual VQS::SyncWordParser* FrameScanner() { return nullptr; }
    // Parses the header at the start of `data`; false when there is none. The frame is queued
    // only when its bytes are all there; KeepFrameHeader then follows.
    virtual bool ParseFrameHeader(ByteView data, AudioFrame* frame) {
        (void)data;
        (void)frame;
        return false;
    }
    virtual void KeepFrameHeader() {}

    // Applies the time offset to `start`, which the caller's sample then carries, and appends the
    // buffer with it. `first_position` receives the stream position of its first byte.
    HRESULT AppendBuffer(const uint8_t* data, uint32_t length, REFERENCE_TIME* start,
                         REFERENCE_TIME stop, REFERENCE_TIME media_start, int64_t* first_position);
    // Queues the whole buffer as one sample of `duration`, which starts at the buffer's start when
    // it has one, else where the previous sample ended.
    HRESULT QueueBufferSample(int64_t position, uint32_t length, REFERENCE_TIME start,
                              REFERENCE_TIME duration);
    // Cuts and queues every frame whose bytes and the next sync word have arrived; at the end of
    // the stream, every complete frame. S_FALSE.
    HRESULT CutFrames(bool stream_ended);

    // The track header, the media header and the sound media with `entry` as the only sample
    // entry. Once the track has its entry, or while the rate is unknown (0), only the track ID and
    // the timescale are renewed: the fragmented writer calls this after every fragment.
    HRESULT DescribeTrack(ZOLT_BOX::BOX_TRAK* trak, uint32_t timescale,
                          std::unique_ptr<ZOLT_BOX::BOX_SampleEntryAudio> entry);
};

}  // namespace ZOLTMUX
