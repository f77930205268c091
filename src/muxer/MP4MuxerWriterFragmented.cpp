// The fragmented layout of MP4MuxerWriter (ISO/IEC 14496-12, 8.8): an initial movie that
// describes the tracks without samples, then one fragment after another, each its media data
// followed by its movie fragment box, and the fragment index behind the last one. The initial
// movie is rewritten in place after every fragment, so that the file plays, with its current
// duration, whenever a host stops writing it, even by a crash.
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "MP4BOX/MP4IOFictive.h"
#include "MP4BOX/MediaBoxes.h"
#include "MP4BOX/MovieBoxes.h"
#include "MP4BOX/SampleEntryBoxes.h"
#include "MP4BOX/SampleTableBoxes.h"
#include "logging/Failure.h"
#include "muxer/MP4MuxerManager.h"
#include "muxer/MP4MuxerStream.h"
#include "muxer/MP4MuxerWriter.h"
#include "muxer/MuxerTime.h"

namespace ZOLTMUX {
namespace {

using ZOLT_BOX::BOX_MDAT;

// Every movie fragment box begins a multiple of this many bytes after the previous one.
constexpr int64_t kFragmentAlignment = 64;
constexpr int64_t kBoxHeaderBytes = 8;
// An audio run covers at most this much of sample starts.
constexpr REFERENCE_TIME kLongestAudioRun = kUnitsPerSecond / 2;
// The initial segment's room: this much per track at least, and twice what the first one takes,
// so that sample entries made later (a new configuration) still fit.
constexpr int64_t kInitialBytesPerTrack = 1024;
constexpr int64_t kInitialGrowth = 2;
// The video streams put a length of this many bytes before each byte range of a sample.
constexpr int64_t kLengthPrefixBytes = 4;
constexpr uint32_t kDefaultSampleDescription = 1;
// A track run finds its samples by a signed 32-bit distance from the track's first sample in the
// fragment (ISO/IEC 14496-12, 8.8.8), so no sample may begin farther than this from the first byte
// of the fragment's data.
constexpr int64_t kLargestDataOffset = 0x7FFFFFFF - 2 * kBoxHeaderBytes;
// Past this much data a fragment takes no further run, so that it ends at a run's start (for
// video, a sync sample) unless one run takes more than the rest of the reach.
constexpr int64_t kFragmentDataForNewRuns = 0x60000000;

// The bytes that a sample takes in the file at most.
int64_t WrittenBytesAtMost(const MP4MuxerStream& stream, const PendingSampleRecord& sample) {
    return int64_t{stream.GetSampleSize(&sample)} +
           kLengthPrefixBytes * static_cast<int64_t>(sample.ranges.size());
}

// The track's entry point in the fragment at `moof_offset`, whose `traf_number`th track fragment
// it has.
HRESULT AddIndexEntry(ZOLT_BOX::BOX_MFRA* mfra, uint32_t track_id, int64_t moof_offset,
                      uint32_t traf_number, const FragmentEntry& entry) {
    for (ZOLT_BOX::BOX_TFRA* tfra : mfra->tfras) {
        if (tfra->track_ID == track_id) {
            tfra->entries.push_back({entry.time, static_cast<uint64_t>(moof_offset), traf_number,
                                     entry.trun_number, entry.sample_number});
            return S_OK;
        }
    }
    return E_FAIL;
}

// The fragment's media data: one box in the buffer, written through the sink when the buffer is
// full, and a box of its own, written straight through the sink, for a sample larger than the
// buffer.
class MediaData {
public:
    MediaData(MP4IOWriteMemory* buffer, MP4BitstreamWriter* sink) : buffer_(buffer), sink_(sink) {}

