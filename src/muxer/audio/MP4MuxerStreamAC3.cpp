/*
 * Turns a stream of AC-3 bytes into track samples and describes them with the values of a frame
 * header. Receive appends each buffer and lets the base class cut it, which calls back into
 * ParseFrameHeader for each sync word it tries. A header found in the media type seeds the
 * description, and later each queued frame replaces it.
 */
#include "muxer/audio/MP4MuxerStreamAC3.h"

#include "MP4BOX/MovieBoxes.h"
#include "logging/Failure.h"
#include "muxer/audio/AudioFormat.h"

namespace ZOLTMUX {

HRESULT MP4MuxerStreamAC3::SetMediaType(const AM_MEDIA_TYPE* type) {
    RETURN_IF_FAILED(MP4MuxerStreamAudio::SetMediaType(type));
    WaveFormat format;
    const HRESULT read = ReadWaveFormat(type, &format);
    RETURN_IF_FAILED(read);
    // The frames describe the stream whatever the format block holds; a header in it only gives
    // the sample entry a start.
    if (read == S_OK && format.block.size() > kFormatHeaderOffset) {
        VQS_AC3::AC3Hdr header;
        // A block whose bytes do not parse is no error: header_ stays as it was.
        if (header.Parse(format.block.subspan(kFormatHeaderOffset))) {
            header_ = header;
        }
    }
    return S_OK;
}

HRESULT MP4MuxerStreamAC3::Receive(const uint8_t* data, uint32_t length, REFERENCE_TIME start,
                                   REFERENCE_TIME stop, REFERENCE_TIME media_start) {
    RETURN_IF_FAILED(AppendBuffer(data, length, &start, stop, media_start, nullptr));
    return CutFrames(false);
}

bool MP4MuxerStreamAC3::ParseFrameHeader(ByteView data, AudioFrame* frame) {
    // Parsing goes to candidate_, not header_, because the cutter may still reject this frame or
    // wait for more of it; KeepFrameHeader copies it once the frame is accepted.
    if (!candidate_.Parse(data)) {
        return false;
    }
    frame->length = candidate_.frameSize;
    frame->duration = candidate_.frameDuration;
    return true;
}

HRESULT MP4MuxerStreamAC3::BuildTrack(ZOLT_BOX::BOX_TRAK* trak) {
    RETURN_IF_FAILED(BuildSampleDescription(trak));
    RETURN_IF_FAILED(BuildAudioSampleTables(trak));
    return S_OK;
}

HRESULT MP4MuxerStreamAC3::BuildSampleDescription(ZOLT_BOX::BOX_TRAK* trak) {
    auto entry = std::make_unique<ZOLT_BOX::BOX_SampleEntryAudio>(FourCC("ac-3"));
    entry->channelcount = header_.channels;
    entry->samplesize = kSampleSize;
    entry->samplerate = header_.sampleRate;
    auto* const dac3 = entry->AddChild<ZOLT_BOX::BOX_DAC3>();
    dac3->fscod = header_.fscod;
    dac3->bsid = header_.bsid;
    dac3->bsmod = header_.bsmod;
    dac3->acmod = header_.acmod;
    dac3->lfeon = header_.lfeon;
    // Two frame-size codes share each bit rate (ETSI TS 102 366, Table 4.13).
    dac3->bit_rate_code = static_cast<uint8_t>(header_.frmsizecod / 2);
    // The sampling rate becomes the timescale, so one tick is one PCM sample: at 48000 Hz a frame
    // of 1536 samples lasts 1536 ticks, or 32 ms.
    RETURN_IF_FAILED(DescribeTrack(trak, header_.sampleRate, std::move(entry)));
    return S_OK;
}

}  // namespace ZOLTMUX
