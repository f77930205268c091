/*
 * Turns each received buffer into one queued sample and lays the written samples out as a track.
 * Receive chains the times through next_sample_time, which BuildTrack reads as the media duration,
 * so the track is to be built after the last buffer has come in. The counters go up even for calls
 * that then fail.
 */
#include "FakeStream.h"

#include "MP4BOX/MediaBoxes.h"
#include "MP4BOX/MovieBoxes.h"
#include "MP4BOX/SampleTableBoxes.h"
#include "muxer/MuxerTime.h"

namespace test {

HRESULT FakeStream::SetMediaType(const AM_MEDIA_TYPE* type) {
    // A failure of the base wins; media_type_result lets a test refuse a type that the base
    // accepted.
    PASS_IF_FAILED(MP4MuxerStream::SetMediaType(type));
    return media_type_result;
}

HRESULT FakeStream::Receive(const uint8_t* data, uint32_t length, REFERENCE_TIME start,
                            REFERENCE_TIME stop, REFERENCE_TIME media_start) {
    ++receives;
    PASS_IF_FAILED(AdjustTime(data, length, &start, &stop, media_start));
    int64_t position = 0;
    PASS_IF_FAILED(buffer.Append(data, length, {0, start, media_start, 0}, &position));
    // Without a start time the sample follows the one before: after an end of 400,000 it runs to
    // 800,000 if the stop time is missing too.
    if (start != kNoTime) {
        next_sample_time = start;
    }
    const REFERENCE_TIME end = stop != kNoTime ? stop : next_sample_time + kSampleLength;
    const ZOLTMUX::PendingSampleRecord sample = Sample(position, length, next_sample_time, end);
    next_sample_time = end;
    return QueueSample(sample);
}

HRESULT FakeStream::EndOfStream() {
    ++ends;
    return MP4MuxerStream::EndOfStream();
}

HRESULT FakeStream::BuildTrack(ZOLT_BOX::BOX_TRAK* trak) {
    trak->tkhd->track_ID = track_id;
    ZOLT_BOX::BOX_MDHD* const mdhd = trak->mdia->mdhd;
    mdhd->timescale = kTimescale;
    mdhd->duration = ZOLTMUX::ToTimescale(next_sample_time, kTimescale);
    ZOLT_BOX::BOX_STBL* const stbl = trak->mdia->minf->stbl;
    ZOLTMUX::TickClock clock(kTimescale);
    for (const ZOLTMUX::WrittenSampleRecord& record : written) {
        // One entry per sample, equal durations unmerged; 400,000 units are 40 ticks here.
        stbl->stts->entries.push_back({1, static_cast<uint32_t>(clock.AdvanceTo(record.end))});
        stbl->stsz->sizes.push_back(record.size);
    }
    stbl->stsz->sample_count = static_cast<uint32_t>(written.size());
    return BuildChunkTable(trak, written, Settings());
}

ZOLTMUX::PendingSampleRecord Sample(int64_t position, uint32_t size, REFERENCE_TIME start,
                                    REFERENCE_TIME end, bool sync) {
    ZOLTMUX::PendingSampleRecord sample;
    sample.ranges.push_back({position, size, 0});
    sample.start = start;
    sample.end = end;
    sample.sync = sync;
    return sample;
}

}  // namespace test
