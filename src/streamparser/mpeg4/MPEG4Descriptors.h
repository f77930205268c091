// The object descriptors of ISO/IEC 14496-1 that an MP4 file carries: the ES_Descriptor with its
// DecoderConfigDescriptor, DecoderSpecificInfo and SLConfigDescriptor (the `esds` payload), the
// InitialObjectDescriptor (the `iods` payload) and the ObjectDescriptor. Each writes itself as tag,
// expandable length and contents, and reads itself back from a descriptor's bytes.
#pragma once

#include <vector>

#include "streamparser/BitstreamWriter.h"
#include "streamparser/mpeg4/MPEG4Configs.h"

namespace VQS_MPEG4 {

// Class tags of ISO/IEC 14496-1 7.2.2.1, the MP4_IOD_Tag of ISO/IEC 14496-14, and the tag of the
// IOD_descriptor of ISO/IEC 13818-1.
inline constexpr uint8_t kObjectDescrTag = 0x01;
inline constexpr uint8_t kInitialObjectDescrTag = 0x02;
inline constexpr uint8_t kES_DescrTag = 0x03;
inline constexpr uint8_t kDecoderConfigDescrTag = 0x04;
inline constexpr uint8_t kDecSpecificInfoTag = 0x05;
inline constexpr uint8_t kSLConfigDescrTag = 0x06;
inline constexpr uint8_t kMP4_IOD_Tag = 0x10;
inline constexpr uint8_t kIOD_descriptor_tag = 0x1D;

// Readers take the bytes from the descriptor's tag on and set `consumed` to the descriptor's size:
// tag, length and the contents that the length declares, cut to the data. They return false when
// the bytes do not start with their tag and a whole length, when the contents cannot hold the
// descriptor's fields, or when descriptors nest too deep. Writers return false, having written
// nothing, when the descriptor cannot be represented.

// DecoderSpecificInfo (ISO/IEC 14496-1 7.2.6.7): the payload that the DecoderConfigDescriptor's
// objectTypeIndication and streamType give a meaning to.
class MPEG4DescriptorDecoderSpecificInfo {
public:
    // The leading fields of an MPEG-4 audio AudioSpecificConfig (ISO/IEC 14496-3 1.6.2.1), and
    // the configuration's bytes as they stand.
    class MPEG4ConfigAudioSpecific : public BaseConfig {
    public:
        // Keeps the bytes and reads the fields from them (bits past their end read as 0). False
        // for an empty configuration, which leaves this one untouched.
        bool Parse(ByteView config);
        // The bytes in `raw` when there are any, else the fields. samplingFrequency chooses the
        // index written.
        bool Write(VQS::BitstreamWriter& writer) const;

        uint8_t audioObjectType = 0;         // 5 bits
        uint8_t samplingFrequencyIndex = 0;  // 4 bits
        uint32_t samplingFrequency = 0;      // Hz
        uint8_t channelConfiguration = 0;    // 4 bits
        Bytes raw;
    };

    virtual ~MPEG4DescriptorDecoderSpecificInfo() = default;

    virtual void Reset() { present = false; }
    virtual bool IsPresent() const { return present; }

    // Each part that is filled, in this order: the audio configuration, the AVC record, the raw
    // bytes.
    bool Write(VQS::BitstreamWriter& writer) const;
    // An audio configuration for objectTypeIndication 0x40 with streamType 5, an AVC record for
    // 0x21 with 4 (raw bytes when it does not parse), raw bytes for any other pair.
    bool Read(ByteView data, uint32_t* consumed, uint8_t objectTypeIndication, uint8_t streamType);

    MPEG4ConfigAudioSpecific audioConfig;
    MPEG4ConfigAVCSpecific avcConfig;
    BaseConfig rawConfig;  // written when it holds bytes, whatever its `valid`
    bool present = false;
};

// SLConfigDescriptor (ISO/IEC 14496-1 7.3.2.3).
class MPEG4DescriptorSLConfig {
public:
    virtual ~MPEG4DescriptorSLConfig() = default;

    virtual void Reset();
    virtual bool IsValid() const { return valid; }

