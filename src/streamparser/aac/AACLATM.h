// The configuration structures of the LATM multiplex of ISO/IEC 14496-3 (1.7.3): the
// StreamMuxConfig, which holds one AudioSpecificConfig per stream of the multiplex, and the
// PayloadLengthInfo that precedes each payload. Only audioMuxVersion 0 is read.
#pragma once

#include <array>

#include "streamparser/aac/AACAudioSpecificConfig.h"

namespace VQS_AAC {

class AACLATMStreamMuxConfig : public VQS::BaseHeaderSimple {
public:
    // The widths of numProgram and numLayer allow 16 programs of 8 layers.
    static constexpr size_t kMaxPrograms = 16;
    static constexpr size_t kMaxLayers = 8;
    static constexpr size_t kMaxStreams = 256;

    void Reset() override;
    // False for audioMuxVersion 1, frameLengthType 2, and data that end within the structure.
    bool Parse(VQS::BitstreamReader& reader);
    bool ParseBytes(ByteView data);

    // The programs and the layers of a program, held to what the fields can count.
    size_t Programs() const;
    size_t Layers(size_t program) const;
    size_t Streams() const;

    uint8_t numSubFrames = 0;  // 6 bits
    uint8_t numProgram = 0;    // 4 bits: the programs less 1
    uint8_t allStreamsSameTimeFraming = 1;
    std::array<uint8_t, kMaxPrograms> numLayer{};  // 3 bits: the layers less 1
    std::array<std::array<uint8_t, kMaxPrograms>, kMaxPrograms> streamID{};
    // By stream number.
    std::array<uint8_t, kMaxStreams> frameLengthType{};
    std::array<uint16_t, kMaxStreams> frameLength{};  // 9 bits
    std::array<uint8_t, kMaxStreams> progSIndx{};
    std::array<uint8_t, kMaxStreams> laySIndx{};
    std::array<AACAudioSpecificConfig, kMaxStreams> audioSpecificConfig{};
};

// PayloadLengthInfo, ISO/IEC 14496-3 1.7.3.1.
class AACPayloadLengthInfo : public VQS::BaseHeaderSimple {
public:
    static constexpr size_t kMaxChunks = 16;

    // False when a chunk names a stream that the configuration does not have, a slot length
    // exceeds 16 bits, or the data end within the structure.
    bool Parse(VQS::BitstreamReader& reader, const AACLATMStreamMuxConfig& config);
    bool ParseBytes(ByteView data, const AACLATMStreamMuxConfig& config);

    std::array<uint16_t, AACLATMStreamMuxConfig::kMaxStreams> MuxSlotLengthBytes{};
    std::array<uint8_t, AACLATMStreamMuxConfig::kMaxStreams> MuxSlotLengthCoded{};
    std::array<uint8_t, AACLATMStreamMuxConfig::kMaxStreams> AuEndFlag{};
    std::array<uint8_t, kMaxChunks> progCIndx{};
    std::array<uint8_t, kMaxChunks> layCIndx{};
};

// audioMuxVersion 0 with allStreamsSameTimeFraming 1; every stream but the first uses the same
// configuration, and only frameLengthType 0 has its parameter written. True.
bool WriteStreamMuxConfig(VQS::BitstreamWriter& writer, const AACLATMStreamMuxConfig& config);
// The slot lengths of the streams of frameLengthType 0 when all share their time framing. True.
bool WritePayloadLengthInfo(VQS::BitstreamWriter& writer, const AACPayloadLengthInfo& info,
                            const AACLATMStreamMuxConfig& config);

}  // namespace VQS_AAC
