// The audio entry points that the engine does not reach with hostile bytes: the AudioSpecificConfig
// and its parts, the LATM configurations of a LOAS frame, and the frame headers that each scanner
// finds. A configuration that reads and writes again must write the same once read back.
#include <array>
#include <memory>

#include "FuzzInput.h"
#include "streamparser/aac/AACHdr.h"
#include "streamparser/aac/AACLATM.h"
#include "streamparser/ac3/AC3Hdr.h"
#include "streamparser/aes/AESHdr.h"

namespace {

using namespace VQS_AAC;

Bytes Written(const AACAudioSpecificConfig& config) {
    return VQS::Serialise(
        [&](VQS::BitstreamWriter& writer) { WriteAudioSpecificConfig(writer, config); });
}

void AudioSpecificConfig(fuzz::FuzzInput& input) {
    const uint8_t channels = input.Number<uint8_t>(0, 15);
    const uint8_t object_type = input.Number<uint8_t>(0, 45);
    const ByteView data = input.Data();
    AACGASpecificConfig().ParseBytes(data, channels, object_type);
    AACTTSSpecificConfig().ParseBytes(data);

    AACAudioSpecificConfig config;
    if (!config.ParseBytes(data)) {
        return;
    }
    const Bytes written = Written(config);
    AACAudioSpecificConfig again;
    if (!again.ParseBytes(written) || Written(again) != written) {
        __builtin_trap();
    }
}

// A LOAS frame (ISO/IEC 14496-3 1.7.2) whose AudioMuxElement carries its StreamMuxConfig, or the
// configuration alone.
void Latm(fuzz::FuzzInput& input) {
    const ByteView data = input.Data();
    // Large: kept off the stack.
    const auto config = std::make_unique<AACLATMStreamMuxConfig>();
    VQS::BitstreamReader reader(data);
    if (reader.PeekBits(11) == 0x2B7) {
        reader.SkipBits(24);
        if (reader.GetBit()) {
            return;  // useSameStreamMux: no configuration in this frame
        }
    }
    if (!config->Parse(reader)) {
        return;
    }
    const auto lengths = std::make_unique<AACPayloadLengthInfo>();
    lengths->Parse(reader, *config);
    (void)VQS::Serialise(
        [&](VQS::BitstreamWriter& writer) { WritePayloadLengthInfo(writer, *lengths, *config); });
    // The writer leaves out what it cannot represent, so what it wrote is only read again.
    const Bytes written = VQS::Serialise(
        [&](VQS::BitstreamWriter& writer) { WriteStreamMuxConfig(writer, *config); });
    std::make_unique<AACLATMStreamMuxConfig>()->ParseBytes(written);
}

// Each frame header that a scanner finds, and the scan resumed behind it, as an audio stream does.
template <class Parser, class Header, class Length>
void Frames(ByteView data, bool end_of_stream, Length&& length) {
    Parser parser;
    parser.SetEndOfStream(end_of_stream);
    parser.SetBuffer(data);
    while (const uint8_t* const found = parser.FindNext()) {
        Header header;
        const ByteView rest = data.subspan(static_cast<size_t>(found - data.data()));
        if (header.Parse(rest)) {
            parser.Skip(static_cast<size_t>(std::max<int64_t>(length(header), 0)));
        }
    }
}

void SyncWords(fuzz::FuzzInput& input) {
    const uint8_t codec = input.Number<uint8_t>(0, 2);
    const bool end_of_stream = input.Flag();
    const ByteView data = input.Data();
    switch (codec) {
        case 0:
            Frames<AACParser, AACHdr>(data, end_of_stream, [](const AACHdr& header) {
                (void)VQS::Serialise([&](VQS::BitstreamWriter& writer) { header.Write(writer); });
                return header.aac_frame_length;
            });
            break;
        case 1:
            Frames<VQS_AC3::AC3Parser, VQS_AC3::AC3Hdr>(
                data, end_of_stream,
                [](const VQS_AC3::AC3Hdr& header) { return header.frameSize; });
            break;
        default:
            Frames<VQS_AES::AESParser, VQS_AES::AESHdr>(
                data, end_of_stream,
                [](const VQS_AES::AESHdr& header) { return header.frameLength; });
            break;
    }
}

constexpr std::array<fuzz::EntryPoint, 3> kEntryPoints = {AudioSpecificConfig, Latm, SyncWords};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunEntryPoint(data, size, kEntryPoints);
}
