/*
 * Checks how MP4BitstreamWriter caches bytes and passes them to its device, first over a memory
 * stream that records and can fail each access, then over real files. Writes collect in a cache;
 * moving within the cached bytes patches them in place, while moving elsewhere flushes them and
 * then seeks. Flush is where a device error shows, and the cached bytes survive it for another
 * try. The file tests add name templates filled in from a clock, reopening under a new name, and
 * reading back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

#include "TestDevices.h"
#include "muxer/MP4BitstreamWriter.h"
#include "support/Files.h"
#include "support/TestBytes.h"

namespace {

using ::testing::ElementsAre;
using ZOLTMUX::MP4BitstreamWriter;

// 3 GiB, more than a signed 32-bit offset can hold. The operand is made 64 bits wide before the
// shift because the shift itself would overflow an int.
constexpr int64_t kBeyond2GiB = int64_t{3} << 30;

// Byte i is first + i modulo 256, so in a long run the expected value at any position can be
// worked out.
Bytes Counting(size_t count, uint8_t first = 0) {
    Bytes bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// A sink over a stream in memory.
struct StreamSink : ::testing::Test {
    // Both members are constructed before this body runs. EXPECT is used because the ASSERT macros
    // return from the function, which a constructor does not allow.
    StreamSink() { EXPECT_EQ(sink.SetStream(stream.Get()), S_OK); }

    platform::ComPtr<test::MemoryStream> stream =
        platform::StreamObject::Make<test::MemoryStream>();
    MP4BitstreamWriter sink;
};

TEST_F(StreamSink, PatchesInsideTheCacheReachTheDeviceInOneWrite) {
    ASSERT_EQ(sink.Write(Counting(10)), S_OK);
    ASSERT_EQ(sink.SetPosition(4), S_OK);
    ASSERT_EQ(sink.Write(test::Hex("A0 A1 A2 A3")), S_OK);
    // After the patch the position is 8. Position 10 is the end of the cached bytes and still
    // counts as inside, so the next write appends without a flush.
    ASSERT_EQ(sink.SetPosition(10), S_OK);
    ASSERT_EQ(sink.Write(test::Hex("B0 B1")), S_OK);
    EXPECT_TRUE(stream->write_sizes.empty());

    ASSERT_EQ(sink.Flush(), S_OK);
    EXPECT_THAT(stream->write_sizes, ElementsAre(12));
    EXPECT_EQ(stream->Contents(), test::Hex("00 01 02 03 A0 A1 A2 A3 08 09 B0 B1"));
    EXPECT_EQ(sink.GetPosition(), 12);
}

TEST_F(StreamSink, AWriteLargerThanTheCacheGoesStraightToTheDevice) {
    const Bytes data = Counting(300'000, 7);
    ASSERT_EQ(sink.Write(data), S_OK);
    // One full cache of 262'144 bytes goes out during the write; the remaining 300'000 - 262'144 =
    // 37'856 bytes wait for the flush.
    EXPECT_THAT(stream->write_sizes, ElementsAre(262'144));
    ASSERT_EQ(sink.Flush(), S_OK);
    EXPECT_THAT(stream->write_sizes, ElementsAre(262'144, 37'856));
    EXPECT_EQ(stream->Contents(), data);
}

TEST_F(StreamSink, MovingBeyondTheCachedBytesFlushesThenSeeks) {
    ASSERT_EQ(sink.Write(Counting(10)), S_OK);
    // Drops the seeks made so far, so that the list below holds only those of SetPosition(100).
    stream->seeks.clear();
    ASSERT_EQ(sink.SetPosition(100), S_OK);
    EXPECT_THAT(stream->write_sizes, ElementsAre(10));
    EXPECT_THAT(stream->seeks, ElementsAre(100));

    // Back to the start to patch, as a box does whose body outgrew the cache.
    ASSERT_EQ(sink.Write(test::Hex("EE")), S_OK);
    // The cache now begins at 100, so position 2 lies before it: the EE is written out first, then
    // the device moves back.
    ASSERT_EQ(sink.SetPosition(2), S_OK);
    ASSERT_EQ(sink.Write(test::Hex("DD")), S_OK);
    ASSERT_EQ(sink.Flush(), S_OK);
    EXPECT_EQ(stream->At(100), 0xEE);
    EXPECT_EQ(stream->Range(0, 4), test::Hex("00 01 DD 03"));
}

TEST_F(StreamSink, NumbersAreWrittenMostSignificantByteFirst) {
    ASSERT_EQ(sink.WriteU64(0x0123456789ABCDEF), S_OK);
    ASSERT_EQ(sink.WriteU32(0x01020304), S_OK);
    ASSERT_EQ(sink.WriteU16(0xA1B2), S_OK);
    ASSERT_EQ(sink.WriteU8(0x7F), S_OK);
    ASSERT_EQ(sink.Flush(), S_OK);
    EXPECT_EQ(stream->Contents(), test::Hex("01 23 45 67 89 AB CD EF 01 02 03 04 A1 B2 7F"));
}

TEST_F(StreamSink, ReadsBackWhatItWroteIncludingBytesStillCached) {
    ASSERT_EQ(sink.Write(Counting(64)), S_OK);
    ASSERT_EQ(sink.Flush(), S_OK);
    ASSERT_EQ(sink.Write(test::Hex("C0 C1")), S_OK);

    Bytes read(5);
    // Position 61 lies in the flushed part, and the five bytes cross into the two that are only
    // cached. Bytes 61 to 63 hold their own index, 3D to 3F; without the cached bytes the read
    // would fall short after those three.
    ASSERT_EQ(sink.SetPosition(61), S_OK);
    ASSERT_EQ(sink.Read(read), S_OK);
    EXPECT_EQ(read, test::Hex("3D 3E 3F C0 C1"));
    EXPECT_EQ(sink.GetPosition(), 66);
}

TEST_F(StreamSink, PositionsBeyond2GiBReachTheDevice) {
    stream = platform::StreamObject::Make<test::MemoryStream>(1 << 20, kBeyond2GiB);
    // The fixture attached its first stream in its constructor, so the replacement has to be
    // attached again.
    ASSERT_EQ(sink.SetStream(stream.Get()), S_OK);
    ASSERT_EQ(sink.SetPosition(kBeyond2GiB + 8), S_OK);
    ASSERT_EQ(sink.WriteU32(0xCAFEF00D), S_OK);
    ASSERT_EQ(sink.Flush(), S_OK);
    EXPECT_EQ(stream->Range(kBeyond2GiB + 8, 4), test::Hex("CA FE F0 0D"));
    EXPECT_EQ(sink.GetPosition(), kBeyond2GiB + 12);

    uint32_t value = 0;
    ASSERT_EQ(sink.SetPosition(kBeyond2GiB + 8), S_OK);
    ASSERT_EQ(sink.ReadU32(&value), S_OK);
    EXPECT_EQ(value, 0xCAFEF00D);
}

TEST_F(StreamSink, AFailedDeviceWriteSurfacesAtTheFlushAndLosesNoBytes) {
    stream->write_failure = STG_E_MEDIUMFULL;
    // Succeeds although the device is failing, since 20 bytes fit in the cache and the device is
    // not touched yet.
    ASSERT_EQ(sink.Write(Counting(20)), S_OK);
    EXPECT_EQ(sink.Flush(), STG_E_MEDIUMFULL);
    // Writing elsewhere needs the cache flushed first, so it fails too.
    EXPECT_EQ(sink.SetPosition(1000), STG_E_MEDIUMFULL);
    // The failed move leaves the position at the end of the 20 bytes, so the cache still matches
    // it and the later flush can write them all.
    EXPECT_EQ(sink.GetPosition(), 20);

    stream->write_failure = S_OK;
    ASSERT_EQ(sink.Flush(), S_OK);
    EXPECT_EQ(stream->Contents(), Counting(20));
}

TEST_F(StreamSink, ShortWritesAndReadsAndFailedSeeksAndReadsAreReported) {
    ASSERT_EQ(sink.Write(Counting(20)), S_OK);
    // The device takes 5 of the 20 bytes. A partial write counts as a failure, and the cache keeps
    // all 20.
    stream->write_limit = 5;
    EXPECT_EQ(sink.Flush(), E_FAIL);
    stream->write_limit = 100;
    ASSERT_EQ(sink.Flush(), S_OK);
    // The short write moved the device on; the retry starts from the cache's first byte again.
    EXPECT_EQ(stream->Contents(), Counting(20));

    stream->seek_failure = STG_E_PATHNOTFOUND;
    EXPECT_EQ(sink.SetPosition(0), STG_E_PATHNOTFOUND);
    stream->seek_failure = S_OK;

    Bytes read(8);
    ASSERT_EQ(sink.SetPosition(16), S_OK);
    EXPECT_EQ(sink.Read(read), E_FAIL);  // only 4 bytes are there
    stream->read_failure = E_ACCESSDENIED;
    ASSERT_EQ(sink.SetPosition(0), S_OK);
    EXPECT_EQ(sink.Read(read), E_ACCESSDENIED);
}

TEST(Sink, WithoutADeviceEveryAccessFailsAndNothingIsTouched) {
    MP4BitstreamWriter sink;
    // Writing needs no device while the bytes fit in the cache. Position 4096 lies outside the 4
    // cached bytes, so moving there needs a flush, which fails.
    ASSERT_EQ(sink.Write(Counting(4)), S_OK);  // only cached
    EXPECT_FALSE(sink.HasDevice());
    EXPECT_EQ(sink.Flush(), E_FAIL);
    EXPECT_EQ(sink.SetPosition(4096), E_FAIL);
    Bytes read(1);
    EXPECT_EQ(sink.Read(read), E_FAIL);
}

TEST(Sink, FileNamePlaceholdersTakeTheLocalTime) {
    const test::FixedClock clock(2024, 3, 17, 14, 5, 9);
    const MP4BitstreamWriter sink(clock);
    struct Case {
        const wchar_t* name;
        const wchar_t* expanded;
    };
    // The date is year, month and day in two digits each, the time hours, minutes and seconds,
    // padded with zeros. Only the first occurrence of a placeholder is replaced, as the second row
    // shows, and a lone '<' stays as it is.
    const Case cases[] = {
        {L"cap_<_date_>_<_time_>.mp4", L"cap_24.03.17_14.05.09.mp4"},
        {L"<_time_>-<_time_>.mp4", L"14.05.09-<_time_>.mp4"},
        {L"a<b.mp4", L"a<b.mp4"},
        {L"plain.mp4", L"plain.mp4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sink.ExpandFileNameTemplate(c.name), c.expanded);
    }
}

// The names of the files that a folder holds, in UTF-8.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::u8string name = entry.path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    // A directory iterator gives its entries in no defined order, so they are sorted for
    // comparison with fixed lists.
    std::ranges::sort(names);
    return names;
}

// Widens character by character, which is right for ASCII text only; the non-ASCII name further
// down is therefore appended as a wide literal.
std::wstring Widen(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(Sink, OpensEachFileUnderItsExpandedNameAndReopensUnderANewOne) {
    const test::TempDir dir;
    test::FixedClock clock(2024, 3, 17, 14, 5, 9);
    MP4BitstreamWriter sink(clock);
    ASSERT_EQ(sink.SetFileName(Widen(dir / "cap_<_time_>.mp4")), S_OK);
    ASSERT_EQ(sink.Write(test::Hex("01 02")), S_OK);

    // The sink sees this change, so it refers to the test's clock rather than to a copy, and the
    // clock must outlive it. Reopen expands the template afresh, and the hour 15 gives a second
    // file that starts at position 0, leaving the first as it was.
    clock.time.tm_hour = 15;
    ASSERT_EQ(sink.Reopen(), S_OK);
    EXPECT_EQ(sink.GetPosition(), 0);
    ASSERT_EQ(sink.Write(test::Hex("03")), S_OK);
    ASSERT_EQ(sink.SetFileName(L""), S_OK);

    EXPECT_THAT(FilesIn(dir.Path()), ElementsAre("cap_14.05.09.mp4", "cap_15.05.09.mp4"));
    EXPECT_EQ(test::LoadFile(dir / "cap_14.05.09.mp4"), test::Hex("01 02"));
    EXPECT_EQ(test::LoadFile(dir / "cap_15.05.09.mp4"), test::Hex("03"));
}

TEST(Sink, AFileNameOutsideAsciiNamesTheFile) {
    const test::TempDir dir;
    MP4BitstreamWriter sink;
    ASSERT_EQ(sink.SetFileName(Widen(dir.Path()) + L"/\u00DCber_\u9332\u753B.mp4"), S_OK);
    ASSERT_EQ(sink.Write(test::Hex("AB")), S_OK);
    ASSERT_EQ(sink.SetFileName(L""), S_OK);
    // The same name in UTF-8, the form in which FilesIn returns it.
    const std::u8string expected = u8"\u00DCber_\u9332\u753B.mp4";
    EXPECT_THAT(FilesIn(dir.Path()), ElementsAre(std::string(expected.begin(), expected.end())));
}

TEST(Sink, AFileThatCannotBeOpenedIsReported) {
    const test::TempDir dir;
    MP4BitstreamWriter sink;
    // The folder 'missing' does not exist, so opening fails, and the sink must not be left with a
    // device.
    EXPECT_TRUE(FAILED(sink.SetFileName(Widen(dir / "missing/out.mp4"))));
    EXPECT_FALSE(sink.HasDevice());
}

TEST(Sink, AFileIsReadBackAndTakesPositionsBeyond2GiB) {
    const test::TempDir dir;
    MP4BitstreamWriter sink;
    ASSERT_EQ(sink.SetFileName(Widen(dir / "large.mp4")), S_OK);
    ASSERT_EQ(sink.Write(Counting(300'000)), S_OK);
    ASSERT_EQ(sink.SetPosition(kBeyond2GiB), S_OK);
    ASSERT_EQ(sink.WriteU32(0xCAFEF00D), S_OK);

    Bytes read(4);
    ASSERT_EQ(sink.SetPosition(299'998), S_OK);
    ASSERT_EQ(sink.Read(read), S_OK);
    // 299'998 modulo 256 is 222, or DE, so the last two written bytes are DE and DF. The two after
    // them lie in the gap left by the jump to 3 GiB and read as zero.
    EXPECT_EQ(read, test::Hex("DE DF 00 00"));
    ASSERT_EQ(sink.SetPosition(kBeyond2GiB), S_OK);
    ASSERT_EQ(sink.Read(read), S_OK);
    EXPECT_EQ(read, test::Hex("CA FE F0 0D"));
    ASSERT_EQ(sink.SetFileName(L""), S_OK);
    EXPECT_EQ(std::filesystem::file_size(dir / "large.mp4"), uint64_t(kBeyond2GiB) + 4);
}

}  // namespace
