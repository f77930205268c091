#include "streamparser/mpeg4/MPEG4Descriptors.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "streamparser/BitstreamReader.h"

namespace VQS_MPEG4 {
namespace {

using VQS::BitstreamReader;
using VQS::BitstreamWriter;

// streamType and objectTypeIndication values of ISO/IEC 14496-1.
constexpr uint8_t kVisualStream = 0x04;
constexpr uint8_t kAudioStream = 0x05;
constexpr uint8_t kObjectTypeAVC = 0x21;
constexpr uint8_t kObjectTypeMPEG4Audio = 0x40;

// sizeOfInstance takes at most four bytes of 7 bits (ISO/IEC 14496-1 8.3.3).
constexpr size_t kMaxExpandableLength = (size_t{1} << 28) - 1;
constexpr size_t kMaxIODDescriptorLength = 0xFF;

// The rates that samplingFrequencyIndex stands for (ISO/IEC 14496-3); 12 to 14 are reserved.
constexpr std::array<uint32_t, 16> kSamplingFrequencies = {96000, 88200, 64000, 48000, 44100, 32000,
                                                           24000, 22050, 16000, 12000, 11025, 8000};
constexpr size_t kIndexedFrequencies = 12;
constexpr uint8_t kExplicitFrequency = 15;

struct Descriptor {
    uint8_t tag;
    ByteView contents;  // what the length declares, cut to the data
    uint32_t size;      // tag, length and contents
};

// A descriptor's tag and expandable length (ISO/IEC 14496-1 8.3.3), any number of bytes of it.
// Nothing when the data end within the length.
std::optional<Descriptor> OpenDescriptor(ByteView data) {
    data = data.first(std::min<size_t>(data.size(), std::numeric_limits<uint32_t>::max()));
    if (data.size() < 2) {
        return std::nullopt;
    }
    uint64_t length = 0;
    size_t position = 1;
    uint8_t byte = 0;
    do {
        if (position == data.size()) {
            return std::nullopt;
        }
        byte = data[position++];
        length = std::min<uint64_t>(length << 7 | (byte & 0x7F), data.size());
    } while ((byte & 0x80) != 0);
    const ByteView contents = data.subspan(position, std::min(length, data.size() - position));
    return Descriptor{data[0], contents, static_cast<uint32_t>(position + contents.size())};
}

std::optional<Descriptor> OpenDescriptor(ByteView data, uint8_t tag) {
    if (data.empty() || data[0] != tag) {
        return std::nullopt;
    }
    return OpenDescriptor(data);
}

void WriteExpandableLength(BitstreamWriter& writer, size_t length) {
    int bytes = 1;
    while (bytes < 4 && length >> (7 * bytes) != 0) {
        ++bytes;
    }
    for (int i = bytes - 1; i >= 0; --i) {
        const auto more = static_cast<uint8_t>(i > 0 ? 0x80 : 0);
        writer.PutByte(static_cast<uint8_t>(length >> (7 * i) & 0x7F) | more);
    }
}

// Tag, length and the contents that `contents` writes. It runs twice, first to measure, so a
// length of any size is written before its contents and nothing is written when it refuses.
template <class Contents>
bool WriteDescriptor(BitstreamWriter& writer, uint8_t tag, const Contents& contents) {
    BitstreamWriter counter;
    if (!contents(counter) || counter.GetBytePos() > kMaxExpandableLength) {
        return false;
    }
    writer.PutByte(tag);
    WriteExpandableLength(writer, counter.GetBytePos());
    return contents(writer);
}

// Time stamps may be up to 255 bits long; only the low 64 are kept.
uint64_t ReadLong(BitstreamReader& reader, uint32_t bits) {
    uint64_t value = 0;
    while (bits > 0) {
        const uint32_t count = std::min(bits, 32u);
        value = value << count | reader.GetBits(count);
        bits -= count;
    }
    return value;
}

void WriteLong(BitstreamWriter& writer, uint64_t value, uint32_t bits) {
    while (bits > 64) {
        const uint32_t zeros = std::min(bits - 64, 64u);
        writer.PutBits(0, zeros);
        bits -= zeros;
    }
    writer.PutBits(value, bits);
}

}  // namespace

// AudioSpecificConfig, ISO/IEC 14496-3 1.6.2.1: the fields before the object type's own.
bool MPEG4DescriptorDecoderSpecificInfo::MPEG4ConfigAudioSpecific::Parse(ByteView config) {
    if (config.empty()) {
        return false;
    }
    BitstreamReader reader(config);
    audioObjectType = reader.GetBits<uint8_t>(5);
    samplingFrequencyIndex = reader.GetBits<uint8_t>(4);
    samplingFrequency = samplingFrequencyIndex == kExplicitFrequency
                            ? reader.GetBits(24)
                            : kSamplingFrequencies[samplingFrequencyIndex];
    channelConfiguration = reader.GetBits<uint8_t>(4);
    raw.assign(config.begin(), config.end());
    valid = true;
    return true;
}

bool MPEG4DescriptorDecoderSpecificInfo::MPEG4ConfigAudioSpecific::Write(
    BitstreamWriter& writer) const {
    if (!raw.empty()) {
        writer.PutBytes(raw);
        return true;
    }
    const auto indexed_end = kSamplingFrequencies.begin() + kIndexedFrequencies;
    const auto known =
        std::ranges::find(kSamplingFrequencies.begin(), indexed_end, samplingFrequency);
    const uint8_t index = known != indexed_end
                              ? static_cast<uint8_t>(known - kSamplingFrequencies.begin())
                              : kExplicitFrequency;
    writer.PutBits(audioObjectType, 5);
    writer.PutBits(index, 4);
    if (index == kExplicitFrequency) {
        writer.PutBits(samplingFrequency, 24);
    }
    writer.PutBits(channelConfiguration, 4);
    writer.PutBits(0, 3);  // 13 or 37 bits so far: pad to a byte
    return true;
}

// DecoderSpecificInfo, ISO/IEC 14496-1 7.2.6.7.
bool MPEG4DescriptorDecoderSpecificInfo::Write(BitstreamWriter& writer) const {
    return WriteDescriptor(writer, kDecSpecificInfoTag, [this](BitstreamWriter& out) {
        if (audioConfig.valid && !audioConfig.Write(out)) {
            return false;
        }
        if (avcConfig.valid && !avcConfig.Write(out)) {
            return false;
        }
        out.PutBytes(rawConfig.GetData());
        return true;
    });
}

bool MPEG4DescriptorDecoderSpecificInfo::Read(ByteView data, uint32_t* consumed,
                                              uint8_t objectTypeIndication, uint8_t streamType) {
    const auto descriptor = OpenDescriptor(data, kDecSpecificInfoTag);
    if (!descriptor) {
        return false;
    }
    // The payload is one configuration: none of an earlier one may be written with it.
    audioConfig = {};
    avcConfig = {};
    rawConfig = {};
    const ByteView payload = descriptor->contents;
    if (streamType == kAudioStream && objectTypeIndication == kObjectTypeMPEG4Audio) {
        audioConfig.Parse(payload);
    } else if (streamType != kVisualStream || objectTypeIndication != kObjectTypeAVC ||
               FAILED(avcConfig.Parse(payload))) {
        rawConfig.SetData(payload);
        rawConfig.valid = true;
    }
    present = true;
    *consumed = descriptor->size;
    return true;
}

// SLConfigDescriptor, ISO/IEC 14496-1 7.3.2.3.
void MPEG4DescriptorSLConfig::Reset() {
    *this = MPEG4DescriptorSLConfig();
}

void MPEG4DescriptorSLConfig::SetPredefined(uint8_t value) {
    Reset();
    predefined = value;
    timeStampResolution = 0;
    timeStampLength = 0;
    // ISO/IEC 14496-1 7.3.2.3.2: 1 is the null SL packet header, 2 the one of MP4 files.
    if (value == 1 || value == 2) {
        useTimeStampsFlag = value == 2 ? 1 : 0;
        timeStampResolution = 1000;
        timeStampLength = 32;
    }
    valid = true;
}

bool MPEG4DescriptorSLConfig::Write(BitstreamWriter& writer) const {
    return WriteDescriptor(writer, kSLConfigDescrTag, [this](BitstreamWriter& out) {
        out.PutByte(predefined);
        if (predefined == 0) {
            for (const uint8_t flag :
                 {useAccessUnitStartFlag, useAccessUnitEndFlag, useRandomAccessPointFlag,
                  hasRandomAccessUnitsOnlyFlag, usePaddingFlag, useTimeStampsFlag, useIdleFlag,
                  durationFlag}) {
                out.PutBits(flag, 1);
            }
            out.PutBits(timeStampResolution, 32);
            out.PutBits(OCRResolution, 32);
            out.PutByte(timeStampLength);
            out.PutByte(OCRLength);
            out.PutByte(AU_Length);
            out.PutByte(instantBitrateLength);
            out.PutBits(degradationPriorityLength, 4);
            out.PutBits(AU_seqNumLength, 5);
            out.PutBits(packetSeqNumLength, 5);
            out.PutBits(0b11, 2);
        }
        if (durationFlag != 0) {
            out.PutBits(timeScale, 32);
            out.PutU16(accessUnitDuration);
            out.PutU16(compositionUnitDuration);
        }
        if (useTimeStampsFlag == 0) {
            WriteLong(out, startDecodingTimeStamp, timeStampLength);
            WriteLong(out, startCompositionTimeStamp, timeStampLength);
            out.PutBits(0, (8 - 2 * timeStampLength % 8) % 8);
        }
        return true;
    });
}

bool MPEG4DescriptorSLConfig::Read(ByteView data, uint32_t* consumed) {
    const auto descriptor = OpenDescriptor(data, kSLConfigDescrTag);
    if (!descriptor) {
        return false;
    }
    BitstreamReader reader(descriptor->contents);
    const uint8_t value = reader.GetBits<uint8_t>(8);
    if (value == 1 || value == 2) {
        SetPredefined(value);
    }
    predefined = value;
    if (predefined == 0) {
        for (uint8_t* flag : {&useAccessUnitStartFlag, &useAccessUnitEndFlag,
                              &useRandomAccessPointFlag, &hasRandomAccessUnitsOnlyFlag,
                              &usePaddingFlag, &useTimeStampsFlag, &useIdleFlag, &durationFlag}) {
            *flag = reader.GetBits<uint8_t>(1);
        }
        timeStampResolution = reader.GetBits(32);
        OCRResolution = reader.GetBits(32);
        timeStampLength = reader.GetBits<uint8_t>(8);
        OCRLength = reader.GetBits<uint8_t>(8);
        AU_Length = reader.GetBits<uint8_t>(8);
        instantBitrateLength = reader.GetBits<uint8_t>(8);
        degradationPriorityLength = reader.GetBits<uint8_t>(4);
        AU_seqNumLength = reader.GetBits<uint8_t>(5);
        packetSeqNumLength = reader.GetBits<uint8_t>(5);
        reader.SkipBits(2);
    }
    if (durationFlag != 0) {
        timeScale = reader.GetBits(32);
        accessUnitDuration = reader.GetBits<uint16_t>(16);
        compositionUnitDuration = reader.GetBits<uint16_t>(16);
    }
    if (useTimeStampsFlag == 0) {
        startDecodingTimeStamp = ReadLong(reader, timeStampLength);
        startCompositionTimeStamp = ReadLong(reader, timeStampLength);
    }
    if (reader.IsPastEnd()) {
        return false;
    }
    valid = true;
    *consumed = descriptor->size;
    return true;
}

// A run of descriptors. Those of tags not known here are skipped whole, by their length.
bool MPEG4DescriptorParser::ParseDescriptors(ByteView data) {
    too_deep_ = false;
    while (data.size() > 1) {
        if (nesting_ >= kMaxNesting) {
            too_deep_ = true;
            return false;
        }
        uint32_t consumed = 0;
        if (!ReadNested(data, &consumed)) {
            if (too_deep_) {
                return false;
            }
            const auto unknown = OpenDescriptor(data);
            consumed = unknown ? unknown->size : static_cast<uint32_t>(data.size());
        }
        data = data.subspan(std::min<size_t>(consumed, data.size()));
    }
    return true;
}

bool MPEG4DescriptorParser::ReadNested(ByteView data, uint32_t* consumed) {
    // Each nested descriptor starts afresh, so that nothing of an earlier one stays in it.
    const auto read_below = [this](MPEG4DescriptorParser& nested, auto read) {
        nested.nesting_ = nesting_ + 1;
        const bool read_whole = read();
        too_deep_ = too_deep_ || nested.too_deep_;
        return read_whole;
    };
    switch (data[0]) {
        case kIOD_descriptor_tag: {
            MPEG4DescriptorIOD iod;
            if (!read_below(iod, [&] { return iod.ReadIODDescriptor(data, consumed); })) {
                return false;
            }
            OnIOD(iod);
            return true;
        }
        case kObjectDescrTag: {
            MPEG4DescriptorOD od;
            if (!read_below(od, [&] { return od.Read(data, consumed); })) {
                return false;
            }
            OnOD(od);
            return true;
        }
        case kES_DescrTag: {
            MPEG4DescriptorES es;
            if (!read_below(es, [&] { return es.Read(data, consumed); })) {
                return false;
            }
            OnES(es);
            return true;
        }
        case kSLConfigDescrTag: {
            MPEG4DescriptorSLConfig config;
            if (!config.Read(data, consumed)) {
                return false;
            }
            OnSLConfig(config);
            return true;
        }
        case kDecoderConfigDescrTag: {
            MPEG4DescriptorDecoderConfig config;
            if (!config.Read(data, consumed)) {
                return false;
            }
            OnDecoderConfig(config);
            return true;
        }
        default:
            return false;
    }
}

// DecoderConfigDescriptor, ISO/IEC 14496-1 7.2.6.6.
void MPEG4DescriptorDecoderConfig::Reset() {
    objectTypeIndication = 0;
    streamType = 0;
    upStream = 0;
    bufferSizeDB = 0;
    maxBitrate = 0;
    avgBitrate = 0;
    valid = false;
}

bool MPEG4DescriptorDecoderConfig::Write(BitstreamWriter& writer) const {
    return WriteDescriptor(writer, kDecoderConfigDescrTag, [this](BitstreamWriter& out) {
        out.PutByte(objectTypeIndication);
        out.PutBits(streamType, 6);
        out.PutBits(upStream, 1);
        out.PutBits(1, 1);  // reserved
        out.PutBits(bufferSizeDB, 24);
        out.PutBits(maxBitrate, 32);
        out.PutBits(avgBitrate, 32);
        return !decSpecificInfo.IsPresent() || decSpecificInfo.Write(out);
    });
}

bool MPEG4DescriptorDecoderConfig::Read(ByteView data, uint32_t* consumed) {
    constexpr size_t kFixedBytes = 13;
    const auto descriptor = OpenDescriptor(data, kDecoderConfigDescrTag);
    if (!descriptor || descriptor->contents.size() < kFixedBytes) {
        return false;
    }
    BitstreamReader reader(descriptor->contents);
    objectTypeIndication = reader.GetBits<uint8_t>(8);
    streamType = reader.GetBits<uint8_t>(6);
    upStream = reader.GetBits<uint8_t>(1);
    reader.SkipBits(1);
    bufferSizeDB = reader.GetBits(24);
    maxBitrate = reader.GetBits(32);
    avgBitrate = reader.GetBits(32);
    // What may follow the DecoderSpecificInfo, the profileLevelIndicationIndexDescriptors, is
    // not kept.
    if (const ByteView rest = descriptor->contents.subspan(kFixedBytes); rest.size() >= 2) {
        uint32_t info_size = 0;
        decSpecificInfo.Read(rest, &info_size, objectTypeIndication, streamType);
    }
    valid = true;
    *consumed = descriptor->size;
    return true;
}

// ES_Descriptor, ISO/IEC 14496-1 7.2.6.5.
void MPEG4DescriptorES::Reset() {
    ES_ID = 0;
    streamDependenceFlag = 0;
    URL_Flag = 0;
    OCRstreamFlag = 0;
    streamPriority = 0;
    OCR_ES_Id = 0;
    slConfig.Reset();
    decoderConfig.Reset();
    valid = false;
}

bool MPEG4DescriptorES::Write(BitstreamWriter& writer) const {
    return WriteDescriptor(writer, kES_DescrTag, [this](BitstreamWriter& out) {
        out.PutU16(ES_ID);
        out.PutBits(streamDependenceFlag, 1);
        out.PutBits(URL_Flag, 1);
        out.PutBits(OCRstreamFlag, 1);
        out.PutBits(streamPriority, 5);
        if (streamDependenceFlag != 0) {
            out.PutU16(0);  // dependsOn_ES_ID
        }
        if (URL_Flag != 0) {
            out.PutByte(0);  // URLlength
        }
        if (OCRstreamFlag != 0) {
            out.PutU16(OCR_ES_Id);
        }
        if (decoderConfig.IsValid() && !decoderConfig.Write(out)) {
            return false;
        }
        return !slConfig.IsValid() || slConfig.Write(out);
    });
}

bool MPEG4DescriptorES::Read(ByteView data, uint32_t* consumed) {
    const auto descriptor = OpenDescriptor(data, kES_DescrTag);
    if (!descriptor) {
        return false;
    }
    BitstreamReader reader(descriptor->contents);
    ES_ID = reader.GetBits<uint16_t>(16);
    streamDependenceFlag = reader.GetBits<uint8_t>(1);
    URL_Flag = reader.GetBits<uint8_t>(1);
    OCRstreamFlag = reader.GetBits<uint8_t>(1);
    streamPriority = reader.GetBits<uint8_t>(5);
    if (streamDependenceFlag != 0) {
        reader.SkipBits(16);  // dependsOn_ES_ID
    }
    if (URL_Flag != 0) {
        reader.SkipBits(8 * uint64_t{reader.GetBits(8)});  // URLlength, URLstring
    }
    if (OCRstreamFlag != 0) {
        OCR_ES_Id = reader.GetBits<uint16_t>(16);
    }
    if (reader.IsPastEnd()) {
        return false;
    }
    valid = true;
    if (!ParseDescriptors(descriptor->contents.subspan(reader.GetBytePos()))) {
        return false;
    }
    *consumed = descriptor->size;
    return true;
}

// ObjectDescriptor, ISO/IEC 14496-1 7.2.6.3.
void MPEG4DescriptorOD::Reset() {
    ObjectDescriptorID = 0;
    URL_Flag = 0;
    esDescr.clear();
    valid = false;
}

bool MPEG4DescriptorOD::Write(BitstreamWriter& writer, uint8_t tag) const {
    return WriteDescriptor(writer, tag, [this](BitstreamWriter& out) {
        out.PutBits(ObjectDescriptorID, 10);
        out.PutBits(URL_Flag, 1);
        out.PutBits(0b11111, 5);  // reserved
        return std::ranges::all_of(esDescr, [&](const auto& es) { return es.Write(out); });
    });
}

bool MPEG4DescriptorOD::Read(ByteView data, uint32_t* consumed, uint8_t tag) {
    constexpr size_t kFixedBytes = 2;
    const auto descriptor = OpenDescriptor(data, tag);
    if (!descriptor || descriptor->contents.size() < kFixedBytes) {
        return false;
    }
    BitstreamReader reader(descriptor->contents);
    ObjectDescriptorID = reader.GetBits<uint8_t>(10);
    URL_Flag = reader.GetBits<uint8_t>(1);
    valid = true;
    if (!ParseDescriptors(descriptor->contents.subspan(kFixedBytes))) {
        return false;
    }
    *consumed = descriptor->size;
    return true;
}

void MPEG4DescriptorOD::Merge(const MPEG4DescriptorOD& other) {
    for (const MPEG4DescriptorES& es : other.esDescr) {
        if (auto listed = std::ranges::find(esDescr, es.ES_ID, &MPEG4DescriptorES::ES_ID);
            listed != esDescr.end()) {
            *listed = es;
        } else {
            OnES(es);
        }
    }
}

// InitialObjectDescriptor, ISO/IEC 14496-1 7.2.6.4.
bool MPEG4DescriptorIOD::Write(BitstreamWriter& writer, uint8_t tag) const {
    return WriteDescriptor(writer, tag, [this](BitstreamWriter& out) {
        out.PutBits(ObjectDescriptorID, 10);
        out.PutBits(URL_Flag, 1);
        out.PutBits(includeInlineProfileLevelFlag, 1);
        out.PutBits(0b1111, 4);  // reserved
        out.PutByte(ODProfileLevelIndication);
        out.PutByte(sceneProfileLevelIndication);
        out.PutByte(audioProfileLevelIndication);
        out.PutByte(visualProfileLevelIndication);
        out.PutByte(graphicsProfileLevelIndication);
        return std::ranges::all_of(esDescr, [&](const auto& es) { return es.Write(out); });
    });
}

bool MPEG4DescriptorIOD::Read(ByteView data, uint32_t* consumed, uint8_t tag) {
    constexpr size_t kFixedBytes = 7;
    const auto descriptor = OpenDescriptor(data, tag);
    if (!descriptor || descriptor->contents.size() < kFixedBytes) {
        return false;
    }
    BitstreamReader reader(descriptor->contents);
    ObjectDescriptorID = reader.GetBits<uint8_t>(10);
    URL_Flag = reader.GetBits<uint8_t>(1);
    includeInlineProfileLevelFlag = reader.GetBits<uint8_t>(1);
    reader.SkipBits(4);
    ODProfileLevelIndication = reader.GetBits<uint8_t>(8);
    sceneProfileLevelIndication = reader.GetBits<uint8_t>(8);
    audioProfileLevelIndication = reader.GetBits<uint8_t>(8);
    visualProfileLevelIndication = reader.GetBits<uint8_t>(8);
    graphicsProfileLevelIndication = reader.GetBits<uint8_t>(8);
    ClearES();
    if (!ParseDescriptors(descriptor->contents.subspan(kFixedBytes))) {
        return false;
    }
    valid = true;
    *consumed = descriptor->size;
    return true;
}

// IOD_descriptor of ISO/IEC 13818-1.
bool MPEG4DescriptorIOD::WriteIODDescriptor(BitstreamWriter& writer) const {
    BitstreamWriter counter;
    if (!Write(counter, kInitialObjectDescrTag)) {
        return false;
    }
    const size_t descriptor_length = 2 + counter.GetBytePos();
    if (descriptor_length > kMaxIODDescriptorLength) {
        return false;
    }
    writer.PutByte(kIOD_descriptor_tag);
    writer.PutByte(static_cast<uint8_t>(descriptor_length));
    writer.PutByte(Scope_of_IOD_label);
    writer.PutByte(IOD_label);
    return Write(writer, kInitialObjectDescrTag);
}

bool MPEG4DescriptorIOD::ReadIODDescriptor(ByteView data, uint32_t* consumed) {
    if (data.size() < 4 || data[0] != kIOD_descriptor_tag) {
        return false;
    }
    const ByteView contents = data.subspan(2, std::min<size_t>(data[1], data.size() - 2));
    uint32_t inner_size = 0;
    if (contents.size() < 2 || !Read(contents.subspan(2), &inner_size, kInitialObjectDescrTag)) {
        return false;
    }
    Scope_of_IOD_label = contents[0];
    IOD_label = contents[1];
    *consumed = static_cast<uint32_t>(2 + contents.size());
    return true;
}

MPEG4DescriptorES* MPEG4DescriptorIOD::FindES(uint16_t ES_ID) {
    const auto found = std::ranges::find(esDescr, ES_ID, &MPEG4DescriptorES::ES_ID);
    return found != esDescr.end() ? &*found : nullptr;
}

}  // namespace VQS_MPEG4