    // Loads the values that a predefined configuration stands for (1 and 2 have some) and marks
    // this one valid.
    void SetPredefined(uint8_t value);

    bool Write(VQS::BitstreamWriter& writer) const;
    bool Read(ByteView data, uint32_t* consumed);

    uint8_t predefined = 2;
    uint8_t useAccessUnitStartFlag = 0;
    uint8_t useAccessUnitEndFlag = 0;
    uint8_t useRandomAccessPointFlag = 0;
    uint8_t hasRandomAccessUnitsOnlyFlag = 0;
    uint8_t usePaddingFlag = 0;
    uint8_t useTimeStampsFlag = 1;
    uint8_t useIdleFlag = 0;
    uint8_t durationFlag = 0;
    uint32_t timeStampResolution = 1000;
    uint32_t OCRResolution = 0;
    uint8_t timeStampLength = 32;
    uint8_t OCRLength = 0;
    uint8_t AU_Length = 0;
    uint8_t instantBitrateLength = 0;
    uint8_t degradationPriorityLength = 0;  // 4 bits
    uint8_t AU_seqNumLength = 0;            // 5 bits
    uint8_t packetSeqNumLength = 0;         // 5 bits
    uint32_t timeScale = 0;
    uint16_t accessUnitDuration = 0;
    uint16_t compositionUnitDuration = 0;
    // The low 64 bits of stamps that a timeStampLength above 64 would make longer.
    uint64_t startDecodingTimeStamp = 0;
    uint64_t startCompositionTimeStamp = 0;
    bool valid = false;
};

class MPEG4DescriptorIOD;
class MPEG4DescriptorOD;
class MPEG4DescriptorES;
class MPEG4DescriptorDecoderConfig;

// The base of the descriptors that contain others: it reads a run of descriptors and hands each
// one it knows to the matching slot, which does nothing unless a container overrides it.
class MPEG4DescriptorParser {
public:
    MPEG4DescriptorParser() = default;
    // The nesting belongs to a read in progress, not to the descriptor's value.
    MPEG4DescriptorParser(const MPEG4DescriptorParser&) {}
    MPEG4DescriptorParser& operator=(const MPEG4DescriptorParser&) { return *this; }
    virtual ~MPEG4DescriptorParser() = default;

    virtual void OnIOD(const MPEG4DescriptorIOD&) {}
    virtual void OnOD(const MPEG4DescriptorOD&) {}
    virtual void OnES(const MPEG4DescriptorES&) {}
    virtual void OnSLConfig(const MPEG4DescriptorSLConfig&) {}
    virtual void OnDecoderConfig(const MPEG4DescriptorDecoderConfig&) {}

    // Skips the descriptors it does not know, or cannot read. False when they nest deeper than
    // kMaxNesting.
    bool ParseDescriptors(ByteView data);

protected:
    // Far deeper than any real descriptor tree, and shallow enough that hostile data cannot
    // exhaust the stack.
    static constexpr int kMaxNesting = 8;

private:
    // One descriptor of the run, read as a fresh object and handed to its slot.
    bool ReadNested(ByteView data, uint32_t* consumed);

    int nesting_ = 0;        // the containers around the one being read
    bool too_deep_ = false;  // the last ParseDescriptors met kMaxNesting, here or below
};

// DecoderConfigDescriptor (ISO/IEC 14496-1 7.2.6.6).
class MPEG4DescriptorDecoderConfig : public MPEG4DescriptorParser {
public:
    // Leaves the DecoderSpecificInfo as it is.
    virtual void Reset();
    virtual bool IsValid() const { return valid; }

    // The DecoderSpecificInfo is written when it reports IsPresent.
    bool Write(VQS::BitstreamWriter& writer) const;
    bool Read(ByteView data, uint32_t* consumed);

