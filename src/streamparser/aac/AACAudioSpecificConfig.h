// The AudioSpecificConfig of ISO/IEC 14496-3 (1.6.2.1) with the GASpecificConfig (4.4.1) and the
// minor configurations: the engine reads one from a media type and writes one into the `esds`.
#pragma once

#include <array>

#include "platform/Bytes.h"
#include "streamparser/BaseHeader.h"
#include "streamparser/BitstreamReader.h"
#include "streamparser/BitstreamWriter.h"

namespace VQS_AAC {

// program_config_element, ISO/IEC 14496-3 4.4.1.1: the channel layout when channelConfiguration
// is 0. The comment field is stepped over.
class AACProgramConfigElement : public VQS::BaseHeaderSimple {
public:
    // byte_alignment() counts from the start of the AudioSpecificConfig, at which the reader had
    // `configStartBitsLeft` bits left. False when the element runs past the data.
    bool Parse(VQS::BitstreamReader& reader, int64_t configStartBitsLeft);

    // The full-bandwidth channels (a channel pair counts two) and the LFE channels.
    uint32_t Channels() const;

    // The limits that the widths of the count fields set.
    static constexpr size_t kMaxChannelElements = 15;
    static constexpr size_t kMaxLfeElements = 3;
    static constexpr size_t kMaxAssocDataElements = 7;
    static constexpr size_t kMaxValidCcElements = 15;

    struct ChannelElement {
        uint8_t is_cpe = 0;
        uint8_t tag_select = 0;  // 4 bits
    };

    uint8_t element_instance_tag = 0;  // 4 bits
    uint8_t object_type = 0;           // 2 bits
    uint8_t sampling_frequency_index = 0;
    uint8_t num_front_channel_elements = 0;
    uint8_t num_side_channel_elements = 0;
    uint8_t num_back_channel_elements = 0;
    uint8_t num_lfe_channel_elements = 0;  // 2 bits
    uint8_t num_assoc_data_elements = 0;   // 3 bits
    uint8_t num_valid_cc_elements = 0;
    uint8_t mono_mixdown_present = 0;
    uint8_t mono_mixdown_element_number = 0;
    uint8_t stereo_mixdown_present = 0;
    uint8_t stereo_mixdown_element_number = 0;
    uint8_t matrix_mixdown_idx_present = 0;
    uint8_t matrix_mixdown_idx = 0;  // 2 bits
    uint8_t pseudo_surround_enable = 0;
    std::array<ChannelElement, kMaxChannelElements> front_elements{};
    std::array<ChannelElement, kMaxChannelElements> side_elements{};
    std::array<ChannelElement, kMaxChannelElements> back_elements{};
    std::array<uint8_t, kMaxLfeElements> lfe_element_tag_select{};
    std::array<uint8_t, kMaxAssocDataElements> assoc_data_element_tag_select{};
    std::array<ChannelElement, kMaxValidCcElements> cc_elements{};  // is_cpe: cc_element_is_ind_sw
    uint8_t comment_field_bytes = 0;
};

// GASpecificConfig, ISO/IEC 14496-3 4.4.1.
class AACGASpecificConfig : public VQS::BaseHeaderSimple {
public:
    // Past the end of the data the fields read as 0; the result is true all the same.
    // `configStartBitsLeft` places the program config element's byte alignment (see there); the
    // default counts from the reader's first byte.
    bool Parse(VQS::BitstreamReader& reader, uint8_t channelConfiguration, uint8_t audioObjectType,
               int64_t configStartBitsLeft = 0);
    bool ParseBytes(ByteView data, uint8_t channelConfiguration, uint8_t audioObjectType);

