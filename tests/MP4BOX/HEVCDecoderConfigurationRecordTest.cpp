/*
 * Checks the HEVC decoder configuration record against bytes laid out by hand: a fixed part of 23
 * bytes that ends in the array count, then one array of NAL units for each type. A record goes
 * through `Written` to bytes, and `ExpectReadBack` parses those, compares fields and arrays, and
 * writes them once more. The later tests cover a count that differs from the arrays held, values
 * too large for their fields, and data that ends early.
 */
#include <gmock/gmock.h>

#include <tuple>

#include "MP4BOX/HEVCDecoderConfigurationRecord.h"
#include "support/TestBytes.h"

namespace ZOLT_BOX {
namespace {

using test::Hex;
using test::Join;

Bytes Written(const HEVCDecoderConfigurationRecord& record) {
    // The check sits inside the callback, so a refused record fails the test that asked for the
    // bytes.
    return VQS::Serialise([&](VQS::BitstreamWriter& writer) { EXPECT_TRUE(record.Write(writer)); });
}

auto Fields(const HEVCDecoderConfigurationRecord& record) {
    // The tuple holds copies, so it may outlive the record. `valid` and `arrays` are not part of
    // it and are compared on their own.
    return std::tuple(record.general_profile_space, record.general_tier_flag,
                      record.general_profile_idc, record.general_profile_compatibility_flags,
                      record.general_constraint_indicator_flags, record.general_level_idc,
                      record.min_spatial_segmentation_idc, record.parallelismType,
                      record.chromaFormat, record.bitDepthLumaMinus8, record.bitDepthChromaMinus8,
                      record.avgFrameRate, record.constantFrameRate, record.numTemporalLayers,
                      record.temporalIdNested, record.lengthSizeMinusOne, record.numOfArrays);
}

// Reads the bytes back and expects the same fields, the same arrays and the same bytes again.
void ExpectReadBack(const HEVCDecoderConfigurationRecord& record, ByteView bytes) {
    HEVCDecoderConfigurationRecord read;
    ASSERT_EQ(read.Read(bytes), S_OK);
    EXPECT_TRUE(read.valid);
    EXPECT_EQ(Fields(read), Fields(record));
    EXPECT_EQ(read.arrays, record.arrays);
    EXPECT_EQ(Written(read), test::Copy(bytes));
}

// As the engine builds one for Main profile 8-bit 4:2:0, level 3.1, progressive source.
HEVCDecoderConfigurationRecord MainProfileRecord(const Bytes& vps, const Bytes& sps,
                                                 const Bytes& pps) {
    HEVCDecoderConfigurationRecord record;
    record.general_profile_idc = 1;
    record.general_profile_compatibility_flags = 0x60000000;
    // Bit 47 is the top one of the 48 constraint flags, so it appears as 80 in the first of their
    // six bytes.
    record.general_constraint_indicator_flags = uint64_t{1} << 47;
    // The level is stored as 30 times its number: 30 * 3.1 = 93, or 0x5D.
    record.general_level_idc = 93;
    record.chromaFormat = 1;
    record.lengthSizeMinusOne = 3;
    // The count is a field of its own and must be set along with `arrays`: left at 0, it would
    // keep the arrays from being written.
    record.numOfArrays = 3;
    // The keys are NAL unit types: 32 for VPS, 33 for SPS, 34 for PPS.
    record.arrays = {{32, {vps}}, {33, {sps}}, {34, {pps}}};
    return record;
}

TEST(HEVCDecoderConfigurationRecord, WritesTheFixedPartAndTheArraysInTypeOrder) {
    const Bytes vps(24, 0x40), sps(40, 0x42), pps(7, 0x44);
    const HEVCDecoderConfigurationRecord record = MainProfileRecord(vps, sps, pps);
    const Bytes expected = Join({
        Hex("01 01 60 00 00 00 80 00 00 00 00 00 5D F0 00 FC FD F8 F8 00 00 03 03"),
        Hex("20 00 01 00 18"),
        vps,
        Hex("21 00 01 00 28"),
        sps,
        Hex("22 00 01 00 07"),
        pps,
    });
    // 23 fixed bytes, three array headers with one unit length each (3 + 2), and 24 + 40 + 7 bytes
    // of parameter sets: 23 + 15 + 71 = 109.
    ASSERT_EQ(expected.size(), 109u);
    EXPECT_EQ(Written(record), expected);
    ExpectReadBack(record, expected);
}

TEST(HEVCDecoderConfigurationRecord, GivesEachFieldItsWidthAndPlace) {
    // Every field at its largest: all bits set but those of the version and the array count.
    HEVCDecoderConfigurationRecord record;
    record.general_profile_space = 3;
    record.general_tier_flag = 1;
    record.general_profile_idc = 31;
    record.general_profile_compatibility_flags = 0xFFFFFFFF;
    record.general_constraint_indicator_flags = 0xFFFFFFFFFFFF;
    record.general_level_idc = 0xFF;
    record.min_spatial_segmentation_idc = 0xFFF;
    record.parallelismType = 3;
    record.chromaFormat = 3;
    record.bitDepthLumaMinus8 = 7;
    record.bitDepthChromaMinus8 = 7;
    record.avgFrameRate = 0xFFFF;
    record.constantFrameRate = 3;
    record.numTemporalLayers = 7;
    record.temporalIdNested = 1;
    record.lengthSizeMinusOne = 3;
    // The reserved bits between the fields are written as 1, so bytes 1 to 21 are all FF. A field
    // one bit too narrow or out of place would leave a 0 among them.
    const Bytes expected = Join({Hex("01"), Bytes(21, 0xFF), Hex("00")});
    EXPECT_EQ(Written(record), expected);
    ExpectReadBack(record, expected);

    // The 48 constraint flags alone fill bytes 6 to 11.
    HEVCDecoderConfigurationRecord constraints;
    constraints.general_constraint_indicator_flags = 0xFFFFFFFFFFFF;
    // With the other fields 0, the reserved bits show alone as F0, FC, FC, F8 and F8.
    EXPECT_EQ(Written(constraints),
              Hex("01 00 00 00 00 00 FF FF FF FF FF FF 00 F0 00 FC FC F8 F8 00 00 00 00"));
}

TEST(HEVCDecoderConfigurationRecord, WritesLargeParameterSetsWhole) {
    HEVCDecoderConfigurationRecord record =
        MainProfileRecord(Bytes(1500, 0x40), Bytes(3000, 0x42), Bytes(10, 0x44));
    // A second PPS joins the array of its type: it adds 2 length bytes and its own 20, but no new
    // 3-byte header.
    record.arrays[34].push_back(Bytes(20, 0x45));
    const Bytes written = Written(record);
    EXPECT_EQ(written.size(), 23u + (3 + 2 + 1500) + (3 + 2 + 3000) + (3 + 2 + 10 + 2 + 20));
    ExpectReadBack(record, written);
}

TEST(HEVCDecoderConfigurationRecord, WritesAsManyArraysAsItHoldsUpToItsCount) {
    HEVCDecoderConfigurationRecord record = MainProfileRecord(Hex("40"), Hex("42"), Hex("44"));
    // With a count of 2 the third array, type 34, is left out.
    record.numOfArrays = 2;
    EXPECT_EQ(Written(record),
              Hex("01 01 60 00 00 00 80 00 00 00 00 00 5D F0 00 FC FD F8 F8 00 00 03 02"
                  "20 00 01 00 01 40 21 00 01 00 01 42"));
    record.numOfArrays = 5;
    // Byte 22 is the array count. It gives the three arrays written, not the five asked for, so
    // that a reader does not look for more.
    EXPECT_EQ(Written(record)[22], 3);
}

TEST(HEVCDecoderConfigurationRecord, RefusesWhatItsFieldsCannotHold) {
    // A type has 6 bits, so 64 is one too many; the unit count and the unit length have 16 bits
    // each, so 0x10000 is.
    const struct {
        uint8_t type;
        size_t count;
        size_t length;
    } cases[] = {{64, 1, 1}, {33, 0x10000, 1}, {33, 1, 0x10000}};
    for (const auto& [type, count, length] : cases) {
        HEVCDecoderConfigurationRecord record;
        record.numOfArrays = 1;
        record.arrays[type].assign(count, Bytes(length, 0x42));
        VQS::BitstreamWriter counter;
        EXPECT_FALSE(record.Write(counter)) << int{type} << " " << count << " " << length;
        // The refusal must come before the first bit is written, or half a record would be left in
        // the output.
        EXPECT_EQ(counter.GetBytePos(), 0u);
    }
}

TEST(HEVCDecoderConfigurationRecord, FailsARecordThatRunsPastItsData) {
    // These are 22 bytes: the array count is missing, so each case can add its own.
    const Bytes fixed_part =
        Hex("01 01 60 00 00 00 80 00 00 00 00 00 5D F0 00 FC FD F8 F8 00 00 03");
    const struct {
        const char* name;
        Bytes record;
        HRESULT result;
        size_t sps_count;
    } cases[] = {
        {"a fixed part cut short", fixed_part, E_FAIL, 0},
        {"an array missing", Join({fixed_part, Hex("01")}), E_FAIL, 0},
        {"an array header cut short", Join({fixed_part, Hex("01 21 00")}), E_FAIL, 0},
        {"more NAL units than the data can hold", Join({fixed_part, Hex("01 21 FF FF 00 01 42")}),
         E_FAIL, 0},
        {"a NAL unit that runs past the data",
         Join({fixed_part, Hex("01 21 00 02 00 01 42 00 09 42")}), E_FAIL, 1},
        {"fewer arrays than counted", Join({fixed_part, Hex("02 21 00 01 00 01 42")}), E_FAIL, 1},
        {"two arrays of one type, joined",
         Join({fixed_part, Hex("02 21 00 01 00 01 42 A1 00 01 00 01 43")}), S_OK, 2},
    };
    // An array read before the failure stays, hence the SPS count of 1 in two failing cases. 65535
    // units need at least 2 bytes each, so with 3 bytes left none is read. A1 is 0x21 with the top
    // bit set, which is not part of the type, so its unit joins those of type 33.
    for (const auto& [name, bytes, result, sps_count] : cases) {
        HEVCDecoderConfigurationRecord record;
        record.arrays[32] = {Hex("40")};  // left from an earlier record
        EXPECT_EQ(record.Read(bytes), result) << name;
        EXPECT_EQ(record.valid, result == S_OK) << name;
        // Read drops the arrays of an earlier record even when it fails.
        EXPECT_EQ(record.arrays.contains(32), false) << name;
        // `contains` comes first because operator[] would add an empty array for a missing type.
        EXPECT_EQ(record.arrays.contains(33) ? record.arrays[33].size() : 0, sps_count) << name;
        // The raw bytes are kept even for a record that could not be parsed.
        EXPECT_EQ(test::Copy(record.GetData()), bytes) << name;
    }
}

}  // namespace
}  // namespace ZOLT_BOX
