#include "muxer/MP4MuxerStream.h"

#include <algorithm>
#include <limits>

#include "MP4BOX/FragmentBoxes.h"
#include "MP4BOX/MediaBoxes.h"
#include "MP4BOX/MovieBoxes.h"
#include "MP4BOX/SampleTableBoxes.h"
#include "logging/Failure.h"
#include "muxer/MP4MuxerManager.h"
#include "muxer/MuxerTime.h"
#include "muxer/TimeToSampleRuns.h"

namespace ZOLTMUX {
namespace {

// Sample flags of a track run (ISO/IEC 14496-12, 8.8.3.1).
constexpr uint32_t kSampleIsNonSync = 0x10000;

// The sample entry that the trex of every track names.
constexpr uint32_t kDefaultSampleDescription = 1;
constexpr uint8_t kSignedOffsetsVersion = 1;
// Twice the farthest time that the manager takes: no track lasts as long, and hostile sample
// lengths stop the decode clock here rather than overflow it or its conversion to ticks.
constexpr int64_t kLatestDecodeTime = int64_t{1} << 53;
// What a track run's 32 bits hold of a duration.
constexpr int64_t kLongestDuration = 0xFFFFFFFF;

uint32_t SampleFlags(bool sync) {
    return sync ? 0 : kSampleIsNonSync;
}

void ShiftTime(REFERENCE_TIME* t, REFERENCE_TIME delta) {
    if (*t != kNoTime) {
        *t += delta;
    }
}

}  // namespace

MP4MuxerStream::MP4MuxerStream(std::string_view name, MP4MuxerStreamList* owner, CodecId codec_id,
                               MediaKind media_kind)
    : codec_id(codec_id),
      media_kind(media_kind),
      owner_(owner),
      name_(name),
      clock_(&platform::SystemClock()) {}

MP4MuxerStream::~MP4MuxerStream() = default;

HRESULT MP4MuxerStream::SetMediaType(const AM_MEDIA_TYPE*) {
    Reset();
    return S_OK;
}

void MP4MuxerStream::Reset() {
    parse_position = kNoPosition;
    next_sample_time = 0;
    fragment_decode_time = 0;
    fragment_decode_ticks = 0;
    composition_delay = kNoDelay;
    time_offset = kNoTime;
    buffer.Reset();
    pending.clear();
    written.clear();
    last_queue_time_ = kNoQueueTime;
    timeline_moved_ = 0;
    end_of_stream = false;
}

HRESULT MP4MuxerStream::Receive(const uint8_t*, uint32_t, REFERENCE_TIME, REFERENCE_TIME,
                                REFERENCE_TIME) {
    return E_NOTIMPL;
}

HRESULT MP4MuxerStream::WriteSampleData(ZOLTCOMMON::MP4BoxIO* io, PendingSampleRecord* sample) {
    sample->size = 0;
    for (const NalRangeRecord& range : sample->ranges) {
        RETURN_IF_FAILED(io->Write(ByteView(GetDataAt(range.position), range.size)));
        sample->size += range.size;
    }
    return S_OK;
}

HRESULT MP4MuxerStream::EndOfStream() {
    end_of_stream = true;
    return S_OK;
}

HRESULT MP4MuxerStream::BuildTrack(ZOLT_BOX::BOX_TRAK* trak) {
    trak->tkhd->volume = 0;
    return S_OK;
}

HRESULT MP4MuxerStream::BuildSampleDescription(ZOLT_BOX::BOX_TRAK*) {
    return S_OK;
}

HRESULT MP4MuxerStream::BuildFragment(ZOLT_BOX::BOX_TRAF* traf, ZOLT_BOX::BOX_TRAK* trak) {
    if (written.empty()) {
        return S_OK;
    }
    const uint32_t timescale = trak->mdia->mdhd->timescale;

    // A reordered sample is decoded before it is presented. Its composition time is its start
    // delayed by as much as the track's first fragment reorders, which the initial movie's edit
    // list takes off again: the offsets then stay positive, as FFmpeg presents a track with
    // negative ones later by the largest of them.
    const bool first_fragment = composition_delay == kNoDelay;
    std::vector<int64_t> starts(written.size());
    for (size_t i = 0; i < written.size(); ++i) {
        starts[i] = ToTimescale(written[i].start, timescale);
    }
    // The latest decode tick of each sample from which every sample from it on can still be
    // decoded no later than it is composed, one tick after another.
    constexpr int64_t kAnyTime = std::numeric_limits<int64_t>::max();
    std::vector<int64_t> latest(written.size() + 1, kAnyTime);
    for (size_t i = written.size(); !first_fragment && i-- > 0;) {
        const int64_t before_next = latest[i + 1] == kAnyTime ? kAnyTime : latest[i + 1] - 1;
        latest[i] = std::min(starts[i] + composition_delay, before_next);
    }

    // Decode times go on from the track's earlier fragments by each sample's length, so that they
    // rise through the whole track; only a sample that would be decoded after a later one is
    // composed is cut short (input times that run faster than the samples' lengths, reordering
    // deeper than the first fragment's), and the clock goes on from there. It is kept in 100 ns
    // and converted as a running total, so that no rounding error adds up, and as the ticks
    // written so far, since a sample of no length still takes one tick.
    std::vector<int64_t> decode_ticks(written.size());
    std::vector<SampleTiming> timing(written.size());
    int64_t decode = fragment_decode_time;
    int64_t ticks = fragment_decode_ticks;
    for (size_t i = 0; i < written.size(); ++i) {
        const WrittenSampleRecord& record = written[i];
        decode =
            std::min(decode + std::max<int64_t>(record.end - record.start, 0), kLatestDecodeTime);
        int64_t end_ticks = ToTimescale(decode, timescale);
        if (end_ticks > latest[i + 1]) {
            end_ticks = std::max(latest[i + 1], ticks + 1);
            decode = FromTimescale(end_ticks, timescale);
        }
        end_ticks = std::clamp(end_ticks, ticks + 1, ticks + kLongestDuration);
        decode_ticks[i] = ticks;
        timing[i].duration = end_ticks - ticks;
        ticks = end_ticks;
    }
    fragment_decode_time = decode;
    fragment_decode_ticks = ticks;
    if (first_fragment) {
        composition_delay = 0;
        for (size_t i = 0; i < written.size(); ++i) {
            composition_delay = std::max(composition_delay, decode_ticks[i] - starts[i]);
        }
    }
    for (size_t i = 0; i < written.size(); ++i) {
        timing[i].composition_offset = starts[i] + composition_delay - decode_ticks[i];
    }

    ZOLT_BOX::BOX_TFHD* const tfhd = traf->tfhd;
    tfhd->base_data_offset = ZOLT_BOX::BOX_TFHD::kNoBaseDataOffset;
    // One sample entry per track fragment: the writer ends a track's part of a fragment where its
    // sample entry changes. The index is written where it is not the track's default.
    const uint32_t description = written.front().sample_description_index;
    tfhd->sample_description_index = description != kDefaultSampleDescription ? description : 0;
    tfhd->default_sample_duration = 0;
    tfhd->default_sample_size = 0;
    tfhd->default_sample_flags = 0;
    traf->ClearTruns();

    fragment_entry.reset();
    // A run is contiguous in the file and ends before a sync sample that follows a non-sync one,
    // so that every run that a reader may start at opens with its sync sample.
    size_t first = 0;
    while (first < written.size()) {
        size_t last = first + 1;
        bool saw_non_sync = !written[first].sync;
        while (last < written.size()) {
            const WrittenSampleRecord& previous = written[last - 1];
            const WrittenSampleRecord& record = written[last];
            if (record.file_offset != previous.file_offset + previous.size ||
                (record.sync && saw_non_sync)) {
                break;
            }
            saw_non_sync = saw_non_sync || !record.sync;
            ++last;
        }
        const HRESULT hr =
            BuildTrun(traf, timescale, std::span(written).subspan(first, last - first),
                      std::span<const SampleTiming>(timing).subspan(first, last - first));
        if (FAILED(hr)) {
            written.erase(written.begin(), written.begin() + static_cast<ptrdiff_t>(first));
            return LOG_FAILURE(hr);
        }
        for (size_t i = first; i < last && !fragment_entry; ++i) {
            if (written[i].sync) {
                fragment_entry =
                    FragmentEntry{static_cast<uint64_t>(ToTimescale(written[i].start, timescale) +
                                                        composition_delay),
                                  static_cast<uint32_t>(traf->truns.size()),
                                  static_cast<uint32_t>(i - first + 1)};
            }
        }
        first = last;
    }
    written.clear();
    return S_OK;
}

HRESULT MP4MuxerStream::BuildTrun(ZOLT_BOX::BOX_TRAF* traf, uint32_t timescale,
                                  std::span<const WrittenSampleRecord> records,
                                  std::span<const SampleTiming> timing) {
    using ZOLT_BOX::BOX_TRUN;
    const SampleTiming& front = timing.front();
    const bool front_sync = records.front().sync;
    bool uniform_durations = true;
    bool uniform_offsets = true;
    bool uniform_sync = true;
    for (size_t i = 0; i < records.size(); ++i) {
        uniform_durations = uniform_durations && timing[i].duration == front.duration;
        uniform_offsets =
            uniform_offsets && timing[i].composition_offset == front.composition_offset;
        uniform_sync = uniform_sync && records[i].sync == front_sync;
    }

    // The first run of the track fragment sets the header's defaults; every later run carries
    // per-sample values wherever its own differ from them, since every run reads those defaults.
    ZOLT_BOX::BOX_TFHD* const tfhd = traf->tfhd;
    if (traf->truns.empty()) {
        if (uniform_durations) {
            tfhd->default_sample_duration = static_cast<uint32_t>(front.duration);
        }
        if (uniform_sync) {
            tfhd->default_sample_flags = SampleFlags(front_sync);
        }
    }
    // An absent default reads as the track's default of 0 (the trex of the initial movie).
    const bool default_durations =
        uniform_durations && front.duration == tfhd->default_sample_duration;
    const bool default_flags =
        uniform_sync && SampleFlags(front_sync) == tfhd->default_sample_flags;
    bool negative_offset = false;
    for (const SampleTiming& sample : timing) {
        negative_offset = negative_offset || sample.composition_offset < 0;
    }

    BOX_TRUN* const trun = traf->AddTrun();
    trun->flags = BOX_TRUN::kDataOffsetPresent | BOX_TRUN::kSampleSizePresent;
    if (!default_durations) {
        trun->flags |= BOX_TRUN::kSampleDurationPresent;
    }
    if (!default_flags) {
        trun->flags |= BOX_TRUN::kSampleFlagsPresent;
    }
    if (!uniform_offsets || front.composition_offset != 0) {
        trun->flags |= BOX_TRUN::kSampleCompositionTimeOffsetPresent;
    }
    // A sample that the decode clock could not be kept behind is composed before it is decoded;
    // version 1 carries such offsets signed (ISO/IEC 14496-12, 8.8.8.2).
    trun->version = negative_offset ? kSignedOffsetsVersion : 0;
    trun->first_sample_flags = 0;

    bool data_offset_set = false;
    for (size_t i = 0; i < records.size(); ++i) {
        const WrittenSampleRecord& record = records[i];
        if (tfhd->base_data_offset == ZOLT_BOX::BOX_TFHD::kNoBaseDataOffset) {
            tfhd->base_data_offset = static_cast<int64_t>(record.file_offset);
            fragment_first_time = static_cast<uint64_t>(ToTimescale(record.start, timescale));
            fragment_first_start = record.start;
            fragment_first_offset = record.file_offset;
        }
        if (!data_offset_set) {
            trun->data_offset = static_cast<int32_t>(static_cast<uint32_t>(
                record.file_offset - static_cast<uint64_t>(tfhd->base_data_offset)));
            data_offset_set = true;
        }
        BOX_TRUN::Entry entry;
        entry.sample_size = record.size;
        if (trun->flags & BOX_TRUN::kSampleDurationPresent) {
            entry.sample_duration = static_cast<uint32_t>(timing[i].duration);
        }
        if (trun->flags & BOX_TRUN::kSampleFlagsPresent) {
            entry.sample_flags = SampleFlags(record.sync);
        }
        if (trun->flags & BOX_TRUN::kSampleCompositionTimeOffsetPresent) {
            entry.sample_composition_time_offset =
                static_cast<uint32_t>(timing[i].composition_offset);
        }
        trun->entries.push_back(entry);
    }
    return S_OK;
}

bool MP4MuxerStream::CanStartFragmentAtAnySample() const {
    return true;
}

HRESULT MP4MuxerStream::AdjustTime(const uint8_t*, uint32_t, REFERENCE_TIME* start,
                                   REFERENCE_TIME* stop, REFERENCE_TIME) {
    if (*start == kNoTime || time_offset == kNoTime) {
        return S_OK;
    }
    *start += time_offset;
    ShiftTime(stop, time_offset);
    return S_OK;
}

HRESULT MP4MuxerStream::QueueSample(const PendingSampleRecord& sample) {
    pending.push_back(sample);
    // Set before the notify target looks: a stream that is queuing is active.
    last_queue_time_ = clock_->Milliseconds();
    if (notify_ != nullptr) {
        return notify_->OnSampleQueued();
    }
    return S_OK;
}

void MP4MuxerStream::ShiftTimes(REFERENCE_TIME delta) {
    for (WrittenSampleRecord& record : written) {
        record.start += delta;
        record.end += delta;
    }
    for (PendingSampleRecord& sample : pending) {
        ShiftTime(&sample.start, delta);
        ShiftTime(&sample.end, delta);
    }
    buffer.ShiftTimes(delta);
    // Before its first sample the next sample time is where an untimed stream starts: input time
    // 0, which moves with the timeline. A timed first sample sets it.
    next_sample_time += delta;
    time_offset = (time_offset == kNoTime ? 0 : time_offset) + delta;
    timeline_moved_ += delta;
}

HRESULT MP4MuxerStream::CommitSample(const PendingSampleRecord* sample) {
    WrittenSampleRecord record;
    record.file_offset = sample->file_offset;
    record.size = sample->size;
    record.start = sample->start;
    record.end = sample->end;
    record.sync = sample->sync;
    record.sample_description_index = sample->sample_description_index;
    written.push_back(record);
    // Bytes between ranges (headers that the file does not keep) are released with the sample.
    for (const NalRangeRecord& range : sample->ranges) {
        buffer.Advance(range.position + range.size);
    }
    return S_OK;
}

HRESULT MP4MuxerStream::WriteFrontSample(ZOLTCOMMON::MP4BoxIO* io) {
    if (pending.empty()) {
        return S_FALSE;
    }
    PendingSampleRecord& sample = pending.front();
    sample.file_offset = static_cast<uint64_t>(io->GetPosition());
    RETURN_IF_FAILED(WriteSampleData(io, &sample));
    RETURN_IF_FAILED(CommitSample(&sample));
    pending.pop_front();
    return S_OK;
}

uint32_t MP4MuxerStream::GetSampleSize(const PendingSampleRecord* sample) const {
    uint32_t size = 0;
    for (const NalRangeRecord& range : sample->ranges) {
        size += range.size;
    }
    return size;
}

const uint8_t* MP4MuxerStream::GetDataAt(int64_t position) const {
    return buffer.PtrAt(position);
}

bool MP4MuxerStream::IsActive() const {
    if (last_queue_time_ == kNoQueueTime) {
        return false;
    }
    // The clock wraps; the unsigned difference of two readings stays right across the wrap.
    const uint32_t elapsed = clock_->Milliseconds() - static_cast<uint32_t>(last_queue_time_);
    return elapsed < kActiveMilliseconds;
}

HRESULT MP4MuxerStream::WriteLanguage(ZOLT_BOX::BOX_TRAK* trak) const {
    const auto [c0, c1, c2] = language_;
    if (c0 == 0 || c1 == 0 || c2 == 0) {
        return S_OK;
    }
    // ISO 639-2/T letters, five bits each, less 0x60 (ISO/IEC 14496-12, 8.4.2.3).
    trak->mdia->mdhd->language =
        static_cast<uint16_t>((c0 - 0x60) << 10 | (c1 - 0x60) << 5 | (c2 - 0x60));
    return S_OK;
}

void MP4MuxerStream::BuildTimeToSampleFromEnds(ZOLT_BOX::BOX_TRAK* trak) const {
    TickClock clock(trak->mdia->mdhd->timescale, 0, Rounding::kNearest);
    TimeToSampleRuns runs;
    for (const WrittenSampleRecord& record : written) {
        runs.Add(1, clock.AdvanceTo(record.end));
    }
    trak->mdia->minf->stbl->stts->entries = runs.Finish();
}

void MP4MuxerStream::BuildSampleSizes(ZOLT_BOX::BOX_TRAK* trak) const {
    ZOLT_BOX::BOX_STSZ* const stsz = trak->mdia->minf->stbl->stsz;
    stsz->sample_size = 0;
    stsz->sizes.clear();
    stsz->sizes.reserve(written.size());
    for (const WrittenSampleRecord& record : written) {
        stsz->sizes.push_back(uint32_t{record.size});
    }
}

HRESULT MP4MuxerStream::BuildChunkTable(ZOLT_BOX::BOX_TRAK* trak, const WrittenSamples& records,
                                        const WriterSettings& settings) {
    struct Chunk {
        uint32_t first_sample;
        uint32_t sample_description_index;
    };
    ZOLT_BOX::BOX_STBL* const stbl = trak->mdia->minf->stbl;
    const int32_t limit = settings.chunk_max_frames;
    std::vector<Chunk> chunks;
    int64_t in_chunk = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const WrittenSampleRecord& record = records[i];
        bool starts_chunk = i == 0;
        if (!starts_chunk) {
            const WrittenSampleRecord& previous = records[i - 1];
            const int64_t contiguous_offset =
                static_cast<int64_t>(previous.file_offset) + static_cast<int32_t>(previous.size);
            starts_chunk =
                static_cast<int64_t>(record.file_offset) != contiguous_offset ||
                record.sample_description_index != chunks.back().sample_description_index ||
                (limit != WriterSettings::kNoChunkLimit && in_chunk >= limit);
        }
        if (starts_chunk) {
            stbl->stco->chunk_offsets.push_back(record.file_offset);
            chunks.push_back({static_cast<uint32_t>(i + 1), record.sample_description_index});
            in_chunk = 0;
        }
        ++in_chunk;
    }
    const uint32_t end_sample = static_cast<uint32_t>(records.size() + 1);
    // Runs of chunks of the same length and description collapse into one entry.
    for (size_t k = 0; k < chunks.size(); ++k) {
        const uint32_t next_first = k + 1 < chunks.size() ? chunks[k + 1].first_sample : end_sample;
        const ZOLT_BOX::BOX_STSC::Entry entry{static_cast<uint32_t>(k + 1),
                                              next_first - chunks[k].first_sample,
                                              chunks[k].sample_description_index};
        auto& entries = stbl->stsc->entries;
        if (entries.empty() || entries.back().samples_per_chunk != entry.samples_per_chunk ||
            entries.back().sample_description_index != entry.sample_description_index) {
            entries.push_back(entry);
        }
    }
    return S_OK;
}

REFERENCE_TIME MP4MuxerStream::GetFirstPendingTime() const {
    return pending.empty() ? kNoTime : pending.front().start;
}

REFERENCE_TIME MP4MuxerStream::GetFirstWrittenTime() const {
    REFERENCE_TIME first = kNoTime;
    for (const WrittenSampleRecord& record : written) {
        first = std::min(first, record.start);
    }
    return first;
}

const WriterSettings& MP4MuxerStream::Settings() const {
    static const WriterSettings kDefaults;
    return owner_ != nullptr ? owner_->Settings() : kDefaults;
}

}  // namespace ZOLTMUX
