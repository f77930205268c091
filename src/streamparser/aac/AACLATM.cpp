/*
 * Reads and writes the two LATM structures bit by bit. A stream's number is its running count over
 * programs and layers: the configuration's Parse records it in streamID, with progSIndx and
 * laySIndx as the way back, and the per-stream arrays are indexed by it. Which bits the payload
 * length structure has depends on frameLengthType and allStreamsSameTimeFraming, so the
 * configuration must be parsed or filled first and passed along. The writers put out a narrower
 * form than the readers accept.
 */
#include "streamparser/aac/AACLATM.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace VQS_AAC {
namespace {

using VQS::BitstreamReader;
using VQS::BitstreamWriter;

// frameLengthType values of ISO/IEC 14496-3 Table 1.44.
constexpr uint8_t kFrameLengthVariable = 0;
constexpr uint8_t kFrameLengthFixed = 1;
constexpr uint8_t kFrameLengthReserved = 2;
constexpr uint8_t kFrameLengthCelpFirst = 3;
constexpr uint8_t kFrameLengthCelpLast = 5;
constexpr uint8_t kFrameLengthHvxcFirst = 6;
// The CELP and HVXC types whose payload length is coded in two bits.
constexpr std::array<uint8_t, 3> kCodedSlotLengthTypes = {3, 5, 7};
constexpr uint8_t kLatmBufferFullnessVariable = 0xFF;
// A slot length is a run of bytes of 255 closed by a smaller one.
constexpr uint32_t kSlotLengthContinues = 255;
constexpr uint32_t kOtherDataMinBits = 32;

bool HasCodedSlotLength(uint8_t type) {
    return std::ranges::find(kCodedSlotLengthTypes, type) != kCodedSlotLengthTypes.end();
}

// The slot length of PayloadLengthInfo; nothing when it runs past the data or past 16 bits.
std::optional<uint16_t> ReadSlotLength(BitstreamReader& reader) {
    uint32_t length = 0;
    uint32_t tmp = 0;
    do {
        // Bytes 255, 255, 10 add up to 520, and 255, 0 to 255.
        tmp = reader.GetBits(8);
        length += tmp;
        // Tested after each byte, so a long run of 255 ends here before the 32-bit sum could wrap.
        if (reader.IsPastEnd() || length > std::numeric_limits<uint16_t>::max()) {
            return std::nullopt;
        }
    } while (tmp == kSlotLengthContinues);
    return static_cast<uint16_t>(length);
}

}  // namespace

// Leaves one program with one layer, so entry 0 is all that Programs, Layers and Streams count.
// The entries behind it, and all of frameLength and audioSpecificConfig, keep what an earlier
// parse put there.
void AACLATMStreamMuxConfig::Reset() {
    BaseHeaderSimple::Reset();
    numSubFrames = 0;
    numProgram = 0;
    allStreamsSameTimeFraming = 1;
    numLayer[0] = 0;
    streamID[0][0] = 0;
    frameLengthType[0] = 0;
    progSIndx[0] = 0;
    laySIndx[0] = 0;
}

size_t AACLATMStreamMuxConfig::Programs() const {
    // Stored less 1, so 0 means one program. The cap matters for a numProgram set by hand, as
    // numLayer has 16 entries.
    return std::min<size_t>(size_t{numProgram} + 1, kMaxPrograms);
}

size_t AACLATMStreamMuxConfig::Layers(size_t program) const {
    return std::min<size_t>(size_t{numLayer[program]} + 1, kMaxLayers);
}

size_t AACLATMStreamMuxConfig::Streams() const {
    size_t streams = 0;
    for (size_t prog = 0; prog < Programs(); ++prog) {
        streams += Layers(prog);
    }
    return streams;
}

