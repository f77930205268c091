/*
 * Cuts MPEG audio into frames by their headers, but describes the track from the media type alone.
 * SetMediaType must therefore succeed first: it supplies the rate, channels and layer that
 * BuildSampleDescription and ObjectTypeIndication read. The parsed frame headers serve only to
 * give the cutter lengths and durations.
 */
#include "muxer/audio/MP4MuxerStreamMpegAudio.h"

#include "MP4BOX/MovieBoxes.h"
#include "logging/Failure.h"
#include "muxer/ElementaryStreamDescriptor.h"

namespace ZOLTMUX {

namespace {

// The rates of MPEG-1 audio (ISO/IEC 11172-3 2.4.2.3); the lower ones are MPEG-2's.
constexpr uint32_t kMpeg1Rates[] = {32000, 44100, 48000};

}  // namespace

HRESULT MP4MuxerStreamMpegAudio::SetMediaType(const AM_MEDIA_TYPE* type) {
    RETURN_IF_FAILED(MP4MuxerStreamAudio::SetMediaType(type));
    WaveFormat format;
    const HRESULT read = ReadWaveFormat(type, &format);
    RETURN_IF_FAILED(read);
    // The rate is the track's timescale.
    if (read == S_FALSE || format.samples_per_sec == 0) {
        return LOG_FAILURE(E_FAIL);
    }
    // Reached only after the checks, so a refused type leaves the previous format in place.
    format_ = format;
    // Only the fields are kept: the caller's block does not outlive the call.
    format_.block = {};
    format_.extra = {};
    layer_ = 0;
    // This reads the local copy, whose block is still set; the one in format_ has just been
    // cleared. The two bytes are little-endian, so 02 00 gives 2. Without this block layer_ stays
    // 0 and the rate decides the object type.
    if (format.format_tag == kWaveFormatMpeg && format.block.size() >= kMpeg1WaveFormatBytes) {
        layer_ = static_cast<uint16_t>(format.block[WaveFormat::kBytes] |
                                       format.block[WaveFormat::kBytes + 1] << 8);
    }
    return S_OK;
}

HRESULT MP4MuxerStreamMpegAudio::Receive(const uint8_t* data, uint32_t length, REFERENCE_TIME start,
                                         REFERENCE_TIME stop, REFERENCE_TIME media_start) {
    RETURN_IF_FAILED(AppendBuffer(data, length, &start, stop, media_start, nullptr));
    return CutFrames(false);
}

bool MP4MuxerStreamMpegAudio::ParseFrameHeader(ByteView data, AudioFrame* frame) {
    if (!header_.Parse(data)) {
        return false;
    }
    // header_length keeps its default of 0, so the sample includes the frame header.
    frame->length = static_cast<uint32_t>(header_.frameLength);
    frame->duration = header_.frameDuration;
    return true;
}

uint8_t MP4MuxerStreamMpegAudio::ObjectTypeIndication() const {
    if (layer_ == kHeadLayer1) {
        return kObjectTypeMpeg1Audio;
    }
    if (layer_ == kHeadLayer2) {
        return kObjectTypeMpeg2Audio;
    }
    // Any other layer value, 0 included, is settled by the rate: 44100 gives
    // kObjectTypeMpeg1Audio, while 22050 matches no entry and gives kObjectTypeMpeg2Audio.
    for (const uint32_t rate : kMpeg1Rates) {
        if (format_.samples_per_sec == rate) {
            return kObjectTypeMpeg1Audio;
        }
    }
    return kObjectTypeMpeg2Audio;
}

HRESULT MP4MuxerStreamMpegAudio::BuildTrack(ZOLT_BOX::BOX_TRAK* trak) {
    RETURN_IF_FAILED(BuildSampleDescription(trak));
    RETURN_IF_FAILED(BuildAudioSampleTables(trak));
    return S_OK;
}

HRESULT MP4MuxerStreamMpegAudio::BuildSampleDescription(ZOLT_BOX::BOX_TRAK* trak) {
    auto entry = std::make_unique<ZOLT_BOX::BOX_SampleEntryAudio>(FourCC("mp4a"));
    entry->channelcount = format_.channels;
    entry->samplesize = kSampleSize;
    entry->samplerate = format_.samples_per_sec;
    auto esds = MakeEsds(ObjectTypeIndication(), EsStreamType::kAudio);
    // A reference into the descriptor, so the assignments below fill in the box that the entry
    // then takes over.
    auto& audio = esds->descriptor.decoderConfig.decSpecificInfo.audioConfig;
    audio.audioObjectType = 0;
    audio.samplingFrequency = format_.samples_per_sec;
    audio.channelConfiguration = static_cast<uint8_t>(format_.channels);
    audio.valid = true;
    entry->AddChild(std::move(esds));
    RETURN_IF_FAILED(DescribeTrack(trak, format_.samples_per_sec, std::move(entry)));
    return S_OK;
}

}  // namespace ZOLTMUX
