// Turns the streams' queued samples into the output file. The manager calls it on every queued
// sample and when multiplexing starts, stops or resets; each write pass takes what every track can
// give without a later sample of another track having to go before it, so the tracks interleave
// in blocks. MP4MuxerWriter.cpp holds the plain layout, with the index at the end or moved in
// front of the media data when the file is finished; the fragmented layout and the split series
// have files of their own (MP4MuxerWriterFragmented.cpp, MP4MuxerWriterSplit.cpp).
//
// Failures: the first failure of the output (opening it, a write pass, finishing) is kept until
// Reset. Every later WriteStep and Finish returns it at once and touches neither the file nor the
// queues: a pass that refuses takes no sample, so no sample is written or recorded twice.
#pragma once

#include <atomic>
#include <cstdint>

#include "MP4BOX/MP4IOWriteMemory.h"
#include "MP4BOX/MovieBoxes.h"
#include "muxer/CompatibleManager.h"
#include "muxer/CropTemplate.h"
#include "muxer/FragmentedFile.h"
#include "muxer/MP4BitstreamWriter.h"
#include "muxer/WriterSettings.h"
#include "platform/Clock.h"
#include "platform/Lock.h"
#include "platform/ReferenceTime.h"
#include "platform/Stream.h"

class MP4MuxerStreamList;

namespace ZOLTMUX {

class MP4MuxerWriter {
public:
    // A write pass waits until every active track has this many samples queued.
    static constexpr size_t kBatchSamples = 30;
    // The fragmented layout assembles its fragments in a buffer of this size.
    static constexpr int32_t kFragmentBufferBytes = 0x500000;
    // The movie's timescale while no track gives one: a movie header counts in units of a
    // second, and 0 is none (ISO/IEC 14496-12, 8.2.2).
    static constexpr uint32_t kMovieTimescaleWithoutTracks = 1000;

    // The clock gives the local time for the output name's placeholders and the PSP date.
    explicit MP4MuxerWriter(const platform::Clock& clock = platform::SystemClock());
    virtual ~MP4MuxerWriter();

    MP4MuxerWriter(const MP4MuxerWriter&) = delete;
    MP4MuxerWriter& operator=(const MP4MuxerWriter&) = delete;

    // Selects the output: the stream, else the named file, else none (which closes the output).
    // A file that cannot be opened is reported and kept as the output failure.
    HRESULT Init(IStream* stream, MP4MuxerStreamList* streams, const wchar_t* name);
    void SetSettings(const WriterSettings& settings);
    // True while a pass would write too little: some active track that has not ended holds fewer
    // than kBatchSamples queued samples. Never when flushing.
    bool IsWaiting(bool flush);
    // One write pass of the configured layout. S_FALSE when nothing could be written yet.
    HRESULT WriteStep(bool flush);
    // Finishes the output at the end of a run: closes the media data and writes the index.
    HRESULT Finish();
    // Forgets the current file and any kept failure.
    void Reset();
    // The time up to which samples are written, 0 before the first pass. Read without the lock.
    REFERENCE_TIME GetMuxTime() const;
    HRESULT GetFailure() const { return failure_; }

    MP4BitstreamWriter& sink() { return sink_; }

private:
    enum class Layout { kPlain, kFragmented, kSplit };

    Layout CurrentLayout() const;
    HRESULT WritePlain(bool flush);
    // One pass of a split series: as the plain pass, and once a cut is due, the file ends before
    // a video sync sample and the next file of the series begins with it.
    HRESULT WriteSplit(bool flush);
    HRESULT CutFile(REFERENCE_TIME at);
    // Writes the file-type box, the PSP profile's room and the media-data header, where not yet.
    HRESULT BeginFile();
    // The limit up to which every track can be written. S_FALSE when a track that the limit
    // waits for has nothing queued.
    HRESULT FindTimeLimit(REFERENCE_TIME* limit, bool flush);
    // `from` and `to` bound a file of a split series; kNoTime otherwise.
    HRESULT FinishFile(REFERENCE_TIME from, REFERENCE_TIME to);
    HRESULT WriteMoov();
    // The index's size once its chunk offsets have grown by that very size, which they are left
    // with.
    HRESULT MeasureIndexAtBeginning(int64_t* index_bytes);
    // Moves the media data `by` bytes towards the end of the file, front to back.
    HRESULT MoveMediaData(int64_t by);
    // The fragmented layout: the initial movie, then one fragment (media data, then its movie
    // fragment box) per pass, with the fragment index behind the last one.
    HRESULT WriteFragmented(bool flush);
    // `full` is set when the fragment's data reached its largest size with samples left that the
    // limit takes.
    HRESULT WriteFragmentData(REFERENCE_TIME limit, bool flush, bool* full);
    HRESULT WriteFragment();
    // The initial movie, built anew, and the bytes that it takes with the file type box.
    HRESULT BuildInitSegment(int64_t* bytes);
    HRESULT CheckInitSegmentRoom();
    HRESULT WriteInitSegment();
    // Keeps the first failure; returns the kept failure when there is one, else `hr`.
    HRESULT Keep(HRESULT hr);

    VQS_SYS::CCritSec lock_;
    WriterSettings settings_;
    ZOLT_BOX::BOX_FTYP ftyp_;
    ZOLT_BOX::BOX_MDAT mdat_;
    ZOLT_BOX::BOX_MOOV moov_;
    std::atomic<REFERENCE_TIME> mux_time_ = kNoTime;
    // The start of the current file of a split series.
    REFERENCE_TIME split_offset_ = 0;
    CropSchedule crop_;
    MP4BitstreamWriter sink_;
    MP4MuxerStreamList* streams_ = nullptr;
    MP4IOWriteMemory fragment_buffer_;
    bool fragment_buffer_allocated_ = false;
    CompatibleManager compatible_;
    FragmentedFile fragmented_;
    HRESULT failure_ = S_OK;
};

}  // namespace ZOLTMUX
