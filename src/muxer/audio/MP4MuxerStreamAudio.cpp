/*
 * Collects input bytes with their times, turns them into timed samples and fills in the boxes that
 * audio tracks share. Codec streams append a buffer, then either queue it whole or have CutFrames
 * search it for frames. Both ways share next_sample_time, the end of the latest sample, which
 * gives a start to samples without a time of their own and later the media duration. Positions are
 * counted from the start of the stream, so they stay meaningful while the buffer is consumed.
 */
#include "muxer/audio/MP4MuxerStreamAudio.h"

#include "MP4BOX/MediaBoxes.h"
#include "MP4BOX/MovieBoxes.h"
#include "MP4BOX/SampleTableBoxes.h"
#include "logging/Failure.h"
#include "muxer/MuxerTime.h"

namespace ZOLTMUX {

HRESULT MP4MuxerStreamAudio::EndOfStream() {
    if (FrameScanner() != nullptr) {
        // This must come before the base class ends the stream, since it queues the frames that
        // were still waiting for a following sync word. The S_FALSE of CutFrames counts as success
        // here.
        RETURN_IF_FAILED(CutFrames(true));
    }
    return MP4MuxerStream::EndOfStream();
}

HRESULT MP4MuxerStreamAudio::AppendBuffer(const uint8_t* data, uint32_t length,
                                          REFERENCE_TIME* start, REFERENCE_TIME stop,
                                          REFERENCE_TIME media_start, int64_t* first_position) {
    // The start is adjusted in place for the caller, while the adjusted stop stays in this
    // function's own copy. The time record below must take the start after this call.
    RETURN_IF_FAILED(AdjustTime(data, length, start, &stop, media_start));
    BufferTimeRecord time;
    time.start = *start;
    time.media_start = media_start;
    RETURN_IF_FAILED(buffer.Append(data, length, time, first_position));
    return S_OK;
}

HRESULT MP4MuxerStreamAudio::QueueBufferSample(int64_t position, uint32_t length,
                                               REFERENCE_TIME start, REFERENCE_TIME duration) {
    if (start != kNoTime) {
        next_sample_time = start;
    }
    PendingSampleRecord sample;
    sample.ranges.push_back({position, length, 0});
    sample.start = next_sample_time;
    sample.end = next_sample_time + duration;
    sample.sync = true;
    // Moved on before queueing, so a following buffer without a time continues here: after a
    // sample ending at 200000, one of duration 100000 runs from 200000 to 300000.
    next_sample_time = sample.end;
    RETURN_IF_FAILED(QueueSample(sample));
    return S_OK;
}

HRESULT MP4MuxerStreamAudio::CutFrames(bool stream_ended) {
    VQS::SyncWordParser* const scanner = FrameScanner();
    const ByteView data = buffer.Data();
    if (scanner == nullptr || data.empty()) {
        return S_FALSE;
    }
    // Queueing may run a write pass, which consumes bytes but moves none: `data` stays valid
    // until the next append.
    const int64_t base = buffer.read_position();
    // On the first call nothing has been searched yet, so the search starts at the first unread
    // byte. Later calls resume where the last one stopped, or at the buffer's start if that point
    // lies outside it.
    if (parse_position == kNoPosition) {
        parse_position = base;
    }
    const int64_t resume = parse_position - base;
    scanner->SetEndOfStream(stream_ended);
    scanner->SetBuffer(data);
    scanner->Skip(resume >= 0 && resume <= static_cast<int64_t>(data.size())
                      ? static_cast<size_t>(resume)
                      : 0);

    const uint8_t* frame_start = scanner->FindNext();
    size_t resume_at = scanner->GetOffset();
    while (frame_start != nullptr) {
        const auto s = static_cast<size_t>(frame_start - data.data());
        AudioFrame frame;
        // A sync word can occur by chance inside other data. A header that does not parse, or a
        // frame with no payload behind its header, is passed over and the search goes on.
        if (!ParseFrameHeader(data.subspan(s), &frame) || frame.length == 0 ||
            frame.header_length >= frame.length) {
            frame_start = scanner->FindNext();
            resume_at = scanner->GetOffset();
            continue;
        }
        // The next call starts again at this same sync word. At the end of the stream such a
        // cut-off frame is never queued.
        if (data.size() - s < frame.length) {
            resume_at = s;  // the frame waits for the rest of its bytes
            break;
        }
        scanner->Skip(frame.length);
        // A frame that ends with the buffer leaves no room for the next sync word behind it.
        const uint8_t* const next =
            scanner->GetOffset() == s + frame.length ? scanner->FindNext() : nullptr;
        size_t t = 0;
        if (next != nullptr) {
            // Bytes between the frame and the next sync word go with the frame.
            t = static_cast<size_t>(next - data.data());
        } else if (stream_ended) {
            t = s + frame.length;
        } else {
            resume_at = s;  // without the next sync word the frame may be a false one
            break;
        }
        // Only now is the frame accepted, so a false or incomplete one does not change the header
        // that describes the track.
        KeepFrameHeader();
        const int64_t frame_position = base + static_cast<int64_t>(s);
        BufferTimeRecord time;
        buffer.FindTime(frame_position, static_cast<int32_t>(t - s), &time);
        const REFERENCE_TIME duration = frame.duration;
        PendingSampleRecord sample;
        // With s = 0, a 400-byte frame, a 7-byte header and the next sync word at 405, t is 405
        // and the sample takes 398 bytes from base + 7.
        sample.ranges.push_back({frame_position + frame.header_length,
                                 static_cast<uint32_t>(t - s - frame.header_length), 0});
        // A time found for these bytes resets the running clock; without one the frame starts
        // where the previous sample ended.
        if (time.start != kNoTime) {
            next_sample_time = time.start;
        }
        sample.start = next_sample_time;
        sample.end = next_sample_time + duration;
        sample.sync = true;
        // Stored before QueueSample, whose failure leaves the function at once; a later call then
        // does not cut this frame again.
        parse_position = base + static_cast<int64_t>(t);
        buffer.EraseTimesBefore(parse_position);
        next_sample_time = sample.end;
        RETURN_IF_FAILED(QueueSample(sample));
        frame_start = next;
        resume_at = t;
    }
    parse_position = base + static_cast<int64_t>(resume_at);
    // With nothing queued, no sample owns the bytes before the resume point: they are bytes
    // between frames that no frame took, and can go at once.
    if (pending.empty()) {
        buffer.Advance(parse_position);
    }
    return S_FALSE;
}

HRESULT MP4MuxerStreamAudio::DescribeTrack(ZOLT_BOX::BOX_TRAK* trak, uint32_t timescale,
                                           std::unique_ptr<ZOLT_BOX::BOX_SampleEntryAudio> entry) {
    ZOLT_BOX::BOX_MDIA* const mdia = trak->mdia;
    ZOLT_BOX::BOX_STBL* const stbl = mdia->minf->stbl;
    trak->tkhd->track_ID = track_id;
    mdia->mdhd->timescale = timescale;
    if (timescale == 0 || !stbl->stsd->children.empty()) {
        return S_OK;
    }
    // The timescale has to be settled before the duration below is converted with it.
    LimitTimescale(trak);
    trak->tkhd->volume = kFullVolume;
    mdia->mdhd->duration = ToTimescale(next_sample_time, mdia->mdhd->timescale);
    mdia->hdlr->kind = ZOLT_BOX::BOX_HDLR::kSound;
    mdia->minf->smhd = mdia->minf->AddChild<ZOLT_BOX::BOX_SMHD>();
    stbl->stsd->AddChild(std::move(entry));
    return S_OK;
}

void MP4MuxerStreamAudio::LimitTimescale(ZOLT_BOX::BOX_TRAK* trak) const {
    ZOLT_BOX::BOX_MDHD* const mdhd = trak->mdia->mdhd;
    // At 48000 ticks per second the limit is reached after about 44739 seconds, some 12.4 hours;
    // the timescale then becomes 4800. The sample entry keeps the full sampling rate.
    if (ToTimescale(next_sample_time, mdhd->timescale) >= kLargestDuration) {
        mdhd->timescale /= kTimescaleDivisor;
    }
}

HRESULT MP4MuxerStreamAudio::BuildAudioSampleTables(ZOLT_BOX::BOX_TRAK* trak) {
    BuildTimeToSampleFromEnds(trak);
    BuildSampleSizes(trak);
    RETURN_IF_FAILED(BuildChunkTable(trak, written, Settings()));
    return S_OK;
}

}  // namespace ZOLTMUX
