#include "muxer/video/MP4MuxerStreamVideo.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numeric>

#include "MP4BOX/MediaBoxes.h"
#include "MP4BOX/MovieBoxes.h"
#include "MP4BOX/SampleTableBoxes.h"
#include "logging/Failure.h"
#include "muxer/MuxerTime.h"
#include "muxer/TimeToSampleRuns.h"
#include "streamparser/h264/H264Parser.h"

namespace ZOLTMUX {

namespace {

// The media header's duration is written in 32 bits by version 0.
constexpr int64_t kMaxDuration32 = 0x7FFFFFFF;
// The longest delta of a time-to-sample entry: FFmpeg takes one within 2^19 of 2^32 for a
// negative correction.
constexpr int64_t kLargestDelta = (int64_t{1} << 32) - (int64_t{1} << 20);
// FFmpeg ignores a composition table that has an offset beyond 2^28 ticks either way.
constexpr int64_t kLargestOffset = int64_t{1} << 28;

// The decode times of records in decode order, from 0, given their presentation order. With d the
// reordering of the track, the most places by which a sample is decoded after one that is shown
// later than it, and s the span of its first d pictures, the k-th sample is decoded as the
// (k - d)-th in presentation order is shown, plus s; the first d samples take the first d
// presentation times. No sample is then decoded more than s after it is shown, and a long gap
// between two pictures, left by pictures that the end cut off or by a pause of the source, delays
// no sample that is decoded after the picture before the gap. A sample also waits, while the
// times keep rising, until s before the earliest of the samples from it on is shown: one decoded
// before a gap but shown after it is then decoded with those after the gap, and its composition
// offset does not span the gap.
std::vector<int64_t> DecodeTimes(const WrittenSamples& records, const std::vector<size_t>& order) {
    const size_t count = records.size();
    std::vector<int64_t> shown(count);
    size_t reordering = 0;
    for (size_t rank = 0; rank < count; ++rank) {
        shown[rank] = records[order[rank]].start;
        reordering = std::max(reordering, order[rank] > rank ? order[rank] - rank : 0);
    }
    std::vector<int64_t> decode(count);
    if (count == 0) {
        return decode;
    }
    const int64_t span = shown[reordering] - shown[0];
    for (size_t k = 0; k < count; ++k) {
        decode[k] = k < reordering ? shown[k] - shown[0] : shown[k - reordering] - shown[0] + span;
    }
    int64_t earliest = std::numeric_limits<int64_t>::max();
    for (size_t k = count; k-- > 0;) {
        earliest = std::min(earliest, records[k].start - shown[0]);
        const int64_t latest =
            k + 1 < count ? std::min(earliest - span, decode[k + 1] - 1) : earliest - span;
        decode[k] = std::max(decode[k], latest);
    }
    return decode;
}

// A track's time-to-sample and composition offset entries in one timescale.
struct TimingTables {
    std::vector<ZOLT_BOX::BOX_STTS::Entry> durations;
    std::vector<ZOLT_BOX::BOX_CTTS::Entry> offsets;
    // No offset is too long for a reader; a longer one is cut to the longest.
    bool offsets_fit = true;
};

TimingTables BuildTimingTables(const WrittenSamples& samples, uint32_t timescale) {
    // Converted in a copy, so that the track can be built again from the same records.
    WrittenSamples records = samples;
    for (WrittenSampleRecord& record : records) {
        record.start = ToTimescale(record.start, timescale);
        record.end = ToTimescale(record.end, timescale);
    }

    // Presentation order; equal starts keep decode order.
    std::vector<size_t> order(records.size());
    std::iota(order.begin(), order.end(), 0);
    std::ranges::stable_sort(order, {}, [&](size_t i) { return records[i].start; });
    std::vector<int64_t> decode = DecodeTimes(records, order);
    if (!records.empty()) {
        // The sample decoded last lasts until the picture shown last ends, so that the durations
        // add up to the track's length.
        const WrittenSampleRecord& last = records[order.back()];
        decode.push_back(std::max(last.end, last.start) - records[order.front()].start);
    }

    // What a gap leaves over beyond the longest delta (a pause of 55 days at 900 ticks a second)
    // waits for the samples after it, and the offsets count from the decode times as written, so
    // that every sample keeps its time while they can hold the lag.
    TimeToSampleRuns durations;
    SampleRuns<ZOLT_BOX::BOX_CTTS::Entry> offsets;
    bool offsets_fit = true;
    int64_t written_time = 0;
    for (size_t k = 0; k < records.size(); ++k) {
        const int64_t delta = std::clamp<int64_t>(decode[k + 1] - written_time, 0, kLargestDelta);
        durations.Add(1, delta);
        const int64_t offset = records[k].start - written_time;
        offsets_fit = offsets_fit && std::abs(offset) <= kLargestOffset;
        // A sample presented before its decode time has a negative offset, stored as its two's
        // complement (ISO/IEC 14496-12, 8.6.1.3).
        offsets.Add(
            1, static_cast<uint32_t>(std::clamp<int64_t>(offset, -kLargestOffset, kLargestOffset)));
        written_time += delta;
    }
    return {durations.Finish(), offsets.Finish(), offsets_fit};
}

}  // namespace

MP4MuxerStreamVideo::MP4MuxerStreamVideo(std::string_view name, MP4MuxerStreamList* owner,
                                         CodecId codec_id)
    : MP4MuxerStream(name, owner, codec_id, MediaKind::Video) {}

MP4MuxerStreamVideo::~MP4MuxerStreamVideo() = default;

void MP4MuxerStreamVideo::Reset() {
    ReleaseAccessUnits();
    MP4MuxerStream::Reset();
    ForgetCollectorState();
    held_pictures_ = 0;
    scan_position_ = kNoPosition;
    unit_open_ = false;
}

void MP4MuxerStreamVideo::ReleaseAccessUnits() {
    units_.clear();
    cache_.Clear();
}

void MP4MuxerStreamVideo::ShiftTimes(REFERENCE_TIME delta) {
    MP4MuxerStream::ShiftTimes(delta);
    for (const auto& unit : units_) {
        if (unit->time != kNoTime) {
            unit->time += delta;
        }
    }
}

HRESULT MP4MuxerStreamVideo::EndOfStream() {
    RETURN_IF_FAILED(Receive(nullptr, 0, kNoTime, kNoTime, 0));
    RETURN_IF_FAILED(MP4MuxerStream::EndOfStream());
    RETURN_IF_FAILED(FlushPicture(false, true, kNoTime));
    return S_OK;
}

std::unique_ptr<VQS::BaseParserSimple> MP4MuxerStreamVideo::CreateScanner(size_t minimum) const {
    return std::make_unique<VQS_H264::H264Parser>(minimum);
}

HRESULT MP4MuxerStreamVideo::Receive(const uint8_t* data, uint32_t length, REFERENCE_TIME start,
                                     REFERENCE_TIME stop, REFERENCE_TIME media_start) {
    RETURN_IF_FAILED(StoreBuffer(data, length, start, stop, media_start));
    const HRESULT result = SplitAtStartCodes(data == nullptr);
    RETURN_IF_FAILED(result);
    return result;
}

HRESULT MP4MuxerStreamVideo::StoreBuffer(const uint8_t* data, uint32_t length, REFERENCE_TIME start,
                                         REFERENCE_TIME stop, REFERENCE_TIME media_start) {
    RETURN_IF_FAILED(AdjustTime(data, length, &start, &stop, media_start));
    if (data != nullptr) {
        RETURN_IF_FAILED(buffer.Append(data, length, {.start = start, .media_start = media_start}));
    }
    return S_OK;
}

HRESULT MP4MuxerStreamVideo::SplitAtStartCodes(bool flush) {
    const ByteView data = buffer.Data();
    const int64_t first = buffer.read_position();
    const int64_t end = first + static_cast<int64_t>(data.size());
    if (data.empty()) {
        return S_FALSE;
    }
    if (parse_position < first || parse_position > end) {
        // After a reset, or bytes given up: look for a start code from the first byte on.
        parse_position = first;
        unit_open_ = false;
        scan_position_ = first;
    }
    // An open unit's own start code is not searched again; its first three bytes cannot begin
    // another.
    constexpr int64_t kShortStartCode = 3;
    const int64_t from = std::clamp(
        std::max(scan_position_, parse_position + (unit_open_ ? kShortStartCode : 0)), first, end);

    auto& scanner = flush ? flush_scanner_ : scanner_;
    if (scanner == nullptr) {
        scanner = CreateScanner(flush ? VQS::BaseParserSimple::kLeastMinimum : ScanMinimum());
    }
    const uint8_t* const base = data.data() - first;  // base + p is the byte at stream position p
    scanner->SetBuffer({base + from, base + end});
    const auto hand_on = [&](const uint8_t* unit_end) {
        const uint8_t* const unit_start = base + parse_position;
        const ByteView bytes(unit_start, unit_end);
        BufferTimeRecord time;
        buffer.FindTime(parse_position, static_cast<int32_t>(bytes.size()), &time);
        ParseUnit({.position = parse_position,
                   .bytes = bytes,
                   .start_code_length = VQS_H264::StartCodeLength(bytes),
                   .time = time.start});
    };
    // The scanner sees no byte before its buffer, where the zero of a long start code may lie.
    const int64_t look_back_limit = unit_open_ ? parse_position + kShortStartCode : first;
    bool at_search_start = true;
    while (const uint8_t* found = scanner->FindNext()) {
        if (at_search_start && found == base + from && from > look_back_limit &&
            scanner->IsStartCode(found - 1)) {
            --found;
        }
        at_search_start = false;
        if (unit_open_) {
            hand_on(found);
        }
        parse_position = found - base;
        unit_open_ = true;
        buffer.EraseTimesBefore(parse_position);
    }
    scan_position_ = from + static_cast<int64_t>(scanner->GetOffset());
    if (flush && unit_open_) {
        // The last unit runs to the end, less a start code that nothing follows.
        const uint8_t* const unit_start = base + parse_position;
        const uint8_t* unit_end = base + end;
        const auto code_length = static_cast<int64_t>(
            VQS_H264::StartCodeLength({unit_start, static_cast<size_t>(end - parse_position)}));
        if (unit_end - unit_start > code_length + kShortStartCode &&
            VQS_H264::StartCodeLength({unit_end - kShortStartCode, kShortStartCode}) != 0) {
            unit_end -= kShortStartCode;
            if (unit_end[-1] == 0 && unit_end - unit_start > code_length + 1) {
                --unit_end;
            }
        }
        if (unit_end - unit_start > code_length) {
            hand_on(unit_end);
        }
        parse_position = end;
        scan_position_ = end;
        unit_open_ = false;
        buffer.EraseTimesBefore(parse_position);
    }
    return S_OK;
}

HRESULT MP4MuxerStreamVideo::SplitLengthPrefixed(uint32_t length_size) {
    const ByteView data = buffer.Data();
    const int64_t first = buffer.read_position();
    if (data.empty()) {
        return S_FALSE;
    }
    int64_t offset = parse_position - first;
    if (parse_position == kNoPosition || offset < 0 || offset > static_cast<int64_t>(data.size())) {
        offset = 0;
    }
    size_t at = static_cast<size_t>(offset);
    while (at < data.size()) {
        const size_t rest = data.size() - at;
        const uint64_t length =
            rest >= length_size ? FromBigEndian(data.subspan(at, length_size)) : 0;
        if (rest < length_size || length > rest - length_size) {
            // The length does not fit what is buffered: give the bytes up, so that a broken
            // length cannot shift every later unit.
            parse_position = first + static_cast<int64_t>(data.size());
            return S_OK;
        }
        const int64_t position = first + static_cast<int64_t>(at);
        BufferTimeRecord time;
        buffer.FindTime(position, static_cast<int32_t>(length_size + length), &time);
        ParseUnit({.position = position + length_size,
                   .bytes = data.subspan(at + length_size, length),
                   .start_code_length = 0,
                   .time = time.start});
        at += length_size + length;
        parse_position = first + static_cast<int64_t>(at);
        buffer.EraseTimesBefore(parse_position);
    }
    return S_OK;
}

size_t MP4MuxerStreamVideo::SplitAfterLast(uint32_t type) const {
    const auto last = std::find_if(units_.rbegin(), units_.rend(),
                                   [type](const auto& unit) { return unit->type == type; });
    return static_cast<size_t>(units_.rend() - last);
}

void MP4MuxerStreamVideo::HandOn(VQS::BaseEvent* event, const CutUnit& unit,
                                 VQS::BaseEventConsumer* handlers) {
    const uint32_t code = unit.start_code_length;
    // The event describes the unit in the stream's buffer, past its start code.
    event->Set(static_cast<uint64_t>(unit.position + code), unit.bytes.subspan(code),
               event->GetFlag());
    event->time = unit.time;
    uint32_t out = 0;
    handlers->OnEvent(*event, &out);
}

HRESULT MP4MuxerStreamVideo::WriteLengthPrefixed(ZOLTCOMMON::MP4BoxIO* io,
                                                 PendingSampleRecord* sample) {
    sample->size = 0;
    for (const NalRangeRecord& range : sample->ranges) {
        RETURN_IF_FAILED(io->Write(ToBigEndian(range.size)));
        RETURN_IF_FAILED(io->Write(ByteView(GetDataAt(range.position), range.size)));
        sample->size += kNalLengthSize + range.size;
    }
    return S_OK;
}

std::vector<AcessUnitBase*> MP4MuxerStreamVideo::UnitsBefore(size_t split) const {
    std::vector<AcessUnitBase*> units(split);
    std::transform(units_.begin(), units_.begin() + static_cast<ptrdiff_t>(split), units.begin(),
                   [](const auto& unit) { return unit.get(); });
    return units;
}

HRESULT MP4MuxerStreamVideo::FlushPicture(bool intra, bool flush, REFERENCE_TIME time) {
    if (!intra && !flush) {
        const HRESULT handed_on = HandOnSettledPictures();
        ++held_pictures_;
        return handed_on;
    }
    if (units_.empty()) {
        return S_OK;
    }
    const size_t split = flush ? units_.size() : FindAccessUnitSplit();
    PictureGopBase gop;
    CollectPictures(UnitsBefore(split), flush, &gop);
    if (gop.empty()) {
        held_pictures_ = flush ? 0 : 1;
        return S_OK;
    }
    StartAtFirstTime(gop);
    next_sample_time = gop.AssignTimes(next_sample_time, time);
    ForgetCollectorState();
    held_pictures_ = flush ? 0 : 1;
    RETURN_IF_FAILED(EmitSamples(&gop, split, gop.size()));
    return S_OK;
}

// A group without an end in sight (an intra-refresh stream has no intra picture after its first,
// and a long one holds seconds of pictures) is handed on in parts as it grows. The pictures held
// are collected and timed as the whole group would be; the longest run of them in decode order
// that every picture after it is shown after, and that leaves kSettleDepth pictures held, is
// settled: no picture still to come can be shown before any of them or between them and the rest,
// so their presentation times and durations are those that the whole group would give them. The
// rest stays held and goes on from the first of it to be shown, with the collector's state as the
// settled part left it, so that picture order counts and untimed pictures' times run on.
HRESULT MP4MuxerStreamVideo::HandOnSettledPictures() {
    if (!HandsOnPartsOfGroups() || held_pictures_ <= kSettleDepth || units_.empty()) {
        return S_FALSE;
    }
    const int64_t held_bytes = units_.back()->position - units_.front()->position;
    if (held_pictures_ < kMostHeldPictures && held_bytes < kMostHeldBytes) {
        return S_FALSE;
    }
    const size_t split = FindAccessUnitSplit();
    PictureGopBase gop;
    CollectPictures(UnitsBefore(split), false, &gop);
    const auto& pictures = gop.Pictures();
    const size_t count = pictures.size();
    if (count <= kSettleDepth) {
        return S_FALSE;
    }
    std::vector<int64_t> least_key_from(count + 1, std::numeric_limits<int64_t>::max());
    for (size_t i = count; i-- > 0;) {
        least_key_from[i] = std::min(least_key_from[i + 1], pictures[i]->display_key);
    }
    size_t settled = 0;
    int64_t greatest_key = std::numeric_limits<int64_t>::min();
    for (size_t k = 1; k + kSettleDepth <= count; ++k) {
        greatest_key = std::max(greatest_key, pictures[k - 1]->display_key);
        if (greatest_key < least_key_from[k]) {
            settled = k;
        }
    }
    // Order counts that never let a part be shown before the rest (a broken stream) would hold
    // the whole recording: past twice the bound its oldest pictures go on as they are.
    if (settled == 0 && count >= 2 * kMostHeldPictures) {
        settled = count - kSettleDepth;
    }
    if (settled == 0) {
        return S_FALSE;
    }

    StartAtFirstTime(gop);
    gop.AssignTimes(next_sample_time, kNoTime);
    REFERENCE_TIME rest_start = std::numeric_limits<REFERENCE_TIME>::max();
    for (size_t i = settled; i < count; ++i) {
        rest_start = std::min(rest_start, pictures[i]->presentation_time);
    }
    const size_t settled_split = SettledSplit(*pictures[settled - 1], *pictures[settled], split);
    KeepCollectorState(UnitsBefore(settled_split));
    next_sample_time = rest_start;
    held_pictures_ = count - settled;
    RETURN_IF_FAILED(EmitSamples(&gop, settled_split, settled));
    return S_OK;
}

void MP4MuxerStreamVideo::StartAtFirstTime(const PictureGopBase& gop) {
    const REFERENCE_TIME first_time = gop.Pictures().front()->time;
    if (!HasQueued() && first_time != kNoTime) {
        next_sample_time = first_time;
    }
}

size_t MP4MuxerStreamVideo::SettledSplit(const PictureBase& last_settled, const PictureBase&,
                                         size_t split) const {
    // The settled part's units end with its last picture's last range; the units behind that
    // (the next picture's delimiter, parameter sets and SEI) open the rest.
    int64_t settled_end = 0;
    for (const NalRangeRecord& range : last_settled.ranges) {
        settled_end = std::max(settled_end, range.position);
    }
    size_t settled_split = 0;
    while (settled_split < split && units_[settled_split]->position <= settled_end) {
        ++settled_split;
    }
    return settled_split;
}

HRESULT MP4MuxerStreamVideo::EmitSamples(PictureGopBase* gop, size_t split, size_t count) {
    // The units go first: a write pass inside QueueSample may release the bytes they describe.
    for (size_t i = 0; i < split && !units_.empty(); ++i) {
        cache_.Put(std::move(units_.front()));
        units_.pop_front();
    }
    // The group was timed before its first picture was queued; a write pass inside QueueSample
    // may move the timeline since (the first fragment does), and the pictures still to come with
    // it.
    const REFERENCE_TIME moved_before = TimelineMoved();
    PendingSampleRecord sample;
    const auto& pictures = gop->Pictures();
    for (size_t i = 0; i < count && i < pictures.size(); ++i) {
        const PictureBase& picture = *pictures[i];
        const REFERENCE_TIME moved = TimelineMoved() - moved_before;
        sample.ranges = picture.ranges;
        sample.file_offset = PendingSampleRecord::kNotPlaced;
        sample.start = picture.presentation_time + moved;
        sample.end = picture.presentation_time + picture.duration + moved;
        sample.sync = picture.sync;
        sample.sample_description_index = picture.decoder_config_index;
        RETURN_IF_FAILED(QueueSample(sample));
    }
    return S_OK;
}

HRESULT MP4MuxerStreamVideo::FillVideoTrackHeader(ZOLT_BOX::BOX_TRAK* trak, VideoSize picture,
                                                  VideoSize display) {
    auto* const tkhd = trak->tkhd;
    tkhd->track_ID = track_id;
    tkhd->read_width = picture.width;
    tkhd->read_height = picture.height;
    tkhd->width = display.width;
    tkhd->height = display.height;

    auto* const mdhd = trak->mdia->mdhd;
    SetTimescale(mdhd, kTimescale);
    if (mdhd->duration > kMaxDuration32) {
        SetTimescale(mdhd, kLongTrackTimescale);
    }
    trak->mdia->hdlr->kind = ZOLT_BOX::BOX_HDLR::kVideo;
    return S_OK;
}

void MP4MuxerStreamVideo::SetTimescale(ZOLT_BOX::BOX_MDHD* mdhd, uint32_t timescale) const {
    mdhd->timescale = timescale;
    mdhd->duration = ToTimescale(next_sample_time, timescale);
}

HRESULT MP4MuxerStreamVideo::BuildTrack(ZOLT_BOX::BOX_TRAK* trak) {
    RETURN_IF_FAILED(BuildSampleDescription(trak));
    RETURN_IF_FAILED(BuildVideoSampleTables(trak));
    return S_OK;
}

HRESULT MP4MuxerStreamVideo::BuildVideoSampleTables(ZOLT_BOX::BOX_TRAK* trak) {
    auto* const mdhd = trak->mdia->mdhd;
    auto* const stbl = trak->mdia->minf->stbl;
    TimingTables timing = BuildTimingTables(written, mdhd->timescale);
    // A picture that is needed to decode one shown before a pause, but is itself shown after it,
    // keeps an offset as long as the pause; beyond what a reader takes, the coarse timescale
    // holds it (a pause of 3.4 days rather than 49 minutes).
    if (!timing.offsets_fit && mdhd->timescale != kLongTrackTimescale) {
        SetTimescale(mdhd, kLongTrackTimescale);
        timing = BuildTimingTables(written, kLongTrackTimescale);
    }
    stbl->stts->entries = std::move(timing.durations);
    if (written.empty()) {
        stbl->stts->entries.emplace_back();  // a track without samples keeps one empty entry
    }
    stbl->ctts->entries = std::move(timing.offsets);

    auto& stss = stbl->stss->entries;
    auto& sizes = stbl->stsz->sizes;
    stss.clear();
    sizes.clear();
    for (size_t i = 0; i < written.size(); ++i) {
        if (written[i].sync) {
            stss.push_back(static_cast<uint32_t>(i + 1));
        }
        sizes.push_back(uint32_t{written[i].size});
    }
    RETURN_IF_FAILED(BuildChunkTable(trak, written, Settings()));
    return S_OK;
}

}  // namespace ZOLTMUX
