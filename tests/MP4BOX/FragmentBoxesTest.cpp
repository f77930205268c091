/*
 * Checks the boxes of fragmented files in both directions: a box is filled in and its bytes are
 * compared with hex worked out by hand, then bytes are parsed and the fields compared. The
 * `test::Written` and `test::ReadOne` helpers carry the data each way through a memory stream. The
 * container tests also check that typed lists such as `trafs` and `truns` point at boxes owned by
 * `children`, and that clearing keeps the two in step. The last test feeds damaged boxes and
 * expects them to be dropped without disturbing their neighbours.
 */
#include <gmock/gmock.h>

#include <typeindex>

#include "BoxTestIO.h"
#include "MP4BOX/FragmentBoxes.h"
#include "support/TestBytes.h"

namespace ZOLT_BOX {
namespace {

using test::Hex;
using testing::ElementsAre;

TEST(FragmentBoxes, TheGeneratorMakesTheClassOfEachCode) {
    const std::pair<uint32_t, std::type_index> rows[] = {
        {FourCC("mvex"), typeid(BOX_MVEX)}, {FourCC("trex"), typeid(BOX_TREX)},
        {FourCC("moof"), typeid(BOX_MOOF)}, {FourCC("mfhd"), typeid(BOX_MFHD)},
        {FourCC("traf"), typeid(BOX_TRAF)}, {FourCC("tfhd"), typeid(BOX_TFHD)},
        {FourCC("trun"), typeid(BOX_TRUN)}, {FourCC("mfra"), typeid(BOX_MFRA)},
        {FourCC("tfra"), typeid(BOX_TFRA)}, {FourCC("mfro"), typeid(BOX_MFRO)},
    };
    for (const auto& [code, type] : rows) {
        const auto box = TheBoxGenerator()->Create(code);
        ASSERT_NE(box, nullptr) << std::hex << code;
        // `typeid` on the object gives its exact class, so a plain BOX_BASE returned for a code
        // would fail here.
        EXPECT_EQ(std::type_index(typeid(*box)), type) << std::hex << code;
    }
}

TEST(BOX_TFHD, WritesOnlyThePresentFieldsAndFlagsThem) {
    // The flags add up from the fields present: 0x1 offset, 0x2 description index, 0x8 duration,
    // 0x10 size, 0x20 sample flags. The third case has duration and sample flags, 0x8 + 0x20 =
    // 0x28; the last has all five, 0x3B. Its size is 16 bytes up to the track ID, 8 for the offset
    // and 4 * 4 for the rest: 40, or 0x28.
    const struct {
        int64_t base_data_offset;
        uint32_t sample_description_index;
        uint32_t default_sample_duration;
        uint32_t default_sample_size;
        uint32_t default_sample_flags;
        const char* bytes;
    } cases[] = {
        {BOX_TFHD::kNoBaseDataOffset, 0, 0, 0, 0, "00000010 74666864 00000000 00000001"},
        // 0 is a present offset: the start of the file.
        {0, 0, 0, 0, 0, "00000018 74666864 00000001 00000001 0000000000000000"},
        {BOX_TFHD::kNoBaseDataOffset, 0, 3600, 0, 0x10000,
         "00000018 74666864 00000028 00000001 00000E10 00010000"},
        {0x1000, 1, 1024, 300, 0x2000000,
         "00000028 74666864 0000003B 00000001 0000000000001000 00000001 00000400 0000012C "
         "02000000"},
    };
    for (const auto& [base, index, duration, size, sample_flags, bytes] : cases) {
        BOX_TFHD tfhd;
        tfhd.track_ID = 1;
        // The offset needs a marker of its own for "absent"; for the four fields after it, 0 means
        // absent and leaves the flag clear.
        tfhd.base_data_offset = base;
        tfhd.sample_description_index = index;
        tfhd.default_sample_duration = duration;
        tfhd.default_sample_size = size;
        tfhd.default_sample_flags = sample_flags;
        EXPECT_EQ(test::Written(tfhd), Hex(bytes)) << bytes;

        const auto read = test::ReadOne<BOX_TFHD>(Hex(bytes));
        ASSERT_NE(read, nullptr) << bytes;
        EXPECT_EQ(read->track_ID, 1u);
        EXPECT_EQ(read->base_data_offset, base);
        EXPECT_EQ(read->sample_description_index, index);
        EXPECT_EQ(read->default_sample_duration, duration);
        EXPECT_EQ(read->default_sample_size, size);
        EXPECT_EQ(read->default_sample_flags, sample_flags);
        // The flags are the 24 bits at bytes 9 to 11, behind size, type and the version byte. The
        // temporary from Hex lives until the end of the statement, so the view into it is valid.
        EXPECT_EQ(read->read_flags, FromBigEndian(ByteView(Hex(bytes)).subspan(9, 3)));
    }
}

TEST(BOX_TRUN, WritesTheFieldsItsFlagsName) {
    using Entry = BOX_TRUN::Entry;
    // 0x201 names the data offset (0x1) and the sample sizes (0x200), so each sample takes 4
    // bytes: 16 + 4 + 3 * 4 = 32, or 0x20. 0xF01 names all four sample fields, 16 bytes a sample:
    // 20 + 2 * 16 = 52, or 0x34. 0x205 adds the flags of the first sample (0x4) between the offset
    // and the samples.
    const struct {
        uint32_t flags;
        int32_t data_offset;
        uint32_t first_sample_flags;
        std::vector<Entry> entries;
        const char* bytes;
    } cases[] = {
        {0x201,
         0x100,
         0,
         {{0, 10, 0, 0}, {0, 20, 0, 0}, {0, 30, 0, 0}},
         "00000020 7472756E 00000201 00000003 00000100 0000000A 00000014 0000001E"},
        // A data offset before the fragment is written as its two's complement.
        {0xF01,
         -8,
         0,
         {{1, 2, 3, 4}, {5, 6, 7, 8}},
         "00000034 7472756E 00000F01 00000002 FFFFFFF8 00000001 00000002 00000003 00000004 "
         "00000005 00000006 00000007 00000008"},
        {0x205,
         0x10,
         0x2000000,
         {{0, 7, 0, 0}},
         "0000001C 7472756E 00000205 00000001 00000010 02000000 00000007"},
        // The samples take every value from the defaults.
        {0x000, 0, 0, {{}, {}}, "00000010 7472756E 00000000 00000002"},
    };
    for (const auto& [flags, data_offset, first_sample_flags, entries, bytes] : cases) {
        BOX_TRUN trun;
        // Unlike tfhd, the run does not work out its flags from the values: the caller sets them,
        // and they decide which fields are written.
        trun.flags = flags;
        trun.data_offset = data_offset;
        trun.first_sample_flags = first_sample_flags;
        trun.entries = entries;
        EXPECT_EQ(test::Written(trun), Hex(bytes)) << bytes;

        const auto read = test::ReadOne<BOX_TRUN>(Hex(bytes));
        ASSERT_NE(read, nullptr) << bytes;
        EXPECT_EQ(read->flags, flags);
        EXPECT_EQ(read->data_offset, data_offset);
        EXPECT_EQ(read->first_sample_flags, first_sample_flags);
        // A field that the flags do not name is not in the bytes and reads back as 0, which is why
        // the table holds 0 in those places.
        EXPECT_EQ(read->entries, entries) << bytes;
    }
}

TEST(FragmentBoxes, WriteTheirHeadersAndDefaults) {
    BOX_TREX trex;
    trex.track_ID = 1;
    trex.default_sample_description_index = 1;
    BOX_MFHD mfhd;
    mfhd.sequence_number = 5;
    // trex has no presence flags: its fields are written even when 0, which makes 12 + 5 * 4 = 32
    // bytes.
    EXPECT_EQ(test::Written(trex),
              Hex("00000020 74726578 00000000 00000001 00000001 00000000 00000000 00000000"));
    EXPECT_EQ(test::Written(mfhd), Hex("00000010 6D666864 00000000 00000005"));

    BOX_MVEX mvex;
    mvex.AddTrex()->track_ID = 1;
    mvex.AddTrex()->track_ID = 2;
    const auto read = test::ReadOne<BOX_MVEX>(test::Written(mvex));
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->trexs.size(), 2u);
    // The list holds plain pointers to boxes that `children` owns, in the same order.
    EXPECT_EQ(read->trexs[1], read->children[1].get());
    EXPECT_EQ(read->trexs[1]->track_ID, 2u);
}

// A fragment with two tracks, of which only the second has samples.
class MovieFragment : public testing::Test {
protected:
    void SetUp() override {
        // Init creates the mfhd, and the Init of each traf its tfhd; without them the pointers
        // used below would be null.
        ASSERT_EQ(moof.Init(), S_OK);
        moof.mfhd->sequence_number = 1;
        for (uint32_t track = 1; track <= 2; ++track) {
            BOX_TRAF* const traf = moof.AddTraf();
            ASSERT_EQ(traf->Init(), S_OK);
            traf->tfhd->track_ID = track;
        }
        // Track IDs start at 1 and the list at 0, so trafs[1] is track 2.
        BOX_TRUN* const trun = moof.trafs[1]->AddTrun();
        // The data offset is flagged but left at its default, so four zero bytes appear for it in
        // the expected run.
        trun->flags = BOX_TRUN::kDataOffsetPresent | BOX_TRUN::kSampleSizePresent;
        trun->entries = {{0, 100, 0, 0}};
    }

