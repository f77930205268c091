// The HEVCDecoderConfigurationRecord of ISO/IEC 14496-15 (8.3.3.1), the payload of the `hvcC` box:
// profile, tier, level, chroma and bit-depth fields and the parameter-set NAL units in arrays by
// NAL unit type.
#pragma once

#include <map>
#include <vector>

#include "platform/Bytes.h"
#include "platform/Result.h"
#include "streamparser/BitstreamWriter.h"
#include "streamparser/mpeg4/MPEG4Configs.h"

namespace ZOLT_BOX {

// `data` keeps a copy of the record last read, and `valid` says the fields were read whole.
class HEVCDecoderConfigurationRecord : public VQS_MPEG4::BaseConfig {
public:
    // Writes the first numOfArrays arrays (or all there are, when fewer) in ascending NAL unit
    // type. False, with nothing written, when an array cannot be represented: a type above 63,
    // more than 65535 NAL units, or a NAL unit longer than 65535 bytes.
    bool Write(VQS::BitstreamWriter& writer) const;
    // E_FAIL when a field, an array or a NAL unit runs past the data; the arrays then hold what
    // was read before. Arrays of a type met twice are joined.
    HRESULT Read(ByteView record);

    uint8_t general_profile_space = 0;                 // 2 bits
    uint8_t general_tier_flag = 0;                     // 1 bit
    uint8_t general_profile_idc = 0;                   // 5 bits
    uint32_t general_profile_compatibility_flags = 0;  // flag 0 is the most significant bit
    uint64_t general_constraint_indicator_flags = 0;   // 48 bits; progressive_source is bit 47
    uint8_t general_level_idc = 0;
    uint16_t min_spatial_segmentation_idc = 0;  // 12 bits
    uint8_t parallelismType = 0;                // 2 bits
    uint8_t chromaFormat = 0;                   // 2 bits
    uint8_t bitDepthLumaMinus8 = 0;             // 3 bits
    uint8_t bitDepthChromaMinus8 = 0;           // 3 bits
    uint16_t avgFrameRate = 0;
    uint8_t constantFrameRate = 0;   // 2 bits
    uint8_t numTemporalLayers = 0;   // 3 bits
    uint8_t temporalIdNested = 0;    // 1 bit
    uint8_t lengthSizeMinusOne = 0;  // 2 bits
    uint8_t numOfArrays = 0;
    // NAL unit type (6 bits) to its NAL units.
    std::map<uint8_t, std::vector<Bytes>> arrays;
};

}  // namespace ZOLT_BOX
