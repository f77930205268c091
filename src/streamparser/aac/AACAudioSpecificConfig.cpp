/*
 * Turns an AudioSpecificConfig into fields and back, so that parsed bytes can be written again
 * exactly. Parse reads the common head, branches on the object type into one of the specific
 * configs, and then looks for epConfig and for the trailing SBR and PS signalling. ParseBytes at
 * once runs the writer on the result and compares; where the bytes differ it keeps the source in
 * `raw`, which the writer then replays instead of the fields. The parts follow each other in one
 * shared BitstreamReader, so a part that takes a bit too many or too few shifts everything behind
 * it.
 */
#include "streamparser/aac/AACAudioSpecificConfig.h"

#include <algorithm>
#include <ranges>

#include "streamparser/aac/AACSamplingFrequency.h"

namespace VQS_AAC {
namespace {

using VQS::BitstreamReader;
using VQS::BitstreamWriter;

// Audio object types of ISO/IEC 14496-3 1.5.1.1.
constexpr uint8_t kObjectTypeSBR = 5;
constexpr uint8_t kObjectTypeLTP = 4;
constexpr uint8_t kObjectTypeScalable = 6;
constexpr uint8_t kObjectTypeTwinVQ = 7;
constexpr uint8_t kObjectTypeTTSI = 12;
constexpr uint8_t kObjectTypeMainSynthetic = 13;
constexpr uint8_t kObjectTypeAlgorithmicSynthesis = 16;
constexpr uint8_t kObjectTypeER_AAC_LC = 17;
constexpr uint8_t kObjectTypeER_AAC_LTP = 19;
constexpr uint8_t kObjectTypeER_AAC_Scalable = 20;
constexpr uint8_t kObjectTypeER_BSAC = 22;
constexpr uint8_t kObjectTypeER_AAC_LD = 23;
constexpr uint8_t kObjectTypeER_Parametric = 27;
constexpr uint8_t kObjectTypePS = 29;
// The 5-bit field's escape, and the first type that needs it.
constexpr uint8_t kObjectTypeEscape = 31;
constexpr uint8_t kFirstEscapedObjectType = 32;
constexpr uint8_t kEpConfigDirectMapping = 3;
// What the zero-filled buffer of the engine's sample entry holds, and far more than the fields
// can take.
constexpr size_t kMaxWrittenBytes = 128;

// Covers 1 to 4, 6 and 7. Type 5 is left out because it only announces SBR: Parse reads the core
// type in its place before it asks here.
bool IsGeneralAudio(uint8_t type) {
    return (type >= 1 && type <= kObjectTypeLTP) || type == kObjectTypeScalable ||
           type == kObjectTypeTwinVQ;
}

// Types 17 and 19 to 27, for which Parse reads epConfig. The range is wider than that of
// IsErrorResilientGeneralAudio, which ends at 23: types 24 to 27 have an epConfig but no
// GASpecificConfig.
bool IsErrorResilient(uint8_t type) {
    return type == kObjectTypeER_AAC_LC ||
           (type >= kObjectTypeER_AAC_LTP && type <= kObjectTypeER_Parametric);
}

bool IsErrorResilientGeneralAudio(uint8_t type) {
    return type == kObjectTypeER_AAC_LC ||
           (type >= kObjectTypeER_AAC_LTP && type <= kObjectTypeER_AAC_LD);
}

// GetAudioObjectType(), ISO/IEC 14496-3 1.6.2.1.
uint8_t GetAudioObjectType(BitstreamReader& reader) {
    // A value below 31 is the type itself. 31 brings in six more bits, so 11111 000010 is 32 + 2 =
    // 34; the highest type is 32 + 63 = 95, and 31 itself never comes out.
    const auto type = reader.GetBits<uint8_t>(5);
    return type == kObjectTypeEscape ? kFirstEscapedObjectType + reader.GetBits<uint8_t>(6) : type;
}

void PutAudioObjectType(BitstreamWriter& writer, uint8_t type) {
    if (type >= kObjectTypeEscape) {
        writer.PutBits(kObjectTypeEscape, 5);
        writer.PutBits(type - kFirstEscapedObjectType, 6);
    } else {
        writer.PutBits(type, 5);
    }
}

// The rate of a samplingFrequencyIndex, and the 24-bit rate behind the index 15.
uint32_t GetSamplingFrequency(BitstreamReader& reader, uint8_t index) {
    return index == kExplicitFrequencyIndex ? reader.GetBits(24)
                                            : SamplingFrequencyOfIndex(index, 0);
}

// The last index of the table (13 and 14 standing for 0) that gives the rate, else 15.
uint8_t IndexOfSamplingFrequency(uint32_t rate) {
    // The test lowers the index before the body runs, so the first pass looks at 14 and the last
    // at 0.
    for (uint8_t index = kExplicitFrequencyIndex; index-- > 0;) {
        if (SamplingFrequencyOfIndex(index, 0) == rate) {
            return index;
        }
    }
    return kExplicitFrequencyIndex;
}

void ReadChannelElements(BitstreamReader& reader,
                         std::span<AACProgramConfigElement::ChannelElement> elements) {
    // Five bits for each element: one tells a channel pair from a single channel, and four are its
    // tag.
    for (AACProgramConfigElement::ChannelElement& element : elements) {
        element.is_cpe = reader.GetBits<uint8_t>(1);
        element.tag_select = reader.GetBits<uint8_t>(4);
    }
}

}  // namespace

// program_config_element, ISO/IEC 14496-3 4.4.1.1. Every count is held by its field's width to
// the size of its table.
bool AACProgramConfigElement::Parse(BitstreamReader& reader, int64_t configStartBitsLeft) {
    Reset();
    element_instance_tag = reader.GetBits<uint8_t>(4);
    object_type = reader.GetBits<uint8_t>(2);
    sampling_frequency_index = reader.GetBits<uint8_t>(4);
    // All the counts come ahead of the tables they size, so they are read together before the
    // first element.
    num_front_channel_elements = reader.GetBits<uint8_t>(4);
    num_side_channel_elements = reader.GetBits<uint8_t>(4);
    num_back_channel_elements = reader.GetBits<uint8_t>(4);
    num_lfe_channel_elements = reader.GetBits<uint8_t>(2);
    num_assoc_data_elements = reader.GetBits<uint8_t>(3);
    num_valid_cc_elements = reader.GetBits<uint8_t>(4);
    if ((mono_mixdown_present = reader.GetBits<uint8_t>(1)) != 0) {
        mono_mixdown_element_number = reader.GetBits<uint8_t>(4);
    }
    if ((stereo_mixdown_present = reader.GetBits<uint8_t>(1)) != 0) {
        stereo_mixdown_element_number = reader.GetBits<uint8_t>(4);
    }
    if ((matrix_mixdown_idx_present = reader.GetBits<uint8_t>(1)) != 0) {
        matrix_mixdown_idx = reader.GetBits<uint8_t>(2);
        pseudo_surround_enable = reader.GetBits<uint8_t>(1);
    }
    ReadChannelElements(reader, std::span(front_elements).first(num_front_channel_elements));
    ReadChannelElements(reader, std::span(side_elements).first(num_side_channel_elements));
    ReadChannelElements(reader, std::span(back_elements).first(num_back_channel_elements));
    for (uint8_t& tag : std::span(lfe_element_tag_select).first(num_lfe_channel_elements)) {
        tag = reader.GetBits<uint8_t>(4);
    }
    for (uint8_t& tag : std::span(assoc_data_element_tag_select).first(num_assoc_data_elements)) {
        tag = reader.GetBits<uint8_t>(4);
    }
    ReadChannelElements(reader, std::span(cc_elements).first(num_valid_cc_elements));
    // The bits read since the start of the whole configuration, modulo 8; the padding counts from
    // there, because a configuration can start inside a byte. With 16 bits ahead of this element,
    // one front element and no mixdown, 16 + 34 + 5 = 55 bits are read: the misalignment is 7 and
    // one bit is skipped. At an aligned position the last `% 8` turns a skip of 8 into 0.
    const int64_t misalignment = ((configStartBitsLeft - reader.GetBitsLeft()) % 8 + 8) % 8;
    reader.SkipBits(static_cast<uint64_t>((8 - misalignment) % 8));  // byte_alignment()
    comment_field_bytes = reader.GetBits<uint8_t>(8);
    // A comment said to be longer than the rest of the source ends the parse before `valid` is
    // set.
    if (reader.GetBitsLeft() < 8 * int64_t{comment_field_bytes}) {
        return false;
    }
    reader.SkipBits(8 * uint64_t{comment_field_bytes});
    valid = !reader.IsPastEnd();
    return valid;
}

// A pair counts two channels, a single element one and each LFE element one; data and coupling
// elements add none. One single and one pair in front, a pair behind and one LFE give 1 + 2 + 2 +
// 1 = 6.
uint32_t AACProgramConfigElement::Channels() const {
    uint32_t channels = num_lfe_channel_elements;
    for (const auto& [elements, count] : {std::pair{&front_elements, num_front_channel_elements},
                                          std::pair{&side_elements, num_side_channel_elements},
                                          std::pair{&back_elements, num_back_channel_elements}}) {
        for (const ChannelElement& element : std::span(*elements).first(count)) {
            channels += element.is_cpe != 0 ? 2 : 1;
        }
    }
    return channels;
}

// GASpecificConfig, ISO/IEC 14496-3 4.4.1.
bool AACGASpecificConfig::Parse(BitstreamReader& reader, uint8_t channelConfiguration,
                                uint8_t audioObjectType, int64_t configStartBitsLeft) {
    Reset();
    // The element is read only for channel configuration 0, so one from an earlier parse must not
    // stay behind in the other cases.
    program_config_element.Reset();
    frameLengthFlag = reader.GetBits<uint8_t>(1);
    if ((dependsOnCoreCoder = reader.GetBits<uint8_t>(1)) != 0) {
        coreCoderDelay = reader.GetBits<uint16_t>(14);
    }
    extensionFlag = reader.GetBits<uint8_t>(1);
    if (channelConfiguration == 0) {
        // Channel configuration 0 leaves the speaker layout to this element. Its padding is why
        // the start of the whole configuration is handed down to here.
        program_config_element.Parse(reader, configStartBitsLeft);
    }
    if (audioObjectType == kObjectTypeScalable || audioObjectType == kObjectTypeER_AAC_Scalable) {
        layerNr = reader.GetBits<uint8_t>(3);
    }
    // What follows depends on the type: BSAC has its two layer fields, four AAC types have three
    // resilience flags, and extensionFlag3 closes the part for every type.
    if (extensionFlag != 0) {
        if (audioObjectType == kObjectTypeER_BSAC) {
            numOfSubFrame = reader.GetBits<uint8_t>(5);
            layer_length = reader.GetBits<uint16_t>(11);
        }
        if (audioObjectType == kObjectTypeER_AAC_LC || audioObjectType == kObjectTypeER_AAC_LTP ||
            audioObjectType == kObjectTypeER_AAC_Scalable ||
            audioObjectType == kObjectTypeER_AAC_LD) {
            aacSectionDataResilienceFlag = reader.GetBits<uint8_t>(1);
            aacScalefactorDataResilienceFlag = reader.GetBits<uint8_t>(1);
            aacSpectralDataResilienceFlag = reader.GetBits<uint8_t>(1);
        }
        extensionFlag3 = reader.GetBits<uint8_t>(1);
    }
    valid = true;
    return true;
}

bool AACGASpecificConfig::ParseBytes(ByteView data, uint8_t channelConfiguration,
                                     uint8_t audioObjectType) {
    BitstreamReader reader(data);
    // Here the bytes begin with the GASpecificConfig itself, so any padding counts from its first
    // bit.
    return Parse(reader, channelConfiguration, audioObjectType, reader.GetBitsLeft());
}

bool AACTTSSpecificConfig::Parse(BitstreamReader& reader) {
    Reset();
    Language_Code = reader.GetBits(18);
    Gender_Enable = reader.GetBits<uint8_t>(1);
    Age_Enable = reader.GetBits<uint8_t>(1);
    Speech_Rate_Enable = reader.GetBits<uint8_t>(1);
    valid = true;
    return true;
}

bool AACTTSSpecificConfig::ParseBytes(ByteView data) {
    BitstreamReader reader(data);
    return Parse(reader);
}

bool AACStructuredAudioSpecificConfig::Parse(BitstreamReader& reader) {
    Reset();
    // Each round passes three bits and reads a fourth that asks for another round. Beyond the
    // source that bit reads as 0, so short input ends the loop too.
    do {
        reader.SkipBits(3);
    } while (reader.GetBit() && !reader.IsPastEnd());
    valid = true;
    return true;
}

// AudioSpecificConfig, ISO/IEC 14496-3 1.6.2.1.
bool AACAudioSpecificConfig::Parse(BitstreamReader& reader) {
    Reset();
    // Fields that the writer consults and that a configuration may not carry.
    syncExtensionType = 0;
    gaSpecificConfig.Reset();
    // Taken before the first field, since a program config element further on pads relative to
    // this point.
    const int64_t start = reader.GetBitsLeft();
    audioObjectType = GetAudioObjectType(reader);
    samplingFrequencyIndex = reader.GetBits<uint8_t>(4);
    samplingFrequency = GetSamplingFrequency(reader, samplingFrequencyIndex);
    channelConfiguration = reader.GetBits<uint8_t>(4);
    backwardCompatibleSbr = 0;
    extensionAudioObjectType = 0;
    if (audioObjectType == kObjectTypeSBR || audioObjectType == kObjectTypePS) {
        // Types 5 and 29 announce SBR up front; the extension rate and then the core type follow,
        // and the core type replaces the announcing one. A configuration that opens with 5 and
        // then names 2 ends with extensionAudioObjectType 5 and audioObjectType 2. Type 29 is
        // recorded as 5 as well, so the writer would open with 5, and ParseBytes sees the
        // difference and keeps the source bytes.
        extensionAudioObjectType = kObjectTypeSBR;
        sbrPresentFlag = 1;
        extensionSamplingFrequencyIndex = reader.GetBits<uint8_t>(4);
        extensionSamplingFrequency = GetSamplingFrequency(reader, extensionSamplingFrequencyIndex);
        audioObjectType = GetAudioObjectType(reader);
    }
    if (IsGeneralAudio(audioObjectType) || IsErrorResilientGeneralAudio(audioObjectType)) {
        gaSpecificConfig.Parse(reader, channelConfiguration, audioObjectType, start);
    } else if (audioObjectType == kObjectTypeTTSI) {
        // The values go away with the temporary object; the call only moves the reader on.
        AACTTSSpecificConfig().Parse(reader);
    } else if (audioObjectType >= kObjectTypeMainSynthetic &&
               audioObjectType <= kObjectTypeAlgorithmicSynthesis) {
        AACStructuredAudioSpecificConfig().Parse(reader);
    }
    if (IsErrorResilient(audioObjectType)) {
        // Neither field is kept or written again; ParseBytes keeps the source bytes where that
        // makes a difference.
        if (reader.GetBits(2) == kEpConfigDirectMapping) {  // epConfig
            reader.SkipBits(1);                             // directMapping
        }
    }
    // The backward-compatible signalling of SBR and PS, 1.6.5.2 and 1.6.6.2.
    if (extensionAudioObjectType != kObjectTypeSBR && reader.GetBytesLeft() >= 2 &&
        reader.PeekBits(11) == kSyncExtensionType) {
        // The peek has matched without moving the reader, so other trailing bits are left unread.
        // The two bytes asked for hold the 11 bits of the sync word and a 5-bit type.
        syncExtensionType = reader.GetBits<uint16_t>(11);
        syncExtensionAudioObjectType = GetAudioObjectType(reader);
        if (syncExtensionAudioObjectType == kObjectTypeSBR) {
            backwardCompatibleSbr = 1;
            if ((sbrPresentFlag = reader.GetBits<uint8_t>(1)) != 0) {
                extensionSamplingFrequencyIndex = reader.GetBits<uint8_t>(4);
                if (extensionSamplingFrequencyIndex == kExplicitFrequencyIndex) {
                    extensionSamplingFrequency = reader.GetBits(24);
                }
                // Stays at -1, not signalled, when fewer than 12 bits remain for the sync word and
                // its flag, or when the sync word does not match.
                psPresentFlag = -1;
                if (reader.GetBitsLeft() >= 12 && reader.GetBits(11) == kPsSyncExtensionType) {
                    psPresentFlag = reader.GetBits<int8_t>(1);
                }
            }
        }
    }
    valid = true;
    return true;
}

// Answers true for whatever data, as the reader gives zeros beyond the end and `raw` keeps what
// the fields cannot reproduce. The bytes 12 10 (hex) are type 2, index 4, two channels and three
// zero flags: the writer gives the same 5 + 4 + 4 + 3 = 16 bits, and `raw` stays empty.
bool AACAudioSpecificConfig::ParseBytes(ByteView data) {
    // Has to come before the trial write: with bytes from an earlier parse in `raw`, the writer
    // would replay those and the comparison would tell nothing of the new fields.
    raw.clear();
    BitstreamReader reader(data);
    Parse(reader);
    std::array<uint8_t, kMaxWrittenBytes> written{};
    BitstreamWriter writer(written);
    WriteAudioSpecificConfig(writer, *this);
    const size_t length = writer.GetBytePos();
    // The writer also counts bytes that did not fit, so the length is tested before it sizes a
    // span. Unused bits of the last byte are 0 here, so a source with other padding counts as
    // different.
    if (length > written.size() || !std::ranges::equal(std::span(written).first(length), data)) {
        raw.assign(data.begin(), data.end());
    }
    return true;
}

bool WriteAudioSpecificConfig(BitstreamWriter& writer, const AACAudioSpecificConfig& config) {
    // `raw` wins over the fields: whoever changes a field of a parsed configuration has to empty
    // `raw` for the change to be written.
    if (!config.raw.empty()) {
        // Bit by bit: inside a StreamMuxConfig the configuration need not start on a byte.
        for (const uint8_t byte : config.raw) {
            writer.PutBits(byte, 8);
        }
        return true;
    }
    const bool explicitSbr = config.extensionAudioObjectType == kObjectTypeSBR;
    // With explicit SBR the head opens with 5, and the core type moves behind the extension rate,
    // in the order in which Parse reads them.
    PutAudioObjectType(writer, explicitSbr ? kObjectTypeSBR : config.audioObjectType);
    // A rate that the source spelled out in 24 bits although the table has it, such as 44100, goes
    // out as its short index; the trial write in ParseBytes then differs and `raw` is kept.
    const uint8_t index = IndexOfSamplingFrequency(config.samplingFrequency);
    writer.PutBits(index, 4);
    if (index == kExplicitFrequencyIndex) {
        writer.PutBits(config.samplingFrequency, 24);
    }
    writer.PutBits(config.channelConfiguration, 4);
    if (explicitSbr && config.backwardCompatibleSbr == 0) {
        writer.PutBits(config.extensionSamplingFrequencyIndex, 4);
        if (config.extensionSamplingFrequencyIndex == kExplicitFrequencyIndex) {
            writer.PutBits(config.extensionSamplingFrequency, 24);
        }
        PutAudioObjectType(writer, config.audioObjectType);
    }
    if (IsGeneralAudio(config.audioObjectType)) {
        // A configuration filled in by hand need not hold a valid GASpecificConfig, and gets the
        // default one instead.
        if (config.gaSpecificConfig.IsValid()) {
            WriteGASpecificConfig(writer, config.gaSpecificConfig, config.channelConfiguration,
                                  config.audioObjectType);
        } else {
            WriteDefaultGASpecificConfig(writer);
        }
    }
    // Parse zeroes syncExtensionType and sets it only when it finds the trailing signal, so this
    // part is written back only where the source had it. With explicit SBR the head already
    // carries the extension.
    if (config.IsValid() && !explicitSbr &&
        config.syncExtensionType == AACAudioSpecificConfig::kSyncExtensionType) {
        writer.PutBits(AACAudioSpecificConfig::kSyncExtensionType, 11);
        PutAudioObjectType(writer, config.syncExtensionAudioObjectType);
        writer.PutBits(config.sbrPresentFlag, 1);
        if (config.sbrPresentFlag != 0) {
            writer.PutBits(config.extensionSamplingFrequencyIndex, 4);
            if (config.extensionSamplingFrequencyIndex == kExplicitFrequencyIndex) {
                writer.PutBits(config.extensionSamplingFrequency, 24);
            }
            // -1 leaves out the 12 bits of the PS part; 0 and 1 are both written.
            if (config.psPresentFlag != -1) {
                writer.PutBits(AACAudioSpecificConfig::kPsSyncExtensionType, 11);
                writer.PutBits(static_cast<uint8_t>(config.psPresentFlag), 1);
            }
        }
    }
    return true;
}

// The program config element is not written: a configuration that has one keeps its raw bytes.
bool WriteGASpecificConfig(BitstreamWriter& writer, const AACGASpecificConfig& ga,
                           uint8_t /*channelConfiguration*/, uint8_t audioObjectType) {
    // The fields go out in the order and under the conditions of AACGASpecificConfig::Parse. A
    // change on one side needs its match on the other, or the trial write in ParseBytes no longer
    // agrees with the source.
    writer.PutBits(ga.frameLengthFlag, 1);
    writer.PutBits(ga.dependsOnCoreCoder, 1);
    if (ga.dependsOnCoreCoder != 0) {
        writer.PutBits(ga.coreCoderDelay, 14);
    }
    writer.PutBits(ga.extensionFlag, 1);
    if (audioObjectType == kObjectTypeScalable || audioObjectType == kObjectTypeER_AAC_Scalable) {
        writer.PutBits(ga.layerNr, 3);
    }
    if (ga.extensionFlag != 0) {
        if (audioObjectType == kObjectTypeER_BSAC) {
            writer.PutBits(ga.numOfSubFrame, 5);
            writer.PutBits(ga.layer_length, 11);
        }
        if (audioObjectType == kObjectTypeER_AAC_LC || audioObjectType == kObjectTypeER_AAC_LTP ||
            audioObjectType == kObjectTypeER_AAC_Scalable ||
            audioObjectType == kObjectTypeER_AAC_LD) {
            writer.PutBits(ga.aacSectionDataResilienceFlag, 1);
            writer.PutBits(ga.aacScalefactorDataResilienceFlag, 1);
            writer.PutBits(ga.aacSpectralDataResilienceFlag, 1);
        }
        writer.PutBits(ga.extensionFlag3, 1);
    }
    return true;
}

bool WriteDefaultGASpecificConfig(BitstreamWriter& writer) {
    // frameLengthFlag, dependsOnCoreCoder and extensionFlag, all 0, so neither a core coder delay
    // nor an extension part has to follow.
    writer.PutBits(0, 3);
    return true;
}

}  // namespace VQS_AAC