    BOX_MOOF moof;
};

TEST_F(MovieFragment, LeavesOutATrackFragmentWithoutRuns) {
    // Track 1 leaves no bytes at all. The run is 12 + 4 + 4 + 4 = 24 bytes, the traf 8 + 16 + 24 =
    // 48 (0x30), and the moof 8 + 16 + 48 = 72 (0x48).
    EXPECT_EQ(test::Written(moof), Hex("00000048 6D6F6F66 00000010 6D666864 00000000 00000001 "
                                       "00000030 74726166 00000010 74666864 00000000 00000002 "
                                       "00000018 7472756E 00000201 00000001 00000000 00000064"));

    const auto read = test::ReadOne<BOX_MOOF>(test::Written(moof));
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read->mfhd, nullptr);
    EXPECT_EQ(read->mfhd->sequence_number, 1u);
    ASSERT_EQ(read->trafs.size(), 1u);
    const BOX_TRAF* const traf = read->trafs[0];
    EXPECT_EQ(traf->parent, read.get());
    ASSERT_NE(traf->tfhd, nullptr);
    EXPECT_EQ(traf->tfhd->track_ID, 2u);
    ASSERT_EQ(traf->truns.size(), 1u);
    // children[0] is the tfhd, so the first run is children[1].
    EXPECT_EQ(traf->truns[0], traf->children[1].get());
    EXPECT_THAT(traf->truns[0]->entries, ElementsAre(BOX_TRUN::Entry{0, 100, 0, 0}));
}