// StreamMuxConfig, ISO/IEC 14496-3 1.7.3.1, audioMuxVersion 0.
bool AACLATMStreamMuxConfig::Parse(BitstreamReader& reader) {
    Reset();
    if (reader.GetBit()) {  // audioMuxVersion
        return false;
    }
    allStreamsSameTimeFraming = reader.GetBits<uint8_t>(1);
    numSubFrames = reader.GetBits<uint8_t>(6);
    numProgram = reader.GetBits<uint8_t>(4);
    size_t streamCnt = 0;
    for (size_t prog = 0; prog < Programs(); ++prog) {
        if (reader.GetBytesLeft() <= 0) {
            return false;
        }
        numLayer[prog] = reader.GetBits<uint8_t>(3);
        for (size_t lay = 0; lay < Layers(prog); ++lay, ++streamCnt) {
            // With two layers in program 0 and one in program 1, the last stream gets number 2,
            // progSIndx 1 and laySIndx 0.
            progSIndx[streamCnt] = static_cast<uint8_t>(prog);
            laySIndx[streamCnt] = static_cast<uint8_t>(lay);
            streamID[prog][lay] = static_cast<uint8_t>(streamCnt);
            const bool first = prog == 0 && lay == 0;
            // The first stream has no useSameConfig bit. The short circuit leaves the reader in
            // place, where a read would shift all later fields by one bit.
            const bool useSameConfig = !first && reader.GetBit();
            if (useSameConfig) {
                // Stream 0 takes the other branch, so a predecessor exists; it may be the last
                // layer of the program before.
                audioSpecificConfig[streamCnt] = audioSpecificConfig[streamCnt - 1];
            } else {
                AACAudioSpecificConfig config;
                // The result does not tell of truncated data. The tests of the reader below do,
                // for the first stream the one that ends the loop body.
                config.Parse(reader);
                audioSpecificConfig[streamCnt] = config;
                if (!first && !reader.HasMoreData()) {
                    return false;
                }
            }
            const auto type = reader.GetBits<uint8_t>(3);
            frameLengthType[streamCnt] = type;
            if (type == kFrameLengthVariable) {
                reader.SkipBits(8);  // latmBufferFullness
            } else if (type == kFrameLengthFixed) {
                frameLength[streamCnt] = reader.GetBits<uint16_t>(9);
            } else if (type == kFrameLengthReserved) {
                return false;
            } else if (type >= kFrameLengthCelpFirst && type <= kFrameLengthCelpLast) {
                reader.SkipBits(6);  // CELPframeLengthTableIndex
            } else if (type >= kFrameLengthHvxcFirst) {
                // The type has three bits, so this branch takes 6 and 7.
                reader.SkipBits(1);  // HVXCframeLengthTableIndex
            }
            if (reader.IsPastEnd()) {
                return false;
            }
        }
    }
    if (reader.GetBit()) {  // otherDataPresent
        if (reader.GetBitsLeft() < kOtherDataMinBits) {
            return false;
        }
        bool otherDataLenEsc = false;
        do {
            if (!reader.HasMoreData()) {
                return false;
            }
            otherDataLenEsc = reader.GetBit();
            reader.SkipBits(8);  // otherDataLenTmp
        } while (otherDataLenEsc);
    }
    if (reader.GetBitsLeft() < 1) {
        return false;
    }
    if (reader.GetBit()) {  // crcCheckPresent
        if (reader.GetBitsLeft() < 8) {
            return false;
        }
        reader.SkipBits(8);  // crcCheckSum
    }
    valid = true;
    return true;
}

// The reader is local, so the caller does not learn where the structure ended; Parse serves when
// more data follow.
bool AACLATMStreamMuxConfig::ParseBytes(ByteView data) {
    BitstreamReader reader(data);
    return Parse(reader);
}

