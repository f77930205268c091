/*
 * Checks reading and writing of bit fields on short byte strings written in hex, with results
 * worked out by hand. The reader tests cover removal of emulation prevention bytes, fields that
 * cross word boundaries, Exp-Golomb codes and behaviour beyond the end of the data. The writer
 * tests cover packing, patching and a target that is too small. Neither class reports an error by
 * a return value here, so the tests ask for positions and state flags after the calls.
 */
#include <gmock/gmock.h>

#include "streamparser/BitstreamReader.h"
#include "streamparser/BitstreamWriter.h"
#include "support/TestBytes.h"

namespace VQS {
namespace {

using test::Hex;

Bytes ReadAll(ByteView source, bool remove_emulation_prevention) {
    return Serialise([&](BitstreamWriter& writer) {
        for (BitstreamReader reader(source, remove_emulation_prevention); reader.HasMoreData();) {
            writer.PutByte(static_cast<uint8_t>(reader.GetBits(8)));
        }
    });
}

TEST(BitstreamReader, DropsEmulationPreventionBytesOnlyWhenAsked) {
    // A 03 is dropped when it directly follows two zeros, and the count of zeros then starts anew.
    // In "00 00 03 00 03" the first 03 goes, while the second stays, as just one zero precedes it.
    const struct {
        const char* source;
        const char* payload;
    } cases[] = {
        {"00 00 03 00 80 00 00 03 00 00 03 00 00 03 00 02 93",
         "00 00 00 80 00 00 00 00 00 00 00 02 93"},
        {"03 03 00 03 03 00 00 03 03 00 00 03 03 00 02 93 00",
         "03 03 00 03 03 00 00 03 00 00 03 00 02 93 00"},
        {"00 00 03 00 03", "00 00 00 03"},
    };
    for (const auto& [source, payload] : cases) {
        EXPECT_EQ(ReadAll(Hex(source), true), Hex(payload)) << source;
        EXPECT_EQ(ReadAll(Hex(source), false), Hex(source)) << source;

        Bytes copy(Hex(payload).size());
        CopyRemovingEmulationPrevention(Hex(source), copy);
        EXPECT_EQ(copy, Hex(payload)) << source;
    }
}

TEST(BitstreamReader, ReadsFieldsAcrossWords) {
    const Bytes source = Hex("12 34 56 78 9A BC DE F0 11");
    BitstreamReader reader(source);
    EXPECT_EQ(reader.GetBits(0), 0u);
    EXPECT_EQ(reader.PeekBits(32), 0x12345678u);
    reader.SkipBits(28);
    // 28 bits are three and a half bytes, and a begun byte counts as a whole one, giving 4. The
    // next 32 bits start at the digit 8. Of 72 bits 60 are then used: 12 remain, with one whole
    // byte among them.
    EXPECT_EQ(reader.GetBytePos(), 4);
    EXPECT_EQ(reader.GetBits(32), 0x89ABCDEFu);
    EXPECT_EQ(reader.GetBitsLeft(), 12);
    EXPECT_EQ(reader.GetBytesLeft(), 1);
}

TEST(BitstreamReader, ReadsExpGolombCodes) {
    // 1 010 011 00100 00101, from tables 9-2 and 9-3 of ITU-T H.264.
    const Bytes codes = Hex("A6 42 80");
    BitstreamReader reader(codes);
    for (const uint32_t expected : {0, 1, 2, 3, 4}) {
        EXPECT_EQ(reader.GetUE(), expected);
    }
    reader.Init(codes);
    for (const int32_t expected : {0, 1, -1, 2, -2}) {
        EXPECT_EQ(reader.GetSE(), expected);
    }

    // Forty zeros come before the first 1 bit, more than a 32-bit result allows, so the largest
    // value is returned.
    const Bytes too_long = Hex("00 00 00 00 00 80 00 00 00 00 00");
    EXPECT_EQ(BitstreamReader(too_long).GetUE(), UINT32_MAX);
    EXPECT_EQ(BitstreamReader(too_long).GetSE(), INT32_MAX);
}

TEST(BitstreamReader, GivesZerosPastTheEndAndTellsOfIt) {
    const Bytes source(10, 0xFF);
    BitstreamReader reader(source);
    reader.SkipBits(80);
    EXPECT_FALSE(reader.HasMoreData());
    EXPECT_FALSE(reader.IsPastEnd());
    // One bit too many sets IsPastEnd, but IsOverflow is still false 15 bits beyond the end and
    // true at 16.
    EXPECT_EQ(reader.GetBits(15), 0u);
    EXPECT_TRUE(reader.IsPastEnd());
    EXPECT_FALSE(reader.IsOverflow());
    reader.GetBit();
    EXPECT_TRUE(reader.IsOverflow());
    EXPECT_EQ(reader.GetUE(), 0u);
    EXPECT_TRUE(reader.IsPastEnd());
}

TEST(BitstreamReader, EndsASkipOfAnyLengthAtTheEnd) {
    // From bit 7 a skip of 2^64 - 1 bits must not wrap round to bit 6.
    const Bytes source(10, 0xFF);
    BitstreamReader reader(source);
    reader.GetBits(7);
    reader.SkipBits(UINT64_MAX);
    EXPECT_TRUE(reader.IsOverflow());
    EXPECT_TRUE(reader.IsPastEnd());
    EXPECT_EQ(reader.GetBits(8), 0u);
}

TEST(BitstreamWriter, PacksBitsAndPatchesBytes) {
    Bytes buffer(4);
    BitstreamWriter writer(buffer);
    // 101 and 11111 join to 10111111, which is BF. After the first three bits the position is
    // already 1, because a begun byte counts.
    writer.PutBits(5, 3);
    EXPECT_EQ(writer.GetBytePos(), 1u);
    writer.PutBits(31, 5);
    writer.SkipBytes(1);
    writer.PutU16(0x1234);
    writer.SetBytePos(1);
    writer.PutByte(0x77);
    EXPECT_EQ(buffer, Hex("BF 77 12 34"));
}

TEST(BitstreamWriter, CountsWhatDoesNotFitWithoutStoringIt) {
    Bytes buffer(6);
    // The view covers three of the six bytes, so a store beyond it would show in the rest.
    // PutBytes and PutBits still advance the position, 4 + 1 = 5, and Fill leaves it there.
    BitstreamWriter writer(MutableByteView(buffer).first(3));
    writer.PutBytes(Hex("01 02 03 04"));
    writer.PutBits(0xFF, 8);
    writer.Fill(0xFF, 9);
    EXPECT_EQ(buffer, Hex("01 02 03 00 00 00"));
    EXPECT_EQ(writer.GetBytePos(), 5u);
}

}  // namespace
}  // namespace VQS