TEST_F(MovieFragment, ClearTrunsKeepsTheHeadersAndClearEmptiesTheFragment) {
    // Kept from before the call to show that the very same tfhd survives, not a new one in its
    // place.
    BOX_TFHD* const tfhd = moof.trafs[1]->tfhd;
    moof.ClearTruns();
    EXPECT_TRUE(moof.trafs[1]->truns.empty());
    ASSERT_EQ(moof.trafs[1]->children.size(), 1u);
    EXPECT_EQ(moof.trafs[1]->children[0].get(), tfhd);
    EXPECT_EQ(moof.trafs[1]->tfhd, tfhd);
    // With its run gone, track 2 is left out like track 1, though both trafs are still in the
    // tree: 8 + 16 = 24 bytes.
    EXPECT_EQ(test::Written(moof), Hex("00000018 6D6F6F66 00000010 6D666864 00000000 00000001"));

    moof.Clear();
    EXPECT_TRUE(moof.children.empty());
    EXPECT_TRUE(moof.trafs.empty());
    // Clear has to reset the cached pointers along with `children`, or they would point at
    // destroyed boxes.
    EXPECT_EQ(moof.mfhd, nullptr);
    EXPECT_EQ(test::Written(moof), Hex("00000008 6D6F6F66"));
}

TEST(BOX_MFRA, EndsWithAnOffsetBoxThatHoldsItsSize) {
    BOX_MFRA mfra;
    BOX_TFRA* const tfra = mfra.AddTfra();
    tfra->track_ID = 1;
    // In version 1 each entry takes 8 + 8 + 3 bytes, so the tfra is 24 + 2 * 19 = 62 (0x3E). With
    // the 8-byte header and the 16-byte mfro the whole is 86 (0x56), the number that the mfro
    // repeats.
    tfra->entries = {{0, 0x30, 1, 1, 1}, {9000, 0x1000, 1, 1, 1}};
    const Bytes expected =
        Hex("00000056 6D667261 "
            "0000003E 74667261 01000000 00000001 00000000 00000002 "
            "0000000000000000 0000000000000030 010101 0000000000002328 0000000000001000 010101 "
            "00000010 6D66726F 00000000 00000056");
    // The size does not depend on where the box lands.
    test::VectorIO io;
    // The stream fills the 1000 bytes before the box with zeros; they are cut off before
    // comparing.
    io.position = 1000;
    ASSERT_EQ(mfra.Write(&io), S_OK);
    EXPECT_EQ(test::Copy(ByteView(io.bytes).subspan(1000)), expected);

    const auto read = test::ReadOne<BOX_MFRA>(expected);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->tfras.size(), 1u);
    EXPECT_EQ(read->tfras[0]->track_ID, 1u);
    EXPECT_EQ(read->tfras[0]->entries, tfra->entries);
    // The test adds no mfro itself: writing the mfra puts it at the end.
    const auto* const mfro = dynamic_cast<const BOX_MFRO*>(read->children.back().get());
    ASSERT_NE(mfro, nullptr);
    EXPECT_EQ(mfro->mfra_size, 86u);

    mfra.Clear();
    EXPECT_TRUE(mfra.children.empty());
    EXPECT_TRUE(mfra.tfras.empty());
}

