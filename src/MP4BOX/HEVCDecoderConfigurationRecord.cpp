/*
 * Packs the record into bits and parses it back, field for field in the same order. Write checks
 * every array it is going to emit before its first output, so a refusal leaves the writer
 * untouched. Read first drops the state of an earlier record, then takes the fixed part and the
 * arrays, and sets `valid` only at the very end. Both leave the length-prefixed NAL units to the
 * shared VQS_MPEG4 helpers.
 */
#include "MP4BOX/HEVCDecoderConfigurationRecord.h"

#include <algorithm>
#include <iterator>

#include "streamparser/BitstreamReader.h"

namespace ZOLT_BOX {
namespace {

constexpr uint8_t kConfigurationVersion = 1;
// Everything up to and including numOfArrays; the arrays follow from byte 23 on.
constexpr int64_t kFixedBytes = 23;
// One byte for the flag, the reserved bit and the type, then two bytes for the NAL unit count.
constexpr int64_t kArrayHeaderBytes = 3;
// The widths of NAL_unit_type, numNalus and nalUnitLength.
constexpr uint8_t kMaxNalUnitType = 0x3F;
constexpr size_t kMaxNalus = 0xFFFF;
constexpr size_t kMaxNalUnitLength = 0xFFFF;

// Guards the narrowing in Write: past these limits the type would not fit its 6 bits, nor the
// counts and lengths their 16.
bool CanWrite(uint8_t type, const std::vector<Bytes>& nal_units) {
    return type <= kMaxNalUnitType && nal_units.size() <= kMaxNalus &&
           std::ranges::all_of(nal_units,
                               [](const Bytes& unit) { return unit.size() <= kMaxNalUnitLength; });
}

}  // namespace

// HEVCDecoderConfigurationRecord, ISO/IEC 14496-15 8.3.3.1.2.
bool HEVCDecoderConfigurationRecord::Write(VQS::BitstreamWriter& writer) const {
    // The end of the arrays to write. With numOfArrays 4 but three map entries, as after a record
    // that repeats a type, this is the end of the map.
    const auto written = std::next(arrays.begin(), std::min<size_t>(numOfArrays, arrays.size()));
    if (!std::all_of(arrays.begin(), written,
                     [](const auto& array) { return CanWrite(array.first, array.second); })) {
        return false;
    }
    writer.PutByte(kConfigurationVersion);
    // These three share one byte: space 0, tier 1 and profile 2 give 00 1 00010, or 0x22.
    writer.PutBits(general_profile_space, 2);
    writer.PutBits(general_tier_flag, 1);
    writer.PutBits(general_profile_idc, 5);
    writer.PutBits(general_profile_compatibility_flags, 32);
    writer.PutBits(general_constraint_indicator_flags, 48);
    writer.PutByte(general_level_idc);
    // Reserved bits are ones and pad each field to whole bytes: a min_spatial_segmentation_idc of
    // 5 becomes F0 05.
    writer.PutBits(0b1111, 4);
    writer.PutBits(min_spatial_segmentation_idc, 12);
    writer.PutBits(0b111111, 6);
    writer.PutBits(parallelismType, 2);
    writer.PutBits(0b111111, 6);
    writer.PutBits(chromaFormat, 2);
    writer.PutBits(0b11111, 5);
    writer.PutBits(bitDepthLumaMinus8, 3);
    writer.PutBits(0b11111, 5);
    writer.PutBits(bitDepthChromaMinus8, 3);
    writer.PutU16(avgFrameRate);
    // Four fields in one byte: 0, 1, 1 and 3 give 00 001 1 11, or 0x0F.
    writer.PutBits(constantFrameRate, 2);
    writer.PutBits(numTemporalLayers, 3);
    writer.PutBits(temporalIdNested, 1);
    writer.PutBits(lengthSizeMinusOne, 2);
    // The count of arrays really written, not numOfArrays, so that it agrees with what follows.
    writer.PutByte(static_cast<uint8_t>(std::distance(arrays.begin(), written)));
    for (auto array = arrays.begin(); array != written; ++array) {
        const auto& [NAL_unit_type, nal_units] = *array;
        writer.PutBits(0, 1);  // array_completeness
        writer.PutBits(0, 1);  // reserved
        writer.PutBits(NAL_unit_type, 6);
        writer.PutU16(static_cast<uint16_t>(nal_units.size()));
        for (const Bytes& unit : nal_units) {
            VQS_MPEG4::WriteParameterSetNalUnit(writer, unit);
        }
    }
    return true;
}

HRESULT HEVCDecoderConfigurationRecord::Read(ByteView record) {
    SetData(record);
    // Reset before the length check, so a record that is too short leaves no arrays from an
    // earlier one. The fixed fields keep their old values in that case.
    valid = false;
    arrays.clear();
    // This one check covers all the fixed fields below, which are then read without further tests.
    if (std::ssize(record) < kFixedBytes) {
        return E_FAIL;
    }
    VQS::BitstreamReader reader(record);
    reader.SkipBits(8);  // configurationVersion
    general_profile_space = reader.GetBits<uint8_t>(2);
    general_tier_flag = reader.GetBits<uint8_t>(1);
    general_profile_idc = reader.GetBits<uint8_t>(5);
    general_profile_compatibility_flags = reader.GetBits(32);
    general_constraint_indicator_flags = uint64_t{reader.GetBits(16)} << 32 | reader.GetBits(32);
    general_level_idc = reader.GetBits<uint8_t>(8);
    reader.SkipBits(4);
    min_spatial_segmentation_idc = reader.GetBits<uint16_t>(12);
    reader.SkipBits(6);
    parallelismType = reader.GetBits<uint8_t>(2);
    reader.SkipBits(6);
    chromaFormat = reader.GetBits<uint8_t>(2);
    reader.SkipBits(5);
    bitDepthLumaMinus8 = reader.GetBits<uint8_t>(3);
    reader.SkipBits(5);
    bitDepthChromaMinus8 = reader.GetBits<uint8_t>(3);
    avgFrameRate = reader.GetBits<uint16_t>(16);
    constantFrameRate = reader.GetBits<uint8_t>(2);
    numTemporalLayers = reader.GetBits<uint8_t>(3);
    temporalIdNested = reader.GetBits<uint8_t>(1);
    lengthSizeMinusOne = reader.GetBits<uint8_t>(2);
    numOfArrays = reader.GetBits<uint8_t>(8);

    for (uint32_t i = 0; i < numOfArrays; ++i) {
        if (reader.GetBytesLeft() < kArrayHeaderBytes) {
            return E_FAIL;
        }
        reader.SkipBits(2);  // array_completeness, reserved
        // Indexing the map creates the array on first sight and finds the existing one when a type
        // repeats, which is what joins them.
        std::vector<Bytes>& nal_units = arrays[reader.GetBits<uint8_t>(6)];
        // With 5 bytes left a count of 2 passes and 3 fails, so a false count is refused before it
        // can reserve memory.
        const uint32_t numNalus = reader.GetBits(16);
        // Each NAL unit takes at least its two length bytes.
        if (numNalus > reader.GetBytesLeft() / 2) {
            return E_FAIL;
        }
        nal_units.reserve(nal_units.size() + numNalus);
        for (uint32_t j = 0; j < numNalus; ++j) {
            // The unit is read straight into its place in the vector; on failure that incomplete
            // entry is taken out again and the earlier ones stay.
            if (!VQS_MPEG4::ReadParameterSetNalUnit(reader, record, &nal_units.emplace_back())) {
                nal_units.pop_back();
                return E_FAIL;
            }
        }
    }
    valid = true;
    return S_OK;
}

}  // namespace ZOLT_BOX