    HRESULT Open() {
        buffer_->SetBase(sink_->GetPosition());
        return box_.WriteHeader(buffer_);
    }
    // Makes room for `bytes` in the buffer: the box so far goes to the sink and a new one begins.
    // False when the bytes would not fit even an empty buffer.
    HRESULT MakeRoom(int64_t bytes, bool* fits) {
        *fits = bytes + kBoxHeaderBytes <= MP4MuxerWriter::kFragmentBufferBytes;
        if (bytes <= buffer_->GetFreeSize()) {
            return S_OK;
        }
        RETURN_IF_FAILED(Close());
        if (*fits) {
            RETURN_IF_FAILED(Open());
        }
        return S_OK;
    }
    HRESULT Close() {
        RETURN_IF_FAILED(box_.FinishBox64(buffer_));
        return sink_->Write(ByteView(buffer_->GetBuffer(), buffer_->GetDataSize()));
    }
    HRESULT WriteSample(MP4MuxerStream* stream, PendingSampleRecord* sample) {
        const int64_t bytes = WrittenBytesAtMost(*stream, *sample);
        bool fits = true;
        RETURN_IF_FAILED(MakeRoom(bytes, &fits));
        if (!fits) {
            BOX_MDAT large;
            RETURN_IF_FAILED(large.WriteHeader(sink_));
            RETURN_IF_FAILED(sink_->WriteU64(0));
            RETURN_IF_FAILED(WriteAt(sink_, stream, sample));
            RETURN_IF_FAILED(large.FinishBox64(sink_));
            return Open();
        }
        return WriteAt(buffer_, stream, sample);
    }
    MP4IOWriteMemory* buffer() { return buffer_; }

private:
    static HRESULT WriteAt(ZOLTCOMMON::MP4BoxIO* io, MP4MuxerStream* stream,
                           PendingSampleRecord* sample) {
        sample->file_offset = static_cast<uint64_t>(io->GetPosition());
        RETURN_IF_FAILED(stream->WriteSampleData(io, sample));
        return stream->CommitSample(sample);
    }

