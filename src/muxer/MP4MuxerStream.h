// The base of every track: one object per connected input, owned by the manager's stream list. A
// codec stream receives the input buffers, keeps their bytes and times in a BufferShifted, cuts
// them into samples and queues one PendingSampleRecord per sample. The writer writes the queued
// samples' bytes (WriteSampleData) and records each written one (CommitSample); from those records
// the stream builds its track, or one track fragment per fragment, when the file is finished.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "MP4BOX/MP4BoxIO.h"
#include "muxer/BufferShifted.h"
#include "muxer/StreamKinds.h"
#include "muxer/WriterSettings.h"
#include "platform/Clock.h"
#include "platform/MediaType.h"
#include "platform/ReferenceTime.h"
#include "platform/Result.h"

namespace ZOLT_BOX {
class BOX_TRAK;
class BOX_TRAF;
}  // namespace ZOLT_BOX

class MP4MuxerStreamList;

// The one thing a stream tells its manager: a sample joined its pending queue. A write pass may
// run inside the call; its failure comes back as the result.
class MP4MuxerStreamNotify {
public:
    virtual HRESULT OnSampleQueued() = 0;

protected:
    ~MP4MuxerStreamNotify() = default;
};

namespace ZOLTMUX {

// One byte range of a sample in the stream's buffer.
struct NalRangeRecord {
    // Stream position of the first byte.
    int64_t position = 0;
    uint32_t size = 0;
    // Set by the video streams; 0 in audio streams.
    uint32_t kind = 0;
};

// A sample waiting to be written.
struct PendingSampleRecord {
    static constexpr uint64_t kNotPlaced = 0x7FFFFFFFFFFFFFFF;

    // In the order in which they are written to the file.
    std::vector<NalRangeRecord> ranges;
    uint64_t file_offset = kNotPlaced;
    // The bytes written for the sample, length prefixes included; set by WriteSampleData.
    uint32_t size = 0;
    // Presentation start and end.
    REFERENCE_TIME start = kNoTime;
    REFERENCE_TIME end = kNoTime;
    bool sync = false;
    // 1-based index of the sample entry in the track's sample description.
    uint32_t sample_description_index = 1;
};

// A sample in the file; a plain file keeps one per sample until it is finished. Start and end stay
// in 100 ns: the table builders convert copies, so that a track can be built again from them. Not
// packed: a reference to a packed field (which every standard algorithm takes) would be misaligned.
struct WrittenSampleRecord {
    uint64_t file_offset = 0;
    uint32_t size = 0;
    int64_t start = 0;
    int64_t end = 0;
    bool sync = false;
    uint32_t sample_description_index = 1;
};

using WrittenSamples = std::vector<WrittenSampleRecord>;

// A sample's place on a fragment's decode clock, in the track's timescale.
struct SampleTiming {
    int64_t duration = 0;
    int64_t composition_offset = 0;
};

// Where a reader can begin a track in a fragment: the track's first sync sample there.
struct FragmentEntry {
    // Its composition time, in the track's timescale.
    uint64_t time = 0;
    // 1-based: its run in the track fragment, and its place in that run.
    uint32_t trun_number = 0;
    uint32_t sample_number = 0;
};

class MP4MuxerStream {
public:
    // Milliseconds after its last queued sample for which a stream counts as active.
    static constexpr uint32_t kActiveMilliseconds = 500;
    static constexpr int64_t kNoPosition = -1;
    static constexpr int64_t kNoDelay = -1;

    MP4MuxerStream(std::string_view name, MP4MuxerStreamList* owner, CodecId codec_id,
                   MediaKind media_kind);
    virtual ~MP4MuxerStream();

    MP4MuxerStream(const MP4MuxerStream&) = delete;
    MP4MuxerStream& operator=(const MP4MuxerStream&) = delete;

    // Resets the stream, S_OK. Codec streams call this first, then check and parse the format.
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* type);
    // Empties the buffer and the queues and unsets the times; keeps the media type, language,
    // track ID, owner and notify target.
    virtual void Reset();
    // One input buffer. The base answers E_NOTIMPL. The video streams also call it with null data
    // to flush what their parser holds.
    virtual HRESULT Receive(const uint8_t* data, uint32_t length, REFERENCE_TIME start,
                            REFERENCE_TIME stop, REFERENCE_TIME media_start);
    // Writes the sample's byte ranges through `io` and sets its size. The first failed write is
    // returned; the sample must then not be committed.
    virtual HRESULT WriteSampleData(ZOLTCOMMON::MP4BoxIO* io, PendingSampleRecord* sample);
    // Sets the end-of-stream flag.
    virtual HRESULT EndOfStream();
    // Fills the track of a plain or split file. The base only sets the volume to 0.
    virtual HRESULT BuildTrack(ZOLT_BOX::BOX_TRAK* trak);
    // Fills the track header, media header and sample description for fragmented output.
    virtual HRESULT BuildSampleDescription(ZOLT_BOX::BOX_TRAK* trak);
    // Builds one track fragment from the written records and empties them.
    virtual HRESULT BuildFragment(ZOLT_BOX::BOX_TRAF* traf, ZOLT_BOX::BOX_TRAK* trak);
    virtual bool CanStartFragmentAtAnySample() const;
    // Adds the time offset to a buffer's start and stop; every codec stream's Receive runs it
    // first.
    virtual HRESULT AdjustTime(const uint8_t* data, uint32_t length, REFERENCE_TIME* start,
                               REFERENCE_TIME* stop, REFERENCE_TIME media_start);
    // Appends a copy to the pending queue and tells the notify target, whose write pass may take
    // samples from the queue at once; the pass's failure is returned.
    virtual HRESULT QueueSample(const PendingSampleRecord& sample);
    // Moves everything the stream holds on its timeline by `delta`: the written and queued
    // samples, the buffered times, the next sample time, and the offset that later buffers get.
    // A codec stream that keeps times of its own (pictures not yet queued) extends this.
    virtual void ShiftTimes(REFERENCE_TIME delta);

