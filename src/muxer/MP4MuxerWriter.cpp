/*
 * Drains the streams' queues into the output and finishes the file with an index of what was
 * written. WriteStep and Finish choose the layout from the settings; a plain pass finds a time
 * limit common to the tracks, then writes the queued samples up to it into one media-data box.
 * Finish closes that box, builds the movie box from the streams' written records and puts it
 * behind the data or in front. Init has to supply the streams before the first pass, and Reset
 * comes between runs. The private steps rely on their public callers to hold lock_.
 */
#include "muxer/MP4MuxerWriter.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "MP4BOX/MP4IOFictive.h"
#include "MP4BOX/SampleTableBoxes.h"
#include "logging/Failure.h"
#include "muxer/MP4MuxerManager.h"
#include "muxer/MP4MuxerStream.h"

namespace ZOLTMUX {
namespace {

using ZOLT_BOX::kNotPlaced;

// The index moves the media data in blocks of at least this size, the sink's cache size.
constexpr int64_t kMoveBlockBytes = MP4BitstreamWriter::kCacheBytes;

// A duration and the timescale that it counts in.
struct TrackTime {
    int64_t duration = 0;
    uint32_t timescale = 0;

    // In seconds, so that tracks of different timescales compare.
    long double Seconds() const {
        // A track of 90000 units at 30000 and one of 132300 at 44100 both give 3 seconds.
        // Timescale 0 counts as no length, which avoids a division by zero.
        return timescale == 0 ? 0.0L : static_cast<long double>(duration) / timescale;
    }
};

// The pointers lead into the tree of `moov`, so they hold only until it is next cleared. A track
// that lacks a box on the way to its offset table is passed over.
std::vector<ZOLT_BOX::BOX_STCO*> ChunkOffsetTables(const ZOLT_BOX::BOX_MOOV& moov) {
    std::vector<ZOLT_BOX::BOX_STCO*> tables;
    for (const ZOLT_BOX::BOX_TRAK* trak : moov.traks) {
        if (trak->mdia != nullptr && trak->mdia->minf != nullptr &&
            trak->mdia->minf->stbl != nullptr && trak->mdia->minf->stbl->stco != nullptr) {
            tables.push_back(trak->mdia->minf->stbl->stco);
        }
    }
    return tables;
}

// Writes the box to a counting target instead of the file and takes the highest position reached
// as its size.
HRESULT MeasureBox(ZOLT_BOX::BOX_BASE* box, int64_t* bytes) {
    MP4IOFictive io;
    RETURN_IF_FAILED(box->Write(&io));
    *bytes = io.max_position;
    return S_OK;
}

}  // namespace

MP4MuxerWriter::MP4MuxerWriter(const platform::Clock& clock)
    : crop_(clock), sink_(clock), compatible_(clock) {}

MP4MuxerWriter::~MP4MuxerWriter() = default;

HRESULT MP4MuxerWriter::Init(IStream* stream, MP4MuxerStreamList* streams, const wchar_t* name) {
    VQS_SYS::CAutoLock lock(&lock_);
    streams_ = streams;
    // The previous device is let go first, so that the new one alone receives this run's bytes.
    HRESULT result = S_OK;
    // Remembers the first failure without stopping, so both device calls below run even when the
    // first one fails.
    const auto keep = [&result](HRESULT hr) {
        if (SUCCEEDED(result)) {
            result = hr;
        }
    };
    if (stream != nullptr) {
        keep(sink_.SetFileName(L""));
        keep(sink_.SetStream(stream));
    } else {
        keep(sink_.SetStream(nullptr));
        keep(sink_.SetFileName(name != nullptr ? name : L""));
    }
    // Allocated whatever the layout, once a device is there, and then kept for later calls.
    if (sink_.HasDevice() && !fragment_buffer_allocated_) {
        keep(fragment_buffer_.Allocate(kFragmentBufferBytes));
        fragment_buffer_allocated_ = SUCCEEDED(result);
    }
    if (FAILED(result)) {
        return Keep(LOG_FAILURE(result));
    }
    // A success here does not lift a failure kept earlier; only Reset does.
    return S_OK;
}

void MP4MuxerWriter::SetSettings(const WriterSettings& settings) {
    VQS_SYS::CAutoLock lock(&lock_);
    settings_ = settings;
    // Restarts the crop schedule. The layout is read from the settings at each pass, so a change
    // during a run would take effect in the middle of a file.
    crop_.Start(settings_.crop_time_template);
}

bool MP4MuxerWriter::IsWaiting(bool flush) {
    VQS_SYS::CAutoLock lock(&lock_);
    if (flush || streams_ == nullptr) {
        return false;
    }
    std::optional<size_t> fewest;
    for (const auto& stream : *streams_) {
        if (!stream->end_of_stream && stream->IsActive()) {
            fewest = std::min(fewest.value_or(stream->pending.size()), stream->pending.size());
        }
    }
    // With 45 and 12 samples queued, the fewest is 12 and the writer waits. When every stream has
    // ended or gone quiet there is no fewest, and the pass may go ahead.
    return fewest.has_value() && *fewest < kBatchSamples;
}

// Fragmenting takes precedence: with cropping set as well, the layout is still the fragmented one.
MP4MuxerWriter::Layout MP4MuxerWriter::CurrentLayout() const {
    if (settings_.fragmented) {
        return Layout::kFragmented;
    }
    return settings_.IsCropping() ? Layout::kSplit : Layout::kPlain;
}

HRESULT MP4MuxerWriter::WriteStep(bool flush) {
    VQS_SYS::CAutoLock lock(&lock_);
    if (FAILED(failure_)) {
        return failure_;
    }
    switch (CurrentLayout()) {
        case Layout::kPlain:
            return Keep(WritePlain(flush));
        case Layout::kSplit:
            return Keep(WriteSplit(flush));
        case Layout::kFragmented:
            return Keep(WriteFragmented(flush));
    }
    return Keep(LOG_FAILURE(E_NOTIMPL));
}

// Can be called on every pass: a box whose offset is set is already in the file. The order
// matters, as the profile's room lies between the file type and the media data.
HRESULT MP4MuxerWriter::BeginFile() {
    if (ftyp_.offset == kNotPlaced) {
        compatible_.Init(streams_, settings_.compatibility_mode);
        RETURN_IF_FAILED(compatible_.ApplyBrands(&ftyp_));
        RETURN_IF_FAILED(ftyp_.Write(&sink_));
        RETURN_IF_FAILED(compatible_.ReservePspProfile(&sink_));
    }
    if (mdat_.offset == kNotPlaced) {
        RETURN_IF_FAILED(mdat_.WriteHeader(&sink_));
        // Room for the 64-bit size that a media-data box beyond 4 GiB needs.
        RETURN_IF_FAILED(sink_.WriteU64(0));
    }
    return S_OK;
}

// The limit is the smallest of the tracks' last queued start times: with last starts of 500 and
// 300 it is 300. kNoTime acts as the largest time, so it remains when no stream sets a limit.
// While cropping, quiet streams are waited for too. On S_FALSE the limit may be partial and must
// not be used.
HRESULT MP4MuxerWriter::FindTimeLimit(REFERENCE_TIME* limit, bool flush) {
    *limit = kNoTime;
    for (const auto& stream : *streams_) {
        // A stream that has gone quiet would hold the others back for ever.
        if (stream->end_of_stream || (!settings_.IsCropping() && !stream->IsActive())) {
            continue;
        }
        if (!stream->pending.empty()) {
            *limit = std::min(*limit, stream->pending.back().start);
        } else if (!flush) {
            return S_FALSE;
        }
    }
    return S_OK;
}

HRESULT MP4MuxerWriter::WritePlain(bool flush) {
    if (streams_ == nullptr) {
        return LOG_FAILURE(E_POINTER);
    }
    RETURN_IF_FAILED(BeginFile());
    REFERENCE_TIME limit = kNoTime;
    // Compared with S_OK because S_FALSE, which counts as success, must end the pass as well.
    if (const HRESULT hr = FindTimeLimit(&limit, flush); hr != S_OK) {
        return hr;
    }
    for (const auto& stream : *streams_) {
        // The limit itself is included, so the track that set it is emptied. The loop ends only
        // because a successful WriteFrontSample takes the sample off the queue.
        while (!stream->pending.empty() && (flush || stream->pending.front().start <= limit)) {
            // On failure the sample stays queued and unrecorded.
            RETURN_IF_FAILED(stream->WriteFrontSample(&sink_));
        }
    }
    mux_time_ = limit;
    return S_OK;
}

HRESULT MP4MuxerWriter::Finish() {
    VQS_SYS::CAutoLock lock(&lock_);
    if (FAILED(failure_)) {
        return failure_;
    }
    switch (CurrentLayout()) {
        case Layout::kPlain:
            return Keep(FinishFile(kNoTime, kNoTime));
        case Layout::kSplit:
            // Only the start is given, so the last file of a series keeps the durations measured
            // from its tracks.
            return Keep(FinishFile(split_offset_, kNoTime));
        case Layout::kFragmented:
            // The closing fragment without samples, and the index behind it.
            return Keep(WriteFragment());
    }
    return Keep(LOG_FAILURE(E_NOTIMPL));
}

HRESULT MP4MuxerWriter::FinishFile(REFERENCE_TIME from, REFERENCE_TIME to) {
    if (streams_ == nullptr) {
        return LOG_FAILURE(E_POINTER);
    }
    // A run without samples still gives a well-formed file.
    RETURN_IF_FAILED(BeginFile());
    // Closed first, because the index is written behind the media data even if the setting then
    // calls for it in front.
    RETURN_IF_FAILED(mdat_.FinishBox64(&sink_));
    RETURN_IF_FAILED(streams_->NormaliseStartTimes());

    moov_.Clear();
    RETURN_IF_FAILED(moov_.Init());
    RETURN_IF_FAILED(compatible_.AddIods(&moov_));
    ZOLT_BOX::BOX_MVHD* const mvhd = moov_.mvhd;
    mvhd->next_track_ID = 1;
    mvhd->duration = 0;

    TrackTime movie;
    std::optional<TrackTime> video;
    for (const auto& stream : *streams_) {
        // A stream that wrote nothing gets no track.
        if (stream->written.empty()) {
            continue;
        }
        ZOLT_BOX::BOX_TRAK* const trak = moov_.AddTrak();
        RETURN_IF_FAILED(trak->Init());
        RETURN_IF_FAILED(stream->BuildTrack(trak));
        RETURN_IF_FAILED(stream->WriteLanguage(trak));
        const TrackTime media{trak->mdia->mdhd->duration, trak->mdia->mdhd->timescale};
        // The longest track wins. Equality counts, so that even a track of zero length replaces
        // the initial timescale of 0.
        if (media.Seconds() >= movie.Seconds()) {
            movie = media;
        }
        if (stream->media_kind == MediaKind::Video) {
            video = media;
        }
    }
    // Players take the movie's length and clock from the video track when there is one.
    if (video.has_value()) {
        movie = *video;
    }
    mvhd->duration = movie.duration;
    mvhd->timescale = movie.timescale != 0 ? movie.timescale : kMovieTimescaleWithoutTracks;

    if (from != kNoTime && to != kNoTime) {
        // Converted to double before dividing, to keep fractions of a second: a span of 2.5
        // seconds at timescale 90000 becomes 225000 units.
        const double span_seconds = static_cast<double>(to - from) / kUnitsPerSecond;
        mvhd->duration = static_cast<int64_t>(span_seconds * mvhd->timescale);
        for (ZOLT_BOX::BOX_TRAK* trak : moov_.traks) {
            trak->mdia->mdhd->duration =
                static_cast<int64_t>(span_seconds * trak->mdia->mdhd->timescale);
        }
    }
    for (ZOLT_BOX::BOX_TRAK* trak : moov_.traks) {
        // Track headers count in the movie's timescale, unlike media headers, so the movie's
        // duration is copied unconverted.
        trak->tkhd->duration = mvhd->duration;
    }
    mvhd->next_track_ID = streams_->next_track_id();
    RETURN_IF_FAILED(WriteMoov());
    return S_OK;
}

// The profile and the user data come first because they may change the movie box, whose size must
// be final before it is measured or written.
HRESULT MP4MuxerWriter::WriteMoov() {
    RETURN_IF_FAILED(compatible_.WritePspProfile(&sink_, &moov_));
    RETURN_IF_FAILED(compatible_.AddUserData(&moov_));
    if (!settings_.index_at_beginning) {
        RETURN_IF_FAILED(moov_.Write(&sink_));
        RETURN_IF_FAILED(sink_.Flush());
        return S_OK;
    }

    int64_t index_bytes = 0;
    RETURN_IF_FAILED(MeasureIndexAtBeginning(&index_bytes));
    // The move reads the media data back through the sink, so everything written has to be out of
    // its cache.
    RETURN_IF_FAILED(sink_.Flush());
    const int64_t media_data = mdat_.offset;
    RETURN_IF_FAILED(MoveMediaData(index_bytes));
    RETURN_IF_FAILED(sink_.SetPosition(media_data));
    RETURN_IF_FAILED(moov_.Write(&sink_));
    if (sink_.GetPosition() != media_data + index_bytes) {
        // The chunk offsets would point beside the samples.
        return LOG_FAILURE(E_FAIL);
    }
    RETURN_IF_FAILED(sink_.Flush());
    mdat_.offset = media_data + index_bytes;
    return S_OK;
}

HRESULT MP4MuxerWriter::MeasureIndexAtBeginning(int64_t* index_bytes) {
    const std::vector<ZOLT_BOX::BOX_STCO*> tables = ChunkOffsetTables(moov_);
    // The original offsets are kept so that each round adds the whole shift to them, not to
    // offsets already shifted.
    std::vector<std::vector<uint64_t>> written_at;
    for (const ZOLT_BOX::BOX_STCO* table : tables) {
        written_at.push_back(table->chunk_offsets);
    }
    // Moving the offsets may switch a table to 64-bit entries, which grows the index and so
    // moves the offsets once more. A table never switches back, so this settles at once.
    int64_t shift = 0;
    for (;;) {
        int64_t measured = 0;
        RETURN_IF_FAILED(MeasureBox(&moov_, &measured));
        // Say the index measures 1000 bytes, and adding 1000 pushes a table of 10 entries to 64
        // bits. The next round measures 1040, adds that to the originals, and the round after
        // measures 1040 again and stops.
        if (measured == shift) {
            break;
        }
        shift = measured;
        for (size_t i = 0; i < tables.size(); ++i) {
            std::ranges::transform(written_at[i], tables[i]->chunk_offsets.begin(),
                                   [shift](uint64_t offset) { return offset + shift; });
        }
    }
    *index_bytes = shift;
    return S_OK;
}

// With small numbers: 250 bytes at 50 move by 30 in blocks of 100. Bytes 50 to 150 and 150 to 250
// are read, then the first block is written to 80 to 180; the part of the second that this covers
// is already in memory.
HRESULT MP4MuxerWriter::MoveMediaData(int64_t by) {
    // Each block is read before the write of the block before it lands on its first `by` bytes;
    // with blocks of at least `by` bytes, no block is overwritten before it is read.
    const int64_t block = std::max(by, kMoveBlockBytes);
    Bytes current(static_cast<size_t>(block));
    Bytes next(static_cast<size_t>(block));
    int64_t left = mdat_.size;
    int64_t current_at = mdat_.offset;
    int64_t current_bytes = std::min(left, block);
    RETURN_IF_FAILED(sink_.SetPosition(current_at));
    RETURN_IF_FAILED(sink_.Read(MutableByteView(current).first(current_bytes)));
    left -= current_bytes;
    for (;;) {
        const int64_t next_at = current_at + current_bytes;
        const int64_t next_bytes = std::min(left, block);
        if (next_bytes > 0) {
            RETURN_IF_FAILED(sink_.SetPosition(next_at));
            RETURN_IF_FAILED(sink_.Read(MutableByteView(next).first(next_bytes)));
        }
        RETURN_IF_FAILED(sink_.SetPosition(current_at + by));
        RETURN_IF_FAILED(sink_.Write(ByteView(current).first(current_bytes)));
        RETURN_IF_FAILED(sink_.Flush());
        if (next_bytes == 0) {
            return S_OK;
        }
        // The block read ahead becomes the one to write, and the other buffer is free for the next
        // read.
        std::swap(current, next);
        current_at = next_at;
        current_bytes = next_bytes;
        left -= next_bytes;
    }
}

// Marking the boxes as not placed is what makes BeginFile write them again. The streams, settings,
// crop schedule and fragment buffer stay as they are.
void MP4MuxerWriter::Reset() {
    VQS_SYS::CAutoLock lock(&lock_);
    sink_.ResetPosition();
    mux_time_ = kNoTime;
    ftyp_.offset = kNotPlaced;
    mdat_.offset = kNotPlaced;
    mdat_.size = 0;
    moov_.Clear();
    moov_.offset = kNotPlaced;
    split_offset_ = 0;
    fragmented_.Reset();
    failure_ = S_OK;
}

REFERENCE_TIME MP4MuxerWriter::GetMuxTime() const {
    // Read once into a local, so that the test and the result use the same value even if a pass
    // changes it meanwhile.
    const REFERENCE_TIME time = mux_time_;
    return time == kNoTime ? 0 : time;
}

// S_FALSE is not a failure and passes through. Once E_FAIL is kept, a later S_OK still comes back
// as E_FAIL.
HRESULT MP4MuxerWriter::Keep(HRESULT hr) {
    if (FAILED(hr) && SUCCEEDED(failure_)) {
        failure_ = hr;
    }
    return FAILED(failure_) ? failure_ : hr;
}

}  // namespace ZOLTMUX
