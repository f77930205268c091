#include "muxer/audio/MP4MuxerStreamPCM.h"

#include <array>

#include "MP4BOX/MediaBoxes.h"
#include "MP4BOX/MovieBoxes.h"
#include "MP4BOX/SampleTableBoxes.h"
#include "logging/Failure.h"
#include "muxer/MuxerTime.h"
#include "muxer/TimeToSampleRuns.h"

namespace ZOLTMUX {

namespace {

constexpr std::array<MP4MuxerStreamPCM::Encoding, 4> kEncodings = {{
    {8, FourCC("raw ")},
    {16, FourCC("sowt")},
    {24, FourCC("sowt")},
    {32, FourCC("sowt")},
}};

constexpr uint32_t kBitsPerByte = 8;
// The sample-size table counts each PCM frame as one sample of this size.
constexpr uint32_t kFrameSampleSize = 1;

}  // namespace

const MP4MuxerStreamPCM::Encoding* MP4MuxerStreamPCM::FindEncoding(uint16_t bits_per_sample) {
    for (const Encoding& encoding : kEncodings) {
        if (encoding.bits_per_sample == bits_per_sample) {
            return &encoding;
        }
    }
    return nullptr;
}

uint32_t MP4MuxerStreamPCM::FrameSize() const {
    return uint32_t{format_.bits_per_sample} * format_.channels / kBitsPerByte;
}

HRESULT MP4MuxerStreamPCM::SetMediaType(const AM_MEDIA_TYPE* type) {
    RETURN_IF_FAILED(MP4MuxerStreamAudio::SetMediaType(type));
    WaveFormat format;
    const HRESULT read = ReadWaveFormat(type, &format);
    RETURN_IF_FAILED(read);
    // Durations divide by the byte rate and frame counts by the frame size; the rate is the
    // timescale.
    if (read == S_FALSE || format.samples_per_sec == 0 || format.avg_bytes_per_sec == 0 ||
        format.channels == 0 || FindEncoding(format.bits_per_sample) == nullptr) {
        return LOG_FAILURE(E_FAIL);
    }
    format_ = format;
    format_.block = {};
    format_.extra = {};
    return S_OK;
}

HRESULT MP4MuxerStreamPCM::Receive(const uint8_t* data, uint32_t length, REFERENCE_TIME start,
                                   REFERENCE_TIME stop, REFERENCE_TIME media_start) {
    int64_t position = 0;
    RETURN_IF_FAILED(AppendBuffer(data, length, &start, stop, media_start, &position));
    if (data == nullptr || length == 0) {
        return S_OK;
    }
    const REFERENCE_TIME duration =
        static_cast<REFERENCE_TIME>(length) * kUnitsPerSecond / format_.avg_bytes_per_sec;
    RETURN_IF_FAILED(QueueBufferSample(position, length, start, duration));
    return S_OK;
}

HRESULT MP4MuxerStreamPCM::BuildSampleDescription(ZOLT_BOX::BOX_TRAK* trak) {
    auto entry = std::make_unique<ZOLT_BOX::BOX_SampleEntryAudio>(
        FindEncoding(format_.bits_per_sample)->entry_type);
    entry->channelcount = format_.channels;
    entry->samplesize = format_.bits_per_sample;
    entry->samplerate = format_.samples_per_sec;
    RETURN_IF_FAILED(DescribeTrack(trak, format_.samples_per_sec, std::move(entry)));
    return S_OK;
}

// Each written buffer spans the ticks from the previous buffer's rounded end to its own; its n
// frames share them so that the deltas add up to the span: as many 1-tick frames as fit, the rest
// of the span in the first frame, or 0-tick frames when the span is shorter than the frames.
HRESULT MP4MuxerStreamPCM::BuildTrack(ZOLT_BOX::BOX_TRAK* trak) {
    RETURN_IF_FAILED(BuildSampleDescription(trak));
    ZOLT_BOX::BOX_STBL* const stbl = trak->mdia->minf->stbl;
    stbl->stsc->entries.clear();
    stbl->stco->chunk_offsets.clear();

    const uint32_t frame_size = FrameSize();
    TickClock clock(trak->mdia->mdhd->timescale, 0, Rounding::kNearest);
    TimeToSampleRuns runs;
    uint64_t frames = 0;
    uint64_t previous_count = 0;
    uint32_t chunk = 0;
    for (const WrittenSampleRecord& record : written) {
        const uint64_t count = record.size / frame_size;
        // A buffer of less than one frame holds no sample: it is no chunk, and its span goes to
        // the frames of the next buffer.
        if (count == 0) {
            continue;
        }
        ++chunk;
        if (count != previous_count) {
            stbl->stsc->entries.push_back({chunk, static_cast<uint32_t>(count), 1});
            previous_count = count;
        }
        stbl->stco->chunk_offsets.push_back(uint64_t{record.file_offset});
        const auto span = static_cast<uint64_t>(clock.AdvanceTo(record.end));
        if (span < count) {
            runs.Add(count - span, 0);
            runs.Add(span, 1);
        } else if (span > count) {
            runs.Add(1, static_cast<int64_t>(span - count + 1));
            runs.Add(count - 1, 1);
        } else {
            runs.Add(count, 1);
        }
        frames += count;
    }
    stbl->stts->entries = runs.Finish();
    stbl->stsz->sample_size = kFrameSampleSize;
    stbl->stsz->sample_count = static_cast<uint32_t>(frames);
    stbl->stsz->sizes.clear();
    return S_OK;
}

}  // namespace ZOLTMUX