    // Records a written sample and releases its bytes. Only for a sample whose WriteSampleData
    // succeeded.
    HRESULT CommitSample(const PendingSampleRecord* sample);
    // Writes the oldest pending sample at the position of `io`, commits it and removes it from
    // the queue. On failure the sample stays queued, uncommitted, and the failure is returned.
    HRESULT WriteFrontSample(ZOLTCOMMON::MP4BoxIO* io);
    uint32_t GetSampleSize(const PendingSampleRecord* sample) const;
    const uint8_t* GetDataAt(int64_t position) const;
    bool IsActive() const;
    void SetNotify(MP4MuxerStreamNotify* notify) { notify_ = notify; }
    // Three ISO 639-2/T letters; zeros for none.
    void SetLanguage(const std::array<char16_t, 3>& language) { language_ = language; }
    // Stores the language in the track's media header, when every letter is set.
    HRESULT WriteLanguage(ZOLT_BOX::BOX_TRAK* trak) const;
    // Fills the chunk offsets and the sample-to-chunk table of the track from the records.
    static HRESULT BuildChunkTable(ZOLT_BOX::BOX_TRAK* trak, const WrittenSamples& records,
                                   const WriterSettings& settings);
    // The time-to-sample table of a track timed by its samples' end times: each sample lasts from
    // the previous one's end (0 for the first) to its own, rounded to the nearer tick.
    void BuildTimeToSampleFromEnds(ZOLT_BOX::BOX_TRAK* trak) const;
    // One size per written sample.
    void BuildSampleSizes(ZOLT_BOX::BOX_TRAK* trak) const;
    // The start of the oldest pending sample, kNoTime when none is queued.
    REFERENCE_TIME GetFirstPendingTime() const;
    // The earliest start among the written samples, kNoTime when none is written.
    REFERENCE_TIME GetFirstWrittenTime() const;

    // The settings of the run, read through the owner.
    const WriterSettings& Settings() const;
    MP4MuxerStreamList* owner() const { return owner_; }
    const std::string& name() const { return name_; }
    // Tests put a clock of their own in the system's place.
    void SetClock(const platform::Clock* clock) { clock_ = clock; }

    // Read by the stream list and the writer.
    std::deque<PendingSampleRecord> pending;
    WrittenSamples written;
    // The first sample of the current fragment: its start in the track's timescale, its start
    // and its file offset.
    uint64_t fragment_first_time = 0;
    REFERENCE_TIME fragment_first_start = kNoTime;
    // The track's first sync sample in the fragment last built; none when it holds none.
    std::optional<FragmentEntry> fragment_entry;
    // The decode time that the next fragment goes on from: in 100 ns, and the track's ticks
    // written so far, which a sample of no length may take ahead of it.
    int64_t fragment_decode_time = 0;
    int64_t fragment_decode_ticks = 0;
    // In the track's timescale, how much later than its start every sample is composed in a
    // fragmented file: fixed by the track's first fragment, kNoDelay until then.
    int64_t composition_delay = kNoDelay;
    // Added to the times of every received buffer; kNoTime until the start times are normalised.
    REFERENCE_TIME time_offset = kNoTime;
    uint64_t fragment_first_offset = 0;
    // The end of the latest queued sample, where the next one starts.
    REFERENCE_TIME next_sample_time = 0;
    bool end_of_stream = false;
    // Given by the stream list.
    uint32_t track_id = 0;
    const CodecId codec_id;
    const MediaKind media_kind;

protected:
    // The track run of one run of records, which must be contiguous in the file.
    HRESULT BuildTrun(ZOLT_BOX::BOX_TRAF* traf, uint32_t timescale,
                      std::span<const WrittenSampleRecord> records,
                      std::span<const SampleTiming> timing);

    // How far ShiftTimes has moved the stream's timeline since the reset. A codec stream that
    // queues several samples timed at once adds to the later ones what a write pass inside an
    // earlier one's QueueSample moved.
    REFERENCE_TIME TimelineMoved() const { return timeline_moved_; }
    // Whether the stream has queued a sample since the reset.
    bool HasQueued() const { return last_queue_time_ != kNoQueueTime || !written.empty(); }

    BufferShifted buffer;
    // Where the codec parser resumes; kNoPosition after a reset.
    int64_t parse_position = kNoPosition;

private:
    static constexpr int64_t kNoQueueTime = -1;

    MP4MuxerStreamNotify* notify_ = nullptr;
    MP4MuxerStreamList* owner_;
    // Milliseconds of the clock at the last queued sample; kNoQueueTime until one is queued.
    int64_t last_queue_time_ = kNoQueueTime;
    REFERENCE_TIME timeline_moved_ = 0;
    std::string name_;
    std::array<char16_t, 3> language_{};
    const platform::Clock* clock_;
};

}  // namespace ZOLTMUX
