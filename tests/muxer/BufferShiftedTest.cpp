#include "muxer/BufferShifted.h"

#include <gtest/gtest.h>

#include <numeric>

namespace ZOLTMUX {
namespace {

Bytes Counting(size_t count, uint8_t first = 0) {
    Bytes bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

BufferTimeRecord At(REFERENCE_TIME start) {
    return {0, start, 0, 0};
}

TEST(BufferShiftedTest, GrowsByAQuarterOfItsContentPlus16BeyondTheNeed) {
    BufferShifted buffer;
    ASSERT_EQ(buffer.capacity(), 500'000);
    const Bytes full = Counting(500'000);
    const Bytes more = Counting(1'000, 7);
    ASSERT_EQ(buffer.Append(full.data(), 500'000, At(kNoTime)), S_OK);
    ASSERT_EQ(buffer.capacity(), 500'000);

    int64_t position = 0;
    ASSERT_EQ(buffer.Append(more.data(), 1'000, At(kNoTime), &position), S_OK);

    // 501,000 needed + 500,000 / 4 + 16.
    EXPECT_EQ(buffer.capacity(), 626'016);
    EXPECT_EQ(position, 500'000);
    EXPECT_EQ(*buffer.PtrAt(499'999), full.back());
    EXPECT_EQ(*buffer.PtrAt(500'000), 7);
    EXPECT_EQ(buffer.Data().size(), 501'000u);
}

TEST(BufferShiftedTest, KeepsStreamPositionsWhenConsumedBytesAreDropped) {
    BufferShifted buffer;
    const Bytes first = Counting(10);
    const Bytes second = Counting(5, 100);
    ASSERT_EQ(buffer.Append(first.data(), 10, At(kNoTime)), S_OK);
    buffer.Advance(4);
    buffer.Advance(2);  // Not beyond the read position: nothing.

    int64_t position = 0;
    ASSERT_EQ(buffer.Append(second.data(), 5, At(kNoTime), &position), S_OK);

    EXPECT_EQ(position, 10);
    EXPECT_EQ(buffer.base_position(), 4);
    EXPECT_EQ(buffer.used(), 11);
    EXPECT_EQ(*buffer.PtrAt(4), 4);
    EXPECT_EQ(*buffer.PtrAt(12), 102);
    const ByteView data = buffer.Data();
    EXPECT_EQ(Bytes(data.begin(), data.end()), (Bytes{4, 5, 6, 7, 8, 9, 100, 101, 102, 103, 104}));

    // Everything consumed: the next append starts a fresh array at the same stream position.
    buffer.Advance(15);
    ASSERT_EQ(buffer.Append(first.data(), 3, At(kNoTime), &position), S_OK);
    EXPECT_EQ(position, 15);
    EXPECT_EQ(buffer.base_position(), 15);
    EXPECT_EQ(buffer.used(), 3);
}

TEST(BufferShiftedTest, RefusesToPassTwoGibibytesAndKeepsWhatItHolds) {
    BufferShifted buffer;
    const Bytes held = Counting(10);
    ASSERT_EQ(buffer.Append(held.data(), 10, At(5)), S_OK);

    // Only the length is looked at: the check comes before a byte is read or allocated.
    EXPECT_EQ(buffer.Append(held.data(), 0x7FFFFFF6, At(kNoTime)), E_OUTOFMEMORY);
    EXPECT_EQ(buffer.Append(held.data(), 0xFFFFFFFF, At(kNoTime)), E_OUTOFMEMORY);
    EXPECT_EQ(buffer.Reserve(int64_t{1} << 31), E_OUTOFMEMORY);

    EXPECT_EQ(buffer.used(), 10);
    EXPECT_EQ(buffer.capacity(), 500'000);
    EXPECT_EQ(*buffer.PtrAt(9), 9);
    EXPECT_EQ(buffer.time_count(), 1u);
}

TEST(BufferShiftedTest, AppendsNothingForNullDataAndStoresNoTimeForAnUntimedBuffer) {
    BufferShifted buffer;
    const Bytes bytes = Counting(4);
    EXPECT_EQ(buffer.Append(nullptr, 4, At(5)), S_FALSE);
    EXPECT_EQ(buffer.used(), 0);
    EXPECT_EQ(buffer.time_count(), 0u);

    ASSERT_EQ(buffer.Append(bytes.data(), 4, At(kNoTime)), S_OK);
    EXPECT_EQ(buffer.time_count(), 0u);

    buffer.Reset();
    EXPECT_EQ(buffer.used(), 0);
    EXPECT_EQ(buffer.end_position(), 0);
    EXPECT_EQ(buffer.capacity(), 500'000);
}

// Three input buffers of 10 bytes at positions 0, 10 and 20, with starts 100, 200 and 300.
TEST(BufferShiftedTest, GivesAUnitTheTimeOfTheLastBufferThatBeganInsideIt) {
    BufferShifted buffer;
    const Bytes bytes = Counting(10);
    for (const REFERENCE_TIME start : {100, 200, 300}) {
        ASSERT_EQ(buffer.Append(bytes.data(), 10, {0, start, start + 1, 0}), S_OK);
    }
    struct Case {
        int64_t position;
        int32_t length;
        REFERENCE_TIME start;
    };
    const Case cases[] = {
        {12, 5, kNoTime},  // Inside a buffer that began before the unit.
        {5, 5, kNoTime},   // Ends just before the second buffer.
        {5, 6, 200},       // Holds the second buffer's first byte.
        {0, 30, 300},      // Spans all three: the last one.
        {10, 1, 200},      // Begins with a buffer.
        {0, 10, 100},
    };
    for (const Case& c : cases) {
        BufferTimeRecord found{77, 77, 77, 7};
        buffer.FindTime(c.position, c.length, &found);
        EXPECT_EQ(found.start, c.start) << c.position << "+" << c.length;
        if (c.start != kNoTime) {
            EXPECT_EQ(found.position, c.start / 10 - 10);
            EXPECT_EQ(found.media_start, c.start + 1);
        } else {
            EXPECT_EQ(found.position, 77);  // Left as it was.
        }
    }

    // Consumed bytes take their times with them.
    buffer.Advance(11);
    BufferTimeRecord found;
    buffer.FindTime(0, 20, &found);
    EXPECT_EQ(found.start, kNoTime);
    buffer.FindTime(0, 30, &found);
    EXPECT_EQ(found.start, 300);
}

}  // namespace
}  // namespace ZOLTMUX