TEST(BOX_TFRA, ReadsAndWritesTheNumberWidthsItsLengthCodesGive) {
    // Version 0: 32-bit time and offset; the codes 0, 1 and 2 give a 1-byte traf number, a
    // 2-byte run number and a 3-byte sample number.
    const auto read =
        test::ReadOne<BOX_TFRA>(Hex("00000026 74667261 00000000 00000003 00000006 00000001 "
                                    "00000064 00000200 07 0102 030405"));
    // The length codes are two bits each in the order traf, run, sample, and a code means one byte
    // more than its value. Here 6 is 00 01 10, so the entry takes 4 + 4 + 1 + 2 + 3 = 14 bytes and
    // the box 24 + 14 = 38, or 0x26.
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->track_ID, 3u);
    EXPECT_THAT(read->entries, ElementsAre(BOX_TFRA::Entry{100, 0x200, 7, 0x0102, 0x030405}));

    // Numbers above 255 take two bytes, the others one, and the length codes say so: 1, 1, 0.
    BOX_TFRA wide;
    wide.track_ID = 2;
    wide.entries = {{1, 2, 0x102, 0x203, 0x4}};
    const Bytes written = test::Written(wide);
    // The codes 01 01 00 make 0x14. The time and offset would fit in 32 bits, yet the box is
    // written as version 1 with 64-bit fields.
    EXPECT_EQ(written, Hex("0000002D 74667261 01000000 00000002 00000014 00000001 "
                           "0000000000000001 0000000000000002 0102 0203 04"));
    const auto reread = test::ReadOne<BOX_TFRA>(written);
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(reread->entries, wide.entries);
}

TEST(FragmentBoxes, HostileInputFailsQuietly) {
    // In the second case the flags ask for 16 bytes a sample, so two samples need 32 bytes where 4
    // are left. A count has to be checked against the bytes left before room is made for that many
    // entries.
    const char* const dropped[] = {
        // Runs with more samples than their bytes can hold.
        "00000010 7472756E 00000200 FFFFFFFF",
        "00000014 7472756E 00000F00 00000002 00000001",
        // A run whose samples carry nothing, beyond the bound on such runs.
        "00000010 7472756E 00000000 00010001",
        "00000018 74667261 01000000 00000001 00000000 FFFFFFFF",
        "00000010 74667261 02000000 00000001",           // version 2
        "00000014 74666864 00000001 00000001 00000000",  // base offset cut short
        "0000000C 6D666864 00000000",
        "00000010 74726578 00000000 00000001",
        "0000000C 6D66726F 01000000",
    };
    for (const char* bytes : dropped) {
        // The free box behind shows that reading goes on at the stated end of the bad box and that
        // its missing fields are not taken from the next one.
        const auto boxes = test::ReadBoxes(test::Join({Hex(bytes), Hex("00000008 66726565")}));
        ASSERT_EQ(boxes.size(), 1u) << bytes;
        EXPECT_TRUE(boxes[0]->IsType(FourCC("free"))) << bytes;
    }

    // Samples without fields take no bytes, so the box size cannot limit their count; a fixed
    // bound does. 0x10000 samples are accepted and 0x10001, in the list above, are not.
    const auto defaults_only = test::ReadOne<BOX_TRUN>(Hex("00000010 7472756E 00000000 00010000"));
    ASSERT_NE(defaults_only, nullptr) << "at the bound";
    EXPECT_EQ(defaults_only->entries.size(), BOX_TRUN::kMaxSamplesWithoutFields);

    // A broken run inside a fragment is dropped; the rest of the fragment stays.
    const auto moof =
        test::ReadOne<BOX_MOOF>(Hex("0000003C 6D6F6F66 00000010 6D666864 00000000 00000007 "
                                    "00000024 74726166 00000010 74666864 00000000 00000001 "
                                    "0000000C 7472756E 00000200"));
    ASSERT_NE(moof, nullptr);
    ASSERT_EQ(moof->trafs.size(), 1u);
    EXPECT_NE(moof->trafs[0]->tfhd, nullptr);
    // The run is 12 bytes long, which ends before its sample count.
    EXPECT_TRUE(moof->trafs[0]->truns.empty());
}

}  // namespace
}  // namespace ZOLT_BOX