    uint8_t frameLengthFlag = 0;
    uint8_t dependsOnCoreCoder = 0;
    uint16_t coreCoderDelay = 0;  // 14 bits
    uint8_t extensionFlag = 0;
    uint8_t layerNr = 0;        // 3 bits
    uint8_t numOfSubFrame = 0;  // 5 bits
    uint16_t layer_length = 0;  // 11 bits
    uint8_t aacSectionDataResilienceFlag = 0;
    uint8_t aacScalefactorDataResilienceFlag = 0;
    uint8_t aacSpectralDataResilienceFlag = 0;
    uint8_t extensionFlag3 = 0;
    // Read when channelConfiguration is 0; valid when the data held it whole.
    AACProgramConfigElement program_config_element;
};

// The leading fields of TTSSpecificConfig (ISO/IEC 14496-3 6.5.1.1), read to step over them.
class AACTTSSpecificConfig : public VQS::BaseHeaderSimple {
public:
    bool Parse(VQS::BitstreamReader& reader);
    bool ParseBytes(ByteView data);

    uint32_t Language_Code = 0;  // 18 bits
    uint8_t Gender_Enable = 0;
    uint8_t Age_Enable = 0;
    uint8_t Speech_Rate_Enable = 0;
};

// StructuredAudioSpecificConfig (ISO/IEC 14496-3 5.5.2), stepped over: chunks of 3 bits, each
// followed by a flag that tells whether another comes.
class AACStructuredAudioSpecificConfig : public VQS::BaseHeaderSimple {
public:
    // Stops at the end of the data.
    bool Parse(VQS::BitstreamReader& reader);
};

// AudioSpecificConfig, ISO/IEC 14496-3 1.6.2.1, with the SBR and PS signalling of 1.6.5 and
// 1.6.6. A configuration that WriteAudioSpecificConfig would not give back byte for byte (a
// program config element, an escaped object type, an error-resilient or other object type whose
// fields it does not write) keeps its bytes in `raw`, and the writer gives those instead.
class AACAudioSpecificConfig : public VQS::BaseHeaderSimple {
public:
    // Reads from the reader's position; keeps no raw bytes. Past the end of the data the fields
    // read as 0 and the result is true: callers that care test the reader.
    bool Parse(VQS::BitstreamReader& reader);
    // Reset, then Parse over the bytes, keeping them in `raw` when the writer would not give them
    // back.
    bool ParseBytes(ByteView data);

    uint8_t audioObjectType = 2;  // 5 bits, or 6 behind the escape 31
    uint8_t samplingFrequencyIndex = 0;
    uint32_t samplingFrequency = 48000;       // Hz
    uint8_t channelConfiguration = 2;         // 4 bits
    uint8_t extensionAudioObjectType = 0xFF;  // 0 or 5 after a parse
    uint8_t syncExtensionAudioObjectType = 0;
    uint8_t extensionSamplingFrequencyIndex = 0;
    uint32_t extensionSamplingFrequency = 0;
    uint16_t syncExtensionType = 0;  // kSyncExtensionType when the sync extension was found
    int8_t psPresentFlag = -1;       // -1: not signalled
    uint8_t sbrPresentFlag = 0;
    uint8_t backwardCompatibleSbr = 0;  // SBR was signalled by the sync extension
    AACGASpecificConfig gaSpecificConfig;
    // Whoever changes the fields of a parsed configuration clears these, or the writer keeps
    // giving the bytes as they were.
    Bytes raw;

    static constexpr uint16_t kSyncExtensionType = 0x2B7;
    static constexpr uint16_t kPsSyncExtensionType = 0x548;
};

// Writes `config.raw` when it holds bytes, else the fields. The buffer must be zero-filled: the
// last byte is padded by the bits that are not written. True.
bool WriteAudioSpecificConfig(VQS::BitstreamWriter& writer, const AACAudioSpecificConfig& config);
bool WriteGASpecificConfig(VQS::BitstreamWriter& writer, const AACGASpecificConfig& ga,
                           uint8_t channelConfiguration, uint8_t audioObjectType);
// frameLengthFlag, dependsOnCoreCoder and extensionFlag all 0.
bool WriteDefaultGASpecificConfig(VQS::BitstreamWriter& writer);

}  // namespace VQS_AAC
