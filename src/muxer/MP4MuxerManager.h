// The engine's front object, which the filter embeds: it answers whether an input media type is
// accepted, creates one stream per connected input, hands every input buffer to its stream, paces
// the inputs, and starts, stops and resets multiplexing. It owns the stream list and the writer,
// and as every stream's notify target runs a write pass, on the caller's thread, whenever the
// writer finds one due.
//
// Output failures: the first failure of the output (setting it, a write pass, finishing the file)
// is kept until the next Reset. SetOutput, Receive and Stop return it; while one is kept, received
// buffers reach no stream, so no queue grows behind a dead output, and Stop finishes no file.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "muxer/MP4MuxerStream.h"
#include "muxer/MP4MuxerStreamFactory.h"
#include "muxer/WriterSettings.h"
#include "platform/Clock.h"
#include "platform/Lock.h"
#include "platform/MediaType.h"
#include "platform/ReferenceTime.h"
#include "platform/Result.h"
#include "platform/Stream.h"

namespace ZOLTMUX {
class MP4MuxerWriter;
}  // namespace ZOLTMUX

// The streams of the connected inputs, in order of creation, with the settings of the run.
class MP4MuxerStreamList {
public:
    using Streams = std::vector<std::unique_ptr<ZOLTMUX::MP4MuxerStream>>;

    MP4MuxerStreamList();
    ~MP4MuxerStreamList();

    MP4MuxerStreamList(const MP4MuxerStreamList&) = delete;
    MP4MuxerStreamList& operator=(const MP4MuxerStreamList&) = delete;

    // Takes the stream and gives it the next track ID.
    ZOLTMUX::MP4MuxerStream* AddStream(std::unique_ptr<ZOLTMUX::MP4MuxerStream> stream);
    // Deletes the stream when it is listed. The others keep their track IDs, and no ID is reused.
    void RemoveStream(ZOLTMUX::MP4MuxerStream* stream);
    void DeleteAll();
    // Ends every stream, in list order; the first failure is returned.
    HRESULT EndOfStreamAll();
    void ResetAll();
    // Resets and deletes every stream; numbering starts at 1 again.
    void Clear();
    void SetSettings(const ZOLTMUX::WriterSettings& settings) { settings_ = settings; }
    const ZOLTMUX::WriterSettings& Settings() const { return settings_; }
    // Moves every stream's timeline so that the earliest written sample starts at 0. Queued
    // samples and buffers received later move with it, so that all distances are kept. `moved`
    // receives the amount added to every time (0 when nothing moves).
    HRESULT NormaliseStartTimes(REFERENCE_TIME* moved = nullptr);

    uint32_t next_track_id() const { return next_track_id_; }
    size_t size() const { return streams_.size(); }
    bool empty() const { return streams_.empty(); }
    ZOLTMUX::MP4MuxerStream* at(size_t index) const { return streams_[index].get(); }
    Streams::const_iterator begin() const { return streams_.begin(); }
    Streams::const_iterator end() const { return streams_.end(); }

private:
    Streams streams_;
    uint32_t next_track_id_ = 1;
    ZOLTMUX::WriterSettings settings_;
};

namespace ZOLTMUX {

class MP4MuxerManager : public MP4MuxerStreamNotify {
public:
    // Flow control: a stream runs ahead when it holds at least this many pending samples, and
    // this many more than the emptiest stream that has not ended.
    static constexpr size_t kAheadSamples = 1000;

    MP4MuxerManager();
    // The writer reads the clock for the output's names, the PSP date and the cuts of a split
    // series, and the streams for their idle time; it must outlive the manager.
    explicit MP4MuxerManager(const platform::Clock& clock);
    virtual ~MP4MuxerManager();

    MP4MuxerManager(const MP4MuxerManager&) = delete;
    MP4MuxerManager& operator=(const MP4MuxerManager&) = delete;

    // Runs a write pass unless the writer waits for more samples; the pass's failure is kept
    // and returned.
    HRESULT OnSampleQueued() override;
    // Hands a buffer to its stream. S_OK at once for no data; S_FALSE when not running; the kept
    // output failure when there is one; a stream's own failure is logged and returned. A time
    // more than about 14 years (2^52 units) from zero reaches the stream as none.
    virtual HRESULT Receive(MP4MuxerStream* stream, const uint8_t* data, uint32_t length,
                            REFERENCE_TIME start, REFERENCE_TIME stop, REFERENCE_TIME media_start);

    // S_OK for an accepted subtype, VFW_E_TYPE_NOT_ACCEPTED otherwise.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) const;
    // The stream of the subtype, listed and ready; null when no stream is built for the subtype
    // or the stream refuses the media type. The list owns the stream.
    MP4MuxerStream* CreateStream(const AM_MEDIA_TYPE* type);
    // S_FALSE for null.
    HRESULT RemoveStream(MP4MuxerStream* stream);
    bool IsStreamAhead(const MP4MuxerStream* stream) const;
    REFERENCE_TIME GetMuxTime() const;
    void Reset();
    // Either may be null; both null closes the output.
    HRESULT SetOutput(IStream* stream, const wchar_t* file_name);
    void Start(WriterSettings settings);
    HRESULT Stop();
    HRESULT Close() { return Stop(); }
    void Clear();

    // Replaces the factory of one stream class; tests put their own streams in.
    void SetStreamFactory(StreamClass stream_class, StreamFactory factory);

    bool running() const { return running_; }
    HRESULT output_failure() const { return output_failure_; }
    MP4MuxerStreamList& streams() { return streams_; }
    MP4MuxerWriter& writer() { return *writer_; }

private:
    // Keeps the first output failure and returns `hr` either way.
    HRESULT KeepOutputFailure(HRESULT hr);

    const platform::Clock& clock_;
    MP4MuxerStreamList streams_;
    // Held through a pointer so that this header need not see the writer's.
    std::unique_ptr<MP4MuxerWriter> writer_;
    bool running_ = false;
    HRESULT output_failure_ = S_OK;
    StreamFactories factories_;
    // Destroyed first, before the writer and the streams.
    VQS_SYS::CCritSec lock_;
};

}  // namespace ZOLTMUX
