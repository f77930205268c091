// Decoder-configuration payloads: raw configuration bytes, and the AVCDecoderConfigurationRecord
// of ISO/IEC 14496-15 that an `avcC` box or a DecoderSpecificInfo carries.
#pragma once

#include <vector>

#include "platform/Bytes.h"
#include "platform/Result.h"
#include "streamparser/BitstreamReader.h"
#include "streamparser/BitstreamWriter.h"

namespace VQS_MPEG4 {

// Configuration bytes kept as they stand, and the base of the parsed configurations.
class BaseConfig {
public:
    BaseConfig() = default;
    BaseConfig(const BaseConfig&) = default;
    BaseConfig(BaseConfig&&) = default;
    BaseConfig& operator=(const BaseConfig&) = default;
    BaseConfig& operator=(BaseConfig&&) = default;
    virtual ~BaseConfig() = default;

    // Does not touch `valid`: the owner says whether the bytes are a configuration.
    void SetData(ByteView bytes) { data.assign(bytes.begin(), bytes.end()); }
    void FreeData() { Bytes().swap(data); }
    ByteView GetData() const { return data; }
    size_t GetSize() const { return data.size(); }

    bool valid = false;
    Bytes data;
};

// AVCDecoderConfigurationRecord (ISO/IEC 14496-15, 5.3.3.1). `data` keeps a copy of the record
// last parsed, `valid` says the fields are filled. The counts written are those of the sets
// stored.
class MPEG4ConfigAVCSpecific : public BaseConfig {
public:
    // E_FAIL for a record shorter than 6 bytes or a set that runs past it; what was read before
    // stays.
    HRESULT Parse(ByteView record);
    // The record's size as Write writes it.
    size_t GetSize() const;
    // False, with nothing written, when the sets do not fit the record's fields: more than 31
    // SPS, more than 255 PPS, or a set longer than 65535 bytes.
    bool Write(VQS::BitstreamWriter& writer) const;

    uint8_t configurationVersion = 0;
    uint8_t AVCProfileIndication = 0;
    uint8_t profile_compatibility = 0;
    uint8_t AVCLevelIndication = 0;
    uint8_t lengthSizeMinusOne = 0;  // 2 bits
    std::vector<Bytes> sps;
    std::vector<Bytes> pps;
};

// A parameter-set NAL unit behind its 16-bit length, as the AVC and HEVC records hold them.
// `record` is what `reader` reads; false when the length or the unit runs past it.
bool ReadParameterSetNalUnit(VQS::BitstreamReader& reader, ByteView record, Bytes* nal_unit);
// The unit must be shorter than 64 KiB.
void WriteParameterSetNalUnit(VQS::BitstreamWriter& writer, ByteView nal_unit);

}  // namespace VQS_MPEG4