    uint8_t objectTypeIndication = 0;
    uint8_t streamType = 0;  // 6 bits
    uint8_t upStream = 0;
    uint32_t bufferSizeDB = 0;  // 24 bits
    uint32_t maxBitrate = 0;
    uint32_t avgBitrate = 0;
    MPEG4DescriptorDecoderSpecificInfo decSpecificInfo;
    bool valid = false;
};

// ES_Descriptor (ISO/IEC 14496-1 7.2.6.5). It keeps neither dependsOn_ES_ID nor the URL: a
// dependsOn_ES_ID of 0 and an empty URL are written for the flags that call for them.
class MPEG4DescriptorES : public MPEG4DescriptorParser {
public:
    void OnSLConfig(const MPEG4DescriptorSLConfig& config) override { slConfig = config; }
    void OnDecoderConfig(const MPEG4DescriptorDecoderConfig& config) override {
        decoderConfig = config;
    }

    virtual void Reset();
    virtual bool IsValid() const { return valid; }

    // The DecoderConfigDescriptor and the SLConfigDescriptor are written when they report
    // IsValid.
    bool Write(VQS::BitstreamWriter& writer) const;
    bool Read(ByteView data, uint32_t* consumed);

    uint16_t ES_ID = 0;
    uint8_t streamDependenceFlag = 0;
    uint8_t URL_Flag = 0;
    uint8_t OCRstreamFlag = 0;
    uint8_t streamPriority = 0;  // 5 bits
    uint16_t OCR_ES_Id = 0;
    MPEG4DescriptorSLConfig slConfig;
    MPEG4DescriptorDecoderConfig decoderConfig;
    bool valid = false;
};

// ObjectDescriptor (ISO/IEC 14496-1 7.2.6.3) with its ES descriptors.
class MPEG4DescriptorOD : public MPEG4DescriptorParser {
public:
    void OnES(const MPEG4DescriptorES& descriptor) override { esDescr.push_back(descriptor); }

    virtual void Reset();
    virtual bool IsValid() const { return valid; }

    bool Write(VQS::BitstreamWriter& writer, uint8_t tag = kObjectDescrTag) const;
    bool Read(ByteView data, uint32_t* consumed, uint8_t tag = kObjectDescrTag);

    // Takes over the other's ES descriptors: one with a listed ES_ID replaces that one, the others
    // are appended.
    void Merge(const MPEG4DescriptorOD& other);

    uint8_t ObjectDescriptorID = 0;  // the syntax's 10 bits, of which this keeps 8
    uint8_t URL_Flag = 0;
    std::vector<MPEG4DescriptorES> esDescr;
    bool valid = false;
};

// InitialObjectDescriptor (ISO/IEC 14496-1 7.2.6.4) with its ES descriptors, as an `iods` payload
// (tag 0x10) or inside the IOD_descriptor of ISO/IEC 13818-1.
class MPEG4DescriptorIOD : public MPEG4DescriptorParser {
public:
    void OnES(const MPEG4DescriptorES& descriptor) override { esDescr.push_back(descriptor); }

    virtual void Reset() { valid = false; }
    virtual bool IsValid() const { return valid; }

    bool Write(VQS::BitstreamWriter& writer, uint8_t tag = kMP4_IOD_Tag) const;
    // Replaces the ES descriptors with those read.
    bool Read(ByteView data, uint32_t* consumed, uint8_t tag = kMP4_IOD_Tag);
    // IOD_descriptor: its length has 8 bits, so a descriptor of more than 255 content bytes is
    // refused.
    bool WriteIODDescriptor(VQS::BitstreamWriter& writer) const;
    bool ReadIODDescriptor(ByteView data, uint32_t* consumed);

    void ClearES() { esDescr.clear(); }
    // The first with that ID, or null; valid until the list changes.
    MPEG4DescriptorES* FindES(uint16_t ES_ID);

    uint8_t Scope_of_IOD_label = 0;  // these two of the IOD_descriptor only
    uint8_t IOD_label = 0;
    uint8_t ObjectDescriptorID = 0;  // the syntax's 10 bits, of which this keeps 8
    uint8_t URL_Flag = 0;
    uint8_t includeInlineProfileLevelFlag = 0;
    uint8_t ODProfileLevelIndication = 0;
    uint8_t sceneProfileLevelIndication = 0;
    uint8_t audioProfileLevelIndication = 0;
    uint8_t visualProfileLevelIndication = 0;
    uint8_t graphicsProfileLevelIndication = 0;
    std::vector<MPEG4DescriptorES> esDescr;
    bool valid = false;
};

}  // namespace VQS_MPEG4