// PayloadLengthInfo, ISO/IEC 14496-3 1.7.3.1.
bool AACPayloadLengthInfo::Parse(BitstreamReader& reader, const AACLATMStreamMuxConfig& config) {
    Reset();
    // Serves both layouts. Types 1, 4 and 6 take no bits here, and an array entry is written just
    // for the types that use it, so check frameLengthType before reading one.
    const auto read_stream = [&](uint8_t stream, bool with_end_flag) {
        const uint8_t type = config.frameLengthType[stream];
        if (type == kFrameLengthVariable) {
            const std::optional<uint16_t> length = ReadSlotLength(reader);
            if (!length) {
                return false;
            }
            MuxSlotLengthBytes[stream] = *length;
            if (with_end_flag) {
                AuEndFlag[stream] = reader.GetBits<uint8_t>(1);
            }
        } else if (HasCodedSlotLength(type)) {
            MuxSlotLengthCoded[stream] = reader.GetBits<uint8_t>(2);
        }
        return !reader.IsPastEnd();
    };
    if (config.allStreamsSameTimeFraming != 0) {
        // The lengths come without stream numbers, so this order must match the one in which the
        // configuration numbered its streams.
        for (size_t prog = 0; prog < config.Programs(); ++prog) {
            for (size_t lay = 0; lay < config.Layers(prog); ++lay) {
                if (!read_stream(config.streamID[prog][lay], false)) {
                    return false;
                }
            }
        }
    } else {
        // Coded less 1: 1 to 16 chunks, which is the size of progCIndx and layCIndx.
        const size_t numChunk = size_t{reader.GetBits(4)} + 1;
        for (size_t chunk = 0; chunk < numChunk; ++chunk) {
            const auto streamIndx = reader.GetBits<uint8_t>(4);
            // Must precede the lookups, as entries past Streams() may date from an earlier
            // configuration. With three streams, 2 passes and 3 fails.
            if (streamIndx >= config.Streams()) {
                return false;
            }
            const uint8_t prog = progCIndx[chunk] = config.progSIndx[streamIndx];
            const uint8_t lay = layCIndx[chunk] = config.laySIndx[streamIndx];
            if (prog >= AACLATMStreamMuxConfig::kMaxPrograms ||
                lay >= AACLATMStreamMuxConfig::kMaxLayers ||
                !read_stream(config.streamID[prog][lay], true)) {
                return false;
            }
        }
    }
    valid = true;
    return true;
}

bool AACPayloadLengthInfo::ParseBytes(ByteView data, const AACLATMStreamMuxConfig& config) {
    BitstreamReader reader(data);
    return Parse(reader, config);
}

// Order and widths must mirror Parse. With one program, 15 bits precede the first
// AudioSpecificConfig, so it does not start on a byte boundary of the structure.
bool WriteStreamMuxConfig(BitstreamWriter& writer, const AACLATMStreamMuxConfig& config) {
    writer.PutBits(0, 1);  // audioMuxVersion
    writer.PutBits(1, 1);  // allStreamsSameTimeFraming
    writer.PutBits(config.numSubFrames, 6);
    writer.PutBits(config.numProgram, 4);
    size_t streamCnt = 0;
    for (size_t prog = 0; prog < config.Programs(); ++prog) {
        writer.PutBits(config.numLayer[prog], 3);
        for (size_t lay = 0; lay < config.Layers(prog); ++lay, ++streamCnt) {
            if (prog == 0 && lay == 0) {
                WriteAudioSpecificConfig(writer, config.audioSpecificConfig[streamCnt]);
            } else {
                writer.PutBits(1, 1);  // useSameConfig
            }
            const uint8_t type = config.frameLengthType[streamCnt];
            writer.PutBits(type, 3);
            if (type == kFrameLengthVariable) {
                writer.PutBits(kLatmBufferFullnessVariable, 8);
            }
        }
    }
    writer.PutBits(0, 1);  // otherDataPresent
    writer.PutBits(0, 1);  // crcCheckPresent
    return true;
}

bool WritePayloadLengthInfo(BitstreamWriter& writer, const AACPayloadLengthInfo& info,
                            const AACLATMStreamMuxConfig& config) {
    if (config.allStreamsSameTimeFraming == 0) {
        return true;
    }
    for (size_t prog = 0; prog < config.Programs(); ++prog) {
        for (size_t lay = 0; lay < config.Layers(prog); ++lay) {
            // A configuration built by hand needs streamID filled with the running count:
            // WriteStreamMuxConfig does without it, but the slot lengths are looked up through it.
            const uint8_t stream = config.streamID[prog][lay];
            if (config.frameLengthType[stream] != kFrameLengthVariable) {
                continue;
            }
            uint32_t length = info.MuxSlotLengthBytes[stream];
            for (; length >= kSlotLengthContinues; length -= kSlotLengthContinues) {
                writer.PutBits(kSlotLengthContinues, 8);
            }
            // Written even when 0, since the reader goes on after a 255: a length of 255 becomes
            // 255, 0 and 520 becomes 255, 255, 10.
            writer.PutBits(length, 8);
        }
    }
    return true;
}

}  // namespace VQS_AAC