    MP4IOWriteMemory* buffer_;
    MP4BitstreamWriter* sink_;
    BOX_MDAT box_;
};

}  // namespace

HRESULT MP4MuxerWriter::WriteFragmented(bool flush) {
    if (streams_ == nullptr) {
        return LOG_FAILURE(E_POINTER);
    }
    REFERENCE_TIME limit = kNoTime;
    if (const HRESULT hr = FindTimeLimit(&limit, flush); hr != S_OK) {
        return hr;
    }
    // Without a limit no input that goes on bounds the time: every input has ended, or those that
    // have not are quiet. What is queued then waits for the end of the recording, or for an input
    // to go on, instead of making a fragment of every sample that an ending input still queues.
    if (!flush && limit == kNoTime) {
        return S_OK;
    }
    if (mux_time_ == kNoTime) {
        mux_time_ = limit;
    }
    // A fragment is due once the limit has moved on by the fragment duration.
    const REFERENCE_TIME due =
        static_cast<REFERENCE_TIME>(settings_.fragment_duration) * kUnitsPerSecond;
    if (!flush && limit - mux_time_ < due) {
        return S_OK;
    }
    if (!fragmented_.Started()) {
        RETURN_IF_FAILED(WriteInitSegment());
    }
    // A movie that outgrew its room is found before the fragment that it would follow.
    RETURN_IF_FAILED(CheckInitSegmentRoom());
    // Set before the fragment, whose normalisation of the start times moves it with the tracks.
    mux_time_ = limit;
    // A track's part of a fragment ends where its sample entry changes, so the flushing pass
    // goes on until every queued sample is in; any pass goes on while its samples take more data
    // than one fragment can hold.
    for (;;) {
        bool full = false;
        RETURN_IF_FAILED(WriteFragmentData(limit, flush, &full));
        RETURN_IF_FAILED(WriteFragment());
        const int64_t index_at = sink_.GetPosition();
        RETURN_IF_FAILED(WriteInitSegment());
        RETURN_IF_FAILED(sink_.SetPosition(index_at));
        const bool queued = std::ranges::any_of(
            *streams_, [](const auto& stream) { return !stream->pending.empty(); });
        if (!full && (!flush || !queued)) {
            break;
        }
    }
    return S_OK;
}

HRESULT MP4MuxerWriter::WriteFragmentData(REFERENCE_TIME limit, bool flush, bool* full) {
    MediaData media(&fragment_buffer_, &sink_);
    const int64_t data_at = sink_.GetPosition();
    const auto data_bytes = [&] { return media.buffer()->GetPosition() - data_at; };
    RETURN_IF_FAILED(media.Open());
    // The sample entry of each track's samples in this fragment, once it has one.
    std::vector<std::optional<uint32_t>> descriptions(streams_->size());
    const auto takes = [&](size_t i, const PendingSampleRecord& sample) {
        return (flush || sample.start <= limit) &&
               descriptions[i].value_or(sample.sample_description_index) ==
                   sample.sample_description_index;
    };
    while (!*full) {
        // The stream whose oldest queued sample starts first; the first in the list on a tie.
        std::optional<size_t> chosen;
        for (size_t i = 0; i < streams_->size(); ++i) {
            const MP4MuxerStream* stream = streams_->at(i);
            if (!stream->pending.empty() && takes(i, stream->pending.front()) &&
                (!chosen ||
                 stream->pending.front().start < streams_->at(*chosen)->pending.front().start)) {
                chosen = i;
            }
        }
        if (!chosen) {
            break;
        }
        if (data_bytes() > kFragmentDataForNewRuns) {
            *full = true;
            break;
        }
        MP4MuxerStream* const stream = streams_->at(*chosen);
        const bool any_sample = stream->CanStartFragmentAtAnySample();
        const REFERENCE_TIME run_start = stream->pending.front().start;
        descriptions[*chosen] = stream->pending.front().sample_description_index;
        for (bool first = true; !stream->pending.empty(); first = false) {
            PendingSampleRecord& sample = stream->pending.front();
            if (!first && (!takes(*chosen, sample) ||
                           (any_sample && sample.start - run_start > kLongestAudioRun) ||
                           (!any_sample && sample.sync))) {
                break;
            }
            if (data_bytes() > kLargestDataOffset) {
                *full = true;
                break;
            }
            // On failure the sample stays queued and unrecorded.
            if (const HRESULT hr = media.WriteSample(stream, &sample); FAILED(hr)) {
                return LOG_FAILURE(hr);
            }
            stream->pending.pop_front();
        }
    }

    // Zero bytes up to the next multiple of the alignment after the previous movie fragment.
    bool fits = true;
    RETURN_IF_FAILED(media.MakeRoom(kFragmentAlignment, &fits));
    const int64_t past = media.buffer()->GetPosition() - fragmented_.anchor;
    if (past % kFragmentAlignment != 0) {
        static constexpr std::array<uint8_t, kFragmentAlignment> kZeros{};
        const int64_t padding = kFragmentAlignment - past % kFragmentAlignment;
        RETURN_IF_FAILED(media.buffer()->Write(ByteView(kZeros).first(padding)));
    }
    if (const HRESULT hr = media.Close(); FAILED(hr)) {
        return LOG_FAILURE(hr);
    }
    fragmented_.anchor = sink_.GetPosition();
    return S_OK;
}

HRESULT MP4MuxerWriter::WriteFragment() {
    if (streams_ == nullptr) {
        return LOG_FAILURE(E_POINTER);
    }
    if (!fragmented_.Started()) {
        // A run that ends before its first fragment still gives a playable file.
        RETURN_IF_FAILED(WriteInitSegment());
    }
    ZOLT_BOX::BOX_MOOF& moof = fragmented_.moof;
    const int64_t moof_at = sink_.GetPosition();
    if (moof.mfhd->sequence_number == 0) {
        REFERENCE_TIME moved = 0;
        RETURN_IF_FAILED(streams_->NormaliseStartTimes(&moved));
        // The passes after this one take their limits from the moved samples: the fragment
        // duration must be measured on the same timeline.
        if (mux_time_ != kNoTime) {
            mux_time_ = mux_time_ + moved;
        }
    }
    ++moof.mfhd->sequence_number;
    if (moof.trafs.size() < streams_->size() || moov_.traks.size() < streams_->size() ||
        fragmented_.tracks.size() < streams_->size()) {
        return LOG_FAILURE(E_FAIL);
    }
    // Only the track fragments with samples are written, and numbered in the movie fragment.
    uint32_t traf_number = 0;
    for (size_t i = 0; i < streams_->size(); ++i) {
        MP4MuxerStream* const stream = streams_->at(i);
        if (stream->written.empty()) {
            continue;
        }
        ++traf_number;
        REFERENCE_TIME& first_start = fragmented_.tracks[i].first_start;
        if (first_start == kNoTime) {
            first_start = stream->GetFirstWrittenTime();
        }
        RETURN_IF_FAILED(stream->BuildFragment(moof.trafs[i], moov_.traks[i]));
        // The index lists sync samples only (ISO/IEC 14496-12, 8.8.10): a track whose part of the
        // fragment holds none, as when a group of pictures goes on from the last one, has no entry.
        if (stream->fragment_entry &&
            FAILED(AddIndexEntry(&fragmented_.mfra, stream->track_id, moof_at, traf_number,
                                 *stream->fragment_entry))) {
            return LOG_FAILURE(E_FAIL);
        }
    }
    // Straight through the sink: neither box is bounded by the fragment buffer.
    const HRESULT written = moof.Write(&sink_);
    moof.ClearTruns();
    RETURN_IF_FAILED(written);
    const int64_t index_at = sink_.GetPosition();
    RETURN_IF_FAILED(fragmented_.mfra.Write(&sink_));
    RETURN_IF_FAILED(sink_.Flush());
    // The next fragment's media data overwrites the index, which follows the next fragment.
    RETURN_IF_FAILED(sink_.SetPosition(index_at));
    return S_OK;
}

HRESULT MP4MuxerWriter::BuildInitSegment(int64_t* bytes) {
    if (!fragmented_.Started()) {
        compatible_.Init(streams_, settings_.compatibility_mode);
        RETURN_IF_FAILED(compatible_.ApplyBrands(&ftyp_));
        fragmented_.moof.Clear();
        RETURN_IF_FAILED(fragmented_.moof.Init());
        fragmented_.mfra.Clear();
        for (const auto& stream : *streams_) {
            ZOLT_BOX::BOX_TRAF* const traf = fragmented_.moof.AddTraf();
            RETURN_IF_FAILED(traf->Init());
            traf->tfhd->track_ID = stream->track_id;
            fragmented_.mfra.AddTfra()->track_ID = stream->track_id;
        }
    }

    // Built anew each time, so that sample entries made since the last time join it.
    moov_.Clear();
    fragmented_.unlisted.clear();
    RETURN_IF_FAILED(moov_.Init());
    ZOLT_BOX::BOX_MVHD* const mvhd = moov_.mvhd;
    mvhd->timescale = kMovieTimescaleWithoutTracks;
    moov_.mvex = moov_.AddChild<ZOLT_BOX::BOX_MVEX>();
    for (size_t i = 0; i < streams_->size(); ++i) {
        MP4MuxerStream* const stream = streams_->at(i);
        ZOLT_BOX::BOX_TRAK* const trak = moov_.AddTrak();
        RETURN_IF_FAILED(trak->Init());
        if (const HRESULT hr = stream->BuildSampleDescription(trak); FAILED(hr)) {
            return LOG_FAILURE(hr);
        }
        RETURN_IF_FAILED(stream->WriteLanguage(trak));
        ZOLT_BOX::BOX_MDHD* const mdhd = trak->mdia->mdhd;
        if (fragmented_.tracks.size() <= i) {
            fragmented_.tracks.emplace_back();
        }
        // A track without a sample entry yet (a video stream whose parameter sets have not come)
        // stays out of this movie, as a plain file leaves out a track without samples: readers
        // refuse a whole file for one empty sample description. It joins a later one.
        if (trak->mdia->minf->stbl->stsd->children.empty()) {
            const auto owned = std::ranges::find_if(
                moov_.children, [trak](const auto& child) { return child.get() == trak; });
            fragmented_.unlisted.push_back(std::move(*owned));
            moov_.children.erase(owned);
            continue;
        }
        // A long track would get a coarser timescale for the 32-bit fields of a plain file; the
        // fragments here count in the first one, and the header's version grows instead. The
        // first is that of the first movie that lists the track: before its sample entry, a
        // stream whose frames tell its rate (AC-3) has none.
        FragmentedFile::Track& track = fragmented_.tracks[i];
        if (track.timescale == 0) {
            track.timescale = mdhd->timescale;
        }
        mdhd->timescale = track.timescale;
        mdhd->duration = track.first_start == kNoTime
                             ? 0
                             : ToTimescale(stream->next_sample_time, track.timescale) -
                                   ToTimescale(track.first_start, track.timescale);
        mvhd->timescale = mdhd->timescale;
        // The track's samples are composed later than they start by its delay, which the edit
        // takes off; its duration is the movie's, set below.
        if (stream->composition_delay > 0) {
            trak->edts = trak->AddChild<ZOLT_BOX::BOX_EDTS>();
            RETURN_IF_FAILED(trak->edts->Init());
            trak->edts->elst->entries = {{0, stream->composition_delay}};
        }
        ZOLT_BOX::BOX_TREX* const trex = moov_.mvex->AddTrex();
        trex->track_ID = stream->track_id;
        trex->default_sample_description_index = kDefaultSampleDescription;
    }
    // Players take the movie's length from its video when there is some, as in a plain file.
    const bool has_video = std::ranges::any_of(
        *streams_, [](const auto& stream) { return stream->media_kind == MediaKind::Video; });
    REFERENCE_TIME end = 0;
    for (const auto& stream : *streams_) {
        if (!has_video || stream->media_kind == MediaKind::Video) {
            end = std::max(end, stream->next_sample_time);
        }
    }
    mvhd->duration = ToTimescale(end, mvhd->timescale);
    for (ZOLT_BOX::BOX_TRAK* trak : moov_.traks) {
        trak->tkhd->duration = mvhd->duration;
        if (trak->edts != nullptr) {
            trak->edts->elst->entries.front().segment_duration =
                static_cast<uint64_t>(mvhd->duration);
        }
    }
    mvhd->next_track_ID = streams_->next_track_id();
    moov_.free = moov_.AddChild<ZOLT_BOX::BOX_FREE>();

    MP4IOFictive measure;
    RETURN_IF_FAILED(ftyp_.Write(&measure));
    RETURN_IF_FAILED(moov_.Write(&measure));
    *bytes = measure.max_position;
    return S_OK;
}

HRESULT MP4MuxerWriter::CheckInitSegmentRoom() {
    if (!fragmented_.Started()) {
        return S_OK;
    }
    int64_t bytes = 0;
    RETURN_IF_FAILED(BuildInitSegment(&bytes));
    if (bytes > fragmented_.initial_bytes) {
        // It would overwrite the first fragment; the file keeps what it has.
        return LOG_FAILURE(E_FAIL);
    }
    return S_OK;
}

HRESULT MP4MuxerWriter::WriteInitSegment() {
    const bool first = !fragmented_.Started();
    int64_t bytes = 0;
    RETURN_IF_FAILED(BuildInitSegment(&bytes));
    if (first) {
        fragmented_.initial_bytes = std::max(
            kInitialBytesPerTrack * static_cast<int64_t>(streams_->size()), kInitialGrowth * bytes);
    }
    if (bytes > fragmented_.initial_bytes) {
        return LOG_FAILURE(E_FAIL);
    }
    moov_.free->count = static_cast<int32_t>(fragmented_.initial_bytes - bytes);

    RETURN_IF_FAILED(sink_.SetPosition(0));
    RETURN_IF_FAILED(ftyp_.Write(&sink_));
    RETURN_IF_FAILED(moov_.Write(&sink_));
    if (sink_.GetPosition() != fragmented_.initial_bytes) {
        return LOG_FAILURE(E_FAIL);
    }
    RETURN_IF_FAILED(sink_.Flush());
    if (first) {
        fragmented_.anchor = sink_.GetPosition();
    }
    return S_OK;
}

}  // namespace ZOLTMUX
