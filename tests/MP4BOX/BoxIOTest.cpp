/*
 * Exercises the streams that boxes are written to and read from: a fixed-size write buffer, a
 * counter that stores nothing, and a copy of a stretch of another stream. The first test takes
 * numbers through the write buffer, compares the bytes, then reads the same bytes back through a
 * VectorIO and the copy. The other tests hold each class to its limits: which positions it
 * accepts, what a refused call returns, and that the position, data size or output value stays as
 * it was.
 */
#include <gmock/gmock.h>

#include "BoxTestIO.h"
#include "MP4BOX/MP4IOFictive.h"
#include "MP4BOX/MP4IOWriteMemory.h"
#include "MP4BOX/MP4MemoryIO.h"
#include "support/TestBytes.h"

namespace {

using test::Hex;
using ZOLTCOMMON::MP4MemoryIO;
using ZOLTMUX::MP4IOFictive;
using ZOLTMUX::MP4IOWriteMemory;

// The view borrows the buffer, so it must not outlive `memory`. It spans the data size, not the
// allocated size.
ByteView Stored(const MP4IOWriteMemory& memory) {
    return {memory.GetBuffer(), memory.GetDataSize()};
}

TEST(MP4BoxIO, WritesNumbersMostSignificantByteFirstAndReadsThemBack) {
    MP4IOWriteMemory memory;
    ASSERT_EQ(memory.Allocate(32), S_OK);
    ASSERT_EQ(memory.WriteU64(0x0102030405060708), S_OK);
    // One bit in the top byte: a shift done in 32 bits would lose it.
    ASSERT_EQ(memory.WriteU64(uint64_t{1} << 56), S_OK);
    ASSERT_EQ(memory.WriteU32(0xA1B2C3D4), S_OK);
    ASSERT_EQ(memory.WriteU16(0xE5F6), S_OK);
    ASSERT_EQ(memory.WriteU8(0x77), S_OK);
    const Bytes expected = Hex("0102030405060708 0100000000000000 A1B2C3D4 E5F6 77");
    EXPECT_EQ(test::Copy(Stored(memory)), expected);

    test::VectorIO source(expected);
    MP4MemoryIO copy;
    ASSERT_EQ(copy.Load(&source, expected.size()), S_OK);
    uint64_t u64 = 0;
    uint32_t u32 = 0;
    uint16_t u16 = 0;
    uint8_t u8 = 0;
    EXPECT_EQ(copy.ReadU64(&u64), S_OK);
    EXPECT_EQ(u64, 0x0102030405060708u);
    EXPECT_EQ(copy.Skip(8), S_OK);
    // Takes A1 B2 C3 of the 32-bit number; the Skip(1) below passes D4, or the next read would
    // give 0xD4E5.
    EXPECT_EQ(copy.ReadU24(&u32), S_OK);
    EXPECT_EQ(u32, 0xA1B2C3u);
    EXPECT_EQ(copy.Skip(1), S_OK);
    EXPECT_EQ(copy.ReadU16(&u16), S_OK);
    EXPECT_EQ(u16, 0xE5F6u);
    EXPECT_EQ(copy.ReadU8(&u8), S_OK);
    EXPECT_EQ(u8, 0x77u);
}

TEST(MP4IOWriteMemory, KeepsEveryWriteInsideItsBuffer) {
    MP4IOWriteMemory memory;
    ASSERT_EQ(memory.Allocate(16), S_OK);
    memory.SetBase(1000);
    EXPECT_EQ(memory.WriteU32(0x11111111), S_OK);
    // Base 1000 and 16 bytes make 1016 the end. From 1013 three bytes are left, so the 4-byte
    // write is refused whole.
    EXPECT_EQ(memory.SetPosition(1013), S_OK);
    EXPECT_EQ(memory.WriteU32(0x22222222), E_FAIL) << "crosses the end by one byte";
    EXPECT_EQ(memory.GetPosition(), 1013);
    EXPECT_EQ(memory.GetDataSize(), 4u);

    // The end itself is a valid position, though no byte fits there.
    EXPECT_EQ(memory.SetPosition(1016), S_OK);
    EXPECT_EQ(memory.WriteU8(0), E_FAIL);
    EXPECT_EQ(memory.GetPosition(), 1016);
    EXPECT_EQ(memory.SetPosition(1017), E_FAIL);
    EXPECT_EQ(memory.SetPosition(999), E_FAIL);
    EXPECT_EQ(memory.GetPosition(), 1016);

    uint8_t byte = 0;
    EXPECT_EQ(memory.ReadU8(&byte), E_NOTIMPL);
    EXPECT_EQ(memory.Skip(1), E_NOTIMPL);

    MP4IOWriteMemory unallocated;
    EXPECT_EQ(unallocated.WriteU8(0), E_FAIL);
}

TEST(MP4IOWriteMemory, PatchingEarlierBytesKeepsTheDataSize) {
    MP4IOWriteMemory memory;
    ASSERT_EQ(memory.Allocate(64), S_OK);
    memory.SetBase(500);
    ASSERT_EQ(memory.Write(Bytes(20, 0xAA)), S_OK);
    ASSERT_EQ(memory.SetPosition(504), S_OK);
    ASSERT_EQ(memory.WriteU32(0x01020304), S_OK);
    EXPECT_EQ(memory.GetDataSize(), 20u);
    // 64 - 20: free space counts from the end of the data, not from the position, now 508.
    EXPECT_EQ(memory.GetFreeSize(), 44u);
    EXPECT_EQ(test::Copy(Stored(memory)).at(4), 0x01);
}

TEST(MP4IOFictive, CountsTheHighestPositionReachedAndReadsNothing) {
    MP4IOFictive counter;
    counter.WriteU64(0);
    counter.SetPosition(0);
    counter.WriteU32(0);
    EXPECT_EQ(counter.max_position, 8);
    // Going back to 0 and writing 4 bytes leaves the maximum at 8; skipping 100 from 4 then raises
    // it to 104.
    EXPECT_EQ(counter.GetPosition(), 4);
    counter.Skip(100);
    EXPECT_EQ(counter.max_position, 104);

    // It stores nothing, so a read gives nothing back: the value and the position stay.
    uint64_t u64 = 0x1111;
    uint32_t u32 = 0x2222;
    uint16_t u16 = 0x3333;
    uint8_t u8 = 0x44;
    EXPECT_EQ(counter.ReadU64(&u64), S_OK);
    EXPECT_EQ(counter.ReadU32(&u32), S_OK);
    EXPECT_EQ(counter.ReadU24(&u32), S_OK);
    EXPECT_EQ(counter.ReadU16(&u16), S_OK);
    EXPECT_EQ(counter.ReadU8(&u8), S_OK);
    EXPECT_EQ(u64, 0x1111u);
    EXPECT_EQ(u32, 0x2222u);
    EXPECT_EQ(u16, 0x3333u);
    EXPECT_EQ(u8, 0x44u);
    EXPECT_EQ(counter.GetPosition(), 104);
}

TEST(MP4MemoryIO, ReadsOnlyInsideItsCopy) {
    test::VectorIO source(Bytes(600, 0x5A));
    source.position = 500;
    MP4MemoryIO copy;
    ASSERT_EQ(copy.Load(&source, 10), S_OK);
    EXPECT_EQ(source.position, 510);
    // The copy keeps the source's numbering: it holds positions 500 to 509.
    EXPECT_EQ(copy.GetPosition(), 500);

    uint32_t value = 0;
    ASSERT_EQ(copy.SetPosition(506), S_OK);
    EXPECT_EQ(copy.ReadU32(&value), S_OK);
    EXPECT_EQ(value, 0x5A5A5A5Au);
    value = 7;
    EXPECT_EQ(copy.ReadU32(&value), E_INVALIDARG);
    EXPECT_EQ(copy.GetPosition(), 510);
    EXPECT_EQ(value, 7u);

    ASSERT_EQ(copy.SetPosition(100), S_OK);
    EXPECT_EQ(copy.ReadU8(nullptr), E_INVALIDARG);
    Bytes beyond(4);
    // Adding the 4 bytes to this position would overflow int64_t, so the bounds check must not
    // rely on that sum.
    EXPECT_EQ(copy.ReadAt(INT64_MAX - 2, beyond), E_INVALIDARG);

    test::VectorIO short_source(Bytes(4));
    EXPECT_TRUE(FAILED(copy.Load(&short_source, 10)));
}

}  // namespace
