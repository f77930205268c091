/*
 * Checks how the sample table boxes turn into bytes and back. A list of cases builds one box at a
 * time, writes it to memory and compares the result with hex worked out by hand. Further tests
 * write a whole BOX_STBL and read it again, then read boxes whose counts do not fit their size.
 * The sizes in the hex follow one sum: 8 bytes of header, 4 of version and flags, 4 of count, then
 * the entries, with 4 more in stsz for the common size.
 */
#include <gmock/gmock.h>

#include <functional>

#include "BoxTestIO.h"
#include "MP4BOX/SampleEntryBoxes.h"
#include "MP4BOX/SampleTableBoxes.h"
#include "support/TestBytes.h"

namespace ZOLT_BOX {
namespace {

using test::Hex;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// What a box writes, and whether the write succeeded.
Bytes WriteOrDie(BOX_BASE& box) {
    test::VectorIO io;
    // A fatal assertion needs a function that returns void, so a failed write is recorded here and
    // the bytes written so far are still returned.
    EXPECT_EQ(box.Write(&io), S_OK);
    return io.bytes;
}

struct TableCase {
    const char* what;
    std::function<std::unique_ptr<BOX_BASE>()> make;
    const char* expected;  // hex, hand-worked from ISO/IEC 14496-12
};

// Wraps a fill function in a factory, so that boxes of different types fit in one array and each
// is built when its turn comes. The caller has to name Box, since it cannot be deduced from a
// lambda. The closure keeps its own copy of fill because it outlives this call.
template <class Box>
std::function<std::unique_ptr<BOX_BASE>()> Filled(std::function<void(Box&)> fill) {
    return [fill] {
        auto box = std::make_unique<Box>();
        fill(*box);
        return box;
    };
}

TEST(SampleTables, WriteTheirStandardForms) {
    const TableCase cases[] = {
        {"stts with two runs", Filled<BOX_STTS>([](auto& box) {
             // Two runs of 8 bytes after 16 fixed bytes make 32, or 0x20. The deltas 1001 and 500
             // appear as 0x3E9 and 0x1F4.
             box.entries = {{3, 1001}, {1, 500}};
         }),
         "00000020 73747473 00000000 00000002 00000003 000003E9 00000001 000001F4"},
        {"ctts with no offsets is left out", Filled<BOX_CTTS>([](auto& box) {
             // The offset 7 belongs to a run of zero samples, so it applies to no sample and does
             // not count as an offset.
             box.entries = {{5, 0}, {0, 7}};
         }),
         ""},
        {"one offset makes the whole ctts", Filled<BOX_CTTS>([](auto& box) {
             // Runs are positional: the offset 2 is for the third sample because a run of two
             // comes before it. Dropping the zero runs would move it, so all three are written.
             box.entries = {{2, 0}, {1, 2}, {3, 0}};
         }),
         "00000028 63747473 00000000 00000003 00000002 00000000 00000001 00000002"
         "00000003 00000000"},
        {"a negative ctts offset is its two's complement", Filled<BOX_CTTS>([](auto& box) {
             // The entry is held unsigned, and the version in the expected header stays 0 even for
             // a negative offset.
             box.entries = {{1, static_cast<uint32_t>(-2)}};
         }),
         "00000018 63747473 00000000 00000001 00000001 FFFFFFFE"},
        {"stss with no sync samples listed is left out", Filled<BOX_STSS>([](auto&) {}), ""},
        {"stss", Filled<BOX_STSS>([](auto& box) {
             box.entries = {1, 31, 61};
         }),
         "0000001C 73747373 00000000 00000003 00000001 0000001F 0000003D"},
        {"an empty stsc is still written", Filled<BOX_STSC>([](auto&) {}),
         "00000010 73747363 00000000 00000000"},
        {"stsc", Filled<BOX_STSC>([](auto& box) {
             // Chunks 1 to 6 hold 30 samples each with description 1; from chunk 7 on they hold 12
             // with description 2.
             box.entries = {{1, 30, 1}, {7, 12, 2}};
         }),
         "00000028 73747363 00000000 00000002 00000001 0000001E 00000001 00000007 0000000C"
         "00000002"},
        {"stsz with one size for all", Filled<BOX_STSZ>([](auto& box) {
             // With a common size the count comes from sample_count and no table follows, so the
             // box stays at 20 bytes.
             box.sample_size = 1024;
             box.sample_count = 500;
         }),
         "00000014 7374737A 00000000 00000400 000001F4"},
        {"stsz with a size per sample", Filled<BOX_STSZ>([](auto& box) {
             // The count of 3 in the output comes from the sizes, as sample_count is not set here.
             box.sizes = {100, 2000, 0x12345};
         }),
         "00000020 7374737A 00000000 00000000 00000003 00000064 000007D0 00012345"},
        {"stco up to 4 GiB", Filled<BOX_STCO>([](auto& box) {
             // 0xFFFFFFFF is the largest offset that fits in 32 bits, so this is the last value
             // that keeps the box an stco.
             box.chunk_offsets = {0x30, 0xFFFFFFFF};
         }),
         "00000018 7374636F 00000000 00000002 00000030 FFFFFFFF"},
        {"stco past 4 GiB becomes co64", Filled<BOX_STCO>([](auto& box) {
             // One offset too large for 32 bits widens both: 16 fixed bytes and two offsets of 8
             // make 32, or 0x20.
             box.chunk_offsets = {0x30, 0x100000000};
         }),
         "00000020 636F3634 00000000 00000002 0000000000000030 0000000100000000"},
    };
    for (const TableCase& test_case : cases) {
        SCOPED_TRACE(test_case.what);
        auto box = test_case.make();
        EXPECT_EQ(WriteOrDie(*box), Hex(test_case.expected));
    }
}

TEST(SampleTables, Co64KeepsLargeOffsetsWhateverTheirValue) {
    BOX_STCO switched;
    switched.chunk_offsets = {0x100000000};
    // This write is what switches the type, so it has to come before the small offset is set.
    ASSERT_THAT(WriteOrDie(switched), Not(IsEmpty()));
    switched.chunk_offsets = {0x40};
    EXPECT_EQ(WriteOrDie(switched), Hex("00000018 636F3634 00000000 00000001 0000000000000040"))
        << "it stays co64 on a later write";

    // A box made as co64 is not narrowed, although both offsets would fit in 32 bits.
    BOX_STCO made_as_co64(FourCC("co64"));
    made_as_co64.chunk_offsets = {0x40, 0x80};
    EXPECT_EQ(WriteOrDie(made_as_co64),
              Hex("00000020 636F3634 00000000 00000002 0000000000000040 0000000000000080"));
}

// Fills every table of a new sample table, with the chunk offsets given.
std::unique_ptr<BOX_STBL> FilledTable(std::vector<uint64_t> chunk_offsets) {
    auto stbl = std::make_unique<BOX_STBL>();
    // Init creates the child boxes that the pointers below refer to, so it has to run before they
    // are filled.
    EXPECT_EQ(stbl->Init(), S_OK);
    stbl->stsd->AddChild<BOX_SampleEntry>(FourCC("iodt"));
    stbl->stts->entries = {{3, 1001}, {1, 500}};
    // At least one offset has to differ from zero and stss must not be empty. Otherwise those
    // boxes would be left out of the write and missing when the table is read back.
    stbl->ctts->entries = {{1, 2002}, {2, static_cast<uint32_t>(-1001)}};
    stbl->stss->entries = {1, 4};
    // Agrees with the other tables: three samples in chunk 1 and one in chunk 2 make the four of
    // stts and stsz, and there are two chunk offsets.
    stbl->stsc->entries = {{1, 3, 1}, {2, 1, 1}};
    stbl->stsz->sizes = {10, 20, 30, 40};
    stbl->stco->chunk_offsets = std::move(chunk_offsets);
    return stbl;
}

// The first set of offsets fits an stco. The second ends at 0x100001000, past 4 GiB, and so takes
// the co64 path.
TEST(SampleTables, ReadBackWhatTheyWrite) {
    for (const std::vector<uint64_t>& offsets :
         {std::vector<uint64_t>{0x28, 0x1000}, std::vector<uint64_t>{0x28, 0x100001000}}) {
        SCOPED_TRACE(offsets.back());
        const auto written = FilledTable(offsets);
        const std::vector<BOX_BASE*> made = {written->stsd, written->stts, written->ctts,
                                             written->stss, written->stsc, written->stsz,
                                             written->stco};
        // Fatal, because the loop below indexes children by the size of made.
        ASSERT_EQ(written->children.size(), made.size());
        for (size_t i = 0; i < made.size(); ++i) {
            EXPECT_EQ(written->children[i].get(), made[i]) << "Init's order is the write order";
        }

        const auto read = test::ReadOne<BOX_STBL>(WriteOrDie(*written));
        ASSERT_NE(read, nullptr);
        ASSERT_NE(read->stsd, nullptr);
        EXPECT_EQ(read->stsd->children.size(), 1u);
        ASSERT_TRUE(read->stts && read->ctts && read->stss && read->stsc && read->stsz &&
                    read->stco);
        EXPECT_EQ(read->stts->entries, written->stts->entries);
        EXPECT_EQ(read->ctts->entries, written->ctts->entries);
        EXPECT_EQ(read->stss->entries, written->stss->entries);
        EXPECT_EQ(read->stsc->entries, written->stsc->entries);
        EXPECT_EQ(read->stsz->sizes, written->stsz->sizes);
        EXPECT_EQ(read->stco->chunk_offsets, offsets);
        // Compared after the write, which may itself have changed the type of the written box to
        // co64.
        EXPECT_EQ(read->stco->type, written->stco->type);
    }
}

// A common size means that no table follows, so a count of 500 is accepted although the body ends
// right after it.
TEST(SampleTables, ReadACommonSampleSizeWithoutATable) {
    const auto stsz = test::ReadOne<BOX_STSZ>(Hex("00000014 7374737A 00000000 00000400 000001F4"));
    ASSERT_NE(stsz, nullptr);
    EXPECT_EQ(stsz->sample_size, 1024u);
    EXPECT_EQ(stsz->sample_count, 500u);
    EXPECT_THAT(stsz->sizes, IsEmpty());
}

TEST(SampleTables, RefuseCountsThatTheirBodyCannotHold) {
    // Each box has a correct size field but a body that breaks its own rules. The stsz count
    // 0x40000000 times 4 bytes is 2^32, which wraps to 0 in 32-bit arithmetic, so the check has to
    // hold for such products too. The version 1 stts has room for its entry and is refused for its
    // version alone.
    const char* const hostile[] = {
        "00000010 73747473 00000000 FFFFFFFF",                    // stts
        "00000018 63747473 00000000 00000002 00000001 00000002",  // ctts, one entry short
        "00000014 73747373 00000000 20000000 00000001",           // stss
        "00000018 73747363 00000000 00000001 00000001 00000001",  // stsc, 8 of 12 bytes
        "00000014 7374737A 00000000 00000000 40000000",           // stsz
        "00000018 7374737A 00000000 00000000 00000003 00000001",  // stsz, table too short
        "00000018 636F3634 00000000 00000002 00000001 00000002",  // co64 of 32-bit offsets
        "00000018 73747473 01000000 00000001 00000001 00000001",  // stts version 1
        "0000000C 7374636F 00000000",                             // stco without its count
    };
    for (const char* const bytes : hostile) {
        SCOPED_TRACE(bytes);
        // The whole box is refused, not cut down to the entries that would fit.
        EXPECT_THAT(test::ReadBoxes(Hex(bytes)), IsEmpty());
    }

    // A malformed table is dropped, and the rest of the sample table is still read.
    const auto stbl =
        test::ReadOne<BOX_STBL>(Hex("00000030 7374626C 00000010 73747473 00000000 7FFFFFFF"
                                    "00000018 73747373 00000000 00000001 00000005 00000000"));
    // The 48 bytes are 8 of header, 16 of stts and 24 of stss. Reading goes on at the end given by
    // the size of the stts, not by its count. The stss has 4 bytes left after its single entry,
    // and they do no harm.
    ASSERT_NE(stbl, nullptr);
    // A dropped table leaves its pointer null instead of pointing to an empty box, so users of the
    // table have to check for that.
    EXPECT_EQ(stbl->stts, nullptr);
    ASSERT_NE(stbl->stss, nullptr);
    EXPECT_THAT(stbl->stss->entries, ElementsAre(5u));
}

}  // namespace
}  // namespace ZOLT_BOX
