/*
 * Tests the AVC decoder configuration record in both directions and the byte store beneath it.
 * Write builds the record from the fields and parameter sets, refusing sets that the count and
 * length fields cannot express. Parse keeps the given bytes, then fills the fields and sets until
 * the record ends or breaks off. A failed Parse leaves the sets read so far in place but the
 * record invalid.
 */
#include <gmock/gmock.h>

#include "streamparser/mpeg4/MPEG4Configs.h"
#include "support/TestBytes.h"

namespace VQS_MPEG4 {
namespace {

using test::Hex;
using test::Join;

// The expectation sits inside the callback, so a refused write fails the calling test even if the
// bytes happen to match.
Bytes Written(const MPEG4ConfigAVCSpecific& record) {
    return VQS::Serialise([&](VQS::BitstreamWriter& writer) { EXPECT_TRUE(record.Write(writer)); });
}

// Turns the hex strings of a case into parameter sets, one for each string. An empty list stands
// for no sets, which differs from one set of length zero.
std::vector<Bytes> Sets(const std::vector<const char*>& hex) {
    std::vector<Bytes> sets;
    for (const char* set : hex) {
        sets.push_back(Hex(set));
    }
    return sets;
}

TEST(BaseConfig, AssignmentReplacesTheBytesWhole) {
    BaseConfig stale;
    stale.SetData(Hex("01 02 03"));
    BaseConfig empty;
    empty.valid = true;
    // The three old bytes must go although the new value has none; copying just a non-empty value
    // would leave them behind.
    stale = empty;
    EXPECT_TRUE(stale.valid);
    EXPECT_EQ(stale.GetSize(), 0u);
}

TEST(MPEG4ConfigAVCSpecific, WritesTheSetsThatItHoldsAndParsesThemBack) {
    MPEG4ConfigAVCSpecific record;
    record.configurationVersion = 1;
    record.AVCProfileIndication = 0x64;
    record.profile_compatibility = 0x40;
    record.AVCLevelIndication = 0x28;
    // Stored behind six one bits, so 3 gives FF in the expected record. The SPS count likewise
    // follows three one bits: 2 gives E2.
    record.lengthSizeMinusOne = 3;
    record.sps = {Bytes(20, 0x67), Bytes(30, 0x27)};
    record.pps = {Hex("68 EE 3C 80")};

    // ISO/IEC 14496-15 5.3.3.1: 7 fixed bytes, then 2 + length per set.
    const Bytes expected = Join({Hex("01 64 40 28 FF E2 00 14"), Bytes(20, 0x67), Hex("00 1E"),
                                 Bytes(30, 0x27), Hex("01 00 04 68 EE 3C 80")});
    // 7 + (2 + 20) + (2 + 30) + (2 + 4) = 67.
    EXPECT_EQ(record.GetSize(), 67u);
    EXPECT_EQ(Written(record), expected);

    MPEG4ConfigAVCSpecific parsed;
    ASSERT_EQ(parsed.Parse(expected), S_OK);
    EXPECT_TRUE(parsed.valid);
    EXPECT_EQ(test::Copy(parsed.GetData()), expected);
    EXPECT_EQ(parsed.AVCProfileIndication, 0x64);
    EXPECT_EQ(parsed.profile_compatibility, 0x40);
    EXPECT_EQ(parsed.AVCLevelIndication, 0x28);
    EXPECT_EQ(parsed.lengthSizeMinusOne, 3);
    EXPECT_EQ(parsed.sps, record.sps);
    EXPECT_EQ(parsed.pps, record.pps);
}

// A record without SPS may end before the PPS count, but once an SPS has been read the count must
// follow. Bytes after the last PPS are accepted and not interpreted.
TEST(MPEG4ConfigAVCSpecific, ParsesEverySetOrFailsWhereTheRecordEnds) {
    const struct {
        const char* name;
        const char* record;
        HRESULT result;
        std::vector<const char*> sps;
        std::vector<const char*> pps;
    } cases[] = {
        {"no SPS, ending before the PPS count", "01 42 C0 1E FF E0", S_OK, {}, {}},
        {"no SPS but a PPS", "01 42 C0 1E FF E0 01 00 02 68 CE", S_OK, {}, {"68 CE"}},
        {"an empty SPS", "01 42 C0 1E FF E1 00 00 00", S_OK, {""}, {}},
        {"four SPS",
         "01 42 C0 1E FF E4 00 01 67 00 01 27 00 01 47 00 02 67 42 00",
         S_OK,
         {"67", "27", "47", "67 42"},
         {}},
        {"the extension of the High profiles after the PPS",
         "01 64 00 28 FF E1 00 01 67 01 00 01 68 FD F8 F8 00",
         S_OK,
         {"67"},
         {"68"}},
        {"shorter than 6 bytes", "01 42 C0 1E FF", E_FAIL, {}, {}},
        {"an SPS length cut short", "01 42 C0 1E FF E1 00", E_FAIL, {}, {}},
        {"an SPS that runs past the record", "01 42 C0 1E FF E1 00 05 67 42", E_FAIL, {}, {}},
        {"no PPS count behind the SPS", "01 42 C0 1E FF E1 00 01 67", E_FAIL, {"67"}, {}},
        {"a PPS that runs past the record",
         "01 42 C0 1E FF E1 00 01 67 01 00 03 68",
         E_FAIL,
         {"67"},
         {}},
        {"more PPS declared than held",
         "01 42 C0 1E FF E1 00 01 67 FF 00 01 68",
         E_FAIL,
         {"67"},
         {"68"}},
    };
    for (const auto& [name, hex, result, sps, pps] : cases) {
        MPEG4ConfigAVCSpecific record;
        EXPECT_EQ(record.Parse(Hex(hex)), result) << name;
        EXPECT_EQ(record.valid, result == S_OK) << name;
        // Checked for failed records too: a set read whole before the break is kept, while the set
        // that was cut short is not added.
        EXPECT_EQ(record.sps, Sets(sps)) << name;
        EXPECT_EQ(record.pps, Sets(pps)) << name;
        // The input is kept byte for byte whatever the result, including the High profile bytes
        // that have no field here.
        EXPECT_EQ(test::Copy(record.GetData()), Hex(hex)) << name;
    }
}

// The limits come from the field widths: 5 bits count up to 31 SPS, 8 bits up to 255 PPS, and 16
// bits give a length of up to 65535. Each refused case goes one past one limit.
TEST(MPEG4ConfigAVCSpecific, RefusesSetsThatItsFieldsCannotCount) {
    const struct {
        size_t sps_count;
        size_t pps_count;
        size_t length;
        bool writes;
    } cases[] = {
        {31, 255, 1, true}, {1, 1, 0xFFFF, true},   {32, 1, 1, false},
        {1, 256, 1, false}, {1, 1, 0x10000, false},
    };
    for (const auto& [sps_count, pps_count, length, writes] : cases) {
        MPEG4ConfigAVCSpecific record;
        record.sps.assign(sps_count, Bytes(length, 0x67));
        record.pps.assign(pps_count, Bytes(1, 0x68));
        VQS::BitstreamWriter counter;
        EXPECT_EQ(record.Write(counter), writes) << sps_count << " " << pps_count << " " << length;
        // A refused record must leave the writer where it was, so the limits have to be checked
        // before the first byte. For 31 SPS and 255 PPS of one byte each the size is 7 + 31 * 3 +
        // 255 * 3 = 865.
        EXPECT_EQ(counter.GetBytePos(), writes ? 7 + sps_count * (2 + length) + pps_count * 3 : 0);
    }
}

}  // namespace
}  // namespace VQS_MPEG4
