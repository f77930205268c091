/*
 * Turns AAC input into queued samples and describes their track. The media type may give a decoder
 * configuration; Receive collects each buffer and, while the framing is undecided, settles it from
 * the data. ADTS input is then cut into frames with the help of FrameScanner and ParseFrameHeader,
 * while raw input makes one sample of each buffer. The configuration kept in config_ gives raw
 * frames their duration and later fills the sample description, so the track must be built after
 * it is known.
 */
#include "muxer/audio/MP4MuxerStreamAAC.h"

#include <algorithm>

#include "MP4BOX/MovieBoxes.h"
#include "logging/Failure.h"
#include "muxer/ElementaryStreamDescriptor.h"
#include "muxer/audio/AudioFormat.h"

namespace ZOLTMUX {
namespace {

// The shortest ADTS header, without its CRC (ISO/IEC 13818-7, 6.2).
constexpr size_t kAdtsHeaderBytes = 7;
// ISO/IEC 14496-3 4.5.2.1: a raw data block decodes to 1024 samples.
constexpr REFERENCE_TIME kSamplesPerFrame = 1024;

}  // namespace

HRESULT ConfigAAC::FromMediaType(const AM_MEDIA_TYPE* type) {
    framing = kUndecided;
    WaveFormat format;
    const HRESULT read = ReadWaveFormat(type, &format);
    RETURN_IF_FAILED(read);
    if (read == S_FALSE) {
        // Without a WAVEFORMATEX there are no extra bytes to describe raw frames, so ADTS is
        // settled at once and Receive skips the detection.
        framing = kAdts;
        return S_FALSE;
    }
    const ByteView bytes = format.CodecExtra();
    if (bytes.empty()) {
        return S_FALSE;
    }
    VQS_AAC::AACHdr header;
    // The extra bytes may hold an ADTS header instead of a bare configuration, so that is tried
    // first. Either way the framing stays undecided, and the data itself settles it.
    if (header.Parse(bytes)) {
        FromAdtsHeader(header);
    } else {
        VQS_AAC::AACAudioSpecificConfig parsed;
        if (!parsed.ParseBytes(bytes)) {
            return S_FALSE;
        }
        // ParseBytes keeps the bytes whenever the writer could not give them back as they are.
        config = parsed;
        valid = true;
    }
    // Raw frames of such a configuration could not be given a duration.
    if (config.samplingFrequency == 0) {
        return LOG_FAILURE(E_FAIL);
    }
    return S_OK;
}

// A header that parses also replaces the configuration the media type gave. The choice holds until
// the next media type resets it.
void ConfigAAC::DetectFraming(ByteView data) {
    VQS_AAC::AACHdr header;
    if (header.Parse(data)) {
        framing = kAdts;
        FromAdtsHeader(header);
    } else {
        framing = kRaw;
    }
}

void ConfigAAC::FromAdtsHeader(const VQS_AAC::AACHdr& header) {
    config = VQS_AAC::AACAudioSpecificConfig();
    // ADTS stores the object type less one: profile 1, AAC LC, becomes object type 2.
    config.audioObjectType = static_cast<uint8_t>(header.profile + 1);
    config.samplingFrequency = header.samplingFrequency;
    config.channelConfiguration = header.channel_configuration;
    valid = true;
}

ByteView ConfigAAC::Encode() {
    encoded.fill(0);
    VQS::BitstreamWriter writer(encoded);
    VQS_AAC::WriteAudioSpecificConfig(writer, config);
    // The length is capped at the array's size so that the view stays inside it. The view shows a
    // member that the next call overwrites.
    encoded_length = std::min(writer.GetBytePos(), encoded.size());
    return ByteView(encoded).first(encoded_length);
}

HRESULT MP4MuxerStreamAAC::SetMediaType(const AM_MEDIA_TYPE* type) {
    RETURN_IF_FAILED(MP4MuxerStreamAudio::SetMediaType(type));
    RETURN_IF_FAILED(config_.FromMediaType(type));
    return S_OK;
}

HRESULT MP4MuxerStreamAAC::Receive(const uint8_t* data, uint32_t length, REFERENCE_TIME start,
                                   REFERENCE_TIME stop, REFERENCE_TIME media_start) {
    int64_t position = 0;
    // The start and the position are passed by address, and a raw sample is queued with the values
    // they hold after this call.
    RETURN_IF_FAILED(AppendBuffer(data, length, &start, stop, media_start, &position));
    if (data == nullptr || length == 0) {
        return S_OK;
    }
    if (config_.framing == ConfigAAC::kUndecided) {
        // Without a configuration only ADTS can be read, and a source that delivers it in small
        // pieces may not have given a whole header yet.
        const ByteView held = buffer.Data();
        if (!config_.valid && held.size() < kAdtsHeaderBytes) {
            return S_OK;
        }
        // With a configuration the first buffer that has data decides alone. Without one all held
        // bytes are examined, so a header that arrives as 4 and then 3 bytes is still seen whole.
        config_.DetectFraming(config_.valid ? ByteView(data, length) : held);
    }
    if (config_.framing == ConfigAAC::kAdts) {
        return CutFrames(false);
    }
    // Raw frames without a configuration would make a track that no decoder can read.
    if (!config_.valid || config_.config.samplingFrequency == 0) {
        return LOG_FAILURE(E_FAIL);
    }
    // At 48000 Hz this is 10240000000 / 48000, truncated to 213333 units of 100 ns. The check
    // above keeps the divisor from being 0.
    const REFERENCE_TIME duration =
        kSamplesPerFrame * kUnitsPerSecond / config_.config.samplingFrequency;
    RETURN_IF_FAILED(QueueBufferSample(position, length, start, duration));
    return S_OK;
}

VQS::SyncWordParser* MP4MuxerStreamAAC::FrameScanner() {
    return config_.framing == ConfigAAC::kAdts ? &scanner_ : nullptr;
}

bool MP4MuxerStreamAAC::ParseFrameHeader(ByteView data, AudioFrame* frame) {
    if (!header_.Parse(data)) {
        return false;
    }
    // In ADTS the frame length counts the header too, so the header's length is handed over beside
    // it to tell the two apart.
    frame->length = header_.aac_frame_length;
    frame->header_length = static_cast<uint32_t>(header_.GetHeaderLength());
    frame->duration = header_.frameDuration;
    return true;
}

HRESULT MP4MuxerStreamAAC::BuildTrack(ZOLT_BOX::BOX_TRAK* trak) {
    RETURN_IF_FAILED(BuildSampleDescription(trak));
    RETURN_IF_FAILED(BuildAudioSampleTables(trak));
    return S_OK;
}

HRESULT MP4MuxerStreamAAC::BuildSampleDescription(ZOLT_BOX::BOX_TRAK* trak) {
    const VQS_AAC::AACAudioSpecificConfig& config = config_.config;
    auto entry = std::make_unique<ZOLT_BOX::BOX_SampleEntryAudio>(FourCC("mp4a"));
    entry->channelcount = config.channelConfiguration;
    entry->samplesize = kSampleSize;
    entry->samplerate = config.samplingFrequency;
    auto esds = MakeEsds(kObjectTypeMpeg4Audio, EsStreamType::kAudio);
    // The configuration is encoded anew for each description, and it must be set before the
    // descriptor box is moved into the entry.
    esds->descriptor.decoderConfig.decSpecificInfo.rawConfig.SetData(config_.Encode());
    entry->AddChild(std::move(esds));
    RETURN_IF_FAILED(DescribeTrack(trak, config.samplingFrequency, std::move(entry)));
    return S_OK;
}

}  // namespace ZOLTMUX
