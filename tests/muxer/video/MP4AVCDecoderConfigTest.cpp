/*
 * Checks how parameter sets met in a stream become numbered configurations, and how those are
 * written as sample entries. The fixture feeds sets and asks for the current number as a slice
 * would; that request also marks the configuration as used, which decides whether the next change
 * replaces it or gets a new number. The last tests take the shared base class: when a commit makes
 * a record, and the exact bytes of an 'esds' box.
 */
#include "muxer/video/MP4AVCDecoderConfig.h"

#include <gmock/gmock.h>

#include "MP4BOX/MP4IOWriteMemory.h"
#include "MP4BOX/SampleEntryBoxes.h"
#include "muxer/video/H264TestUnits.h"

namespace ZOLTMUX {
namespace {

using test::MakePps;
using test::MakeSps;
using testing::ElementsAre;

using Sets = std::vector<Bytes>;
// An entry's SPS and PPS.
using Entry = std::pair<Sets, Sets>;

// Feeds parameter sets and slices: a slice takes the current number.
class AvcConfigFixture : public testing::Test {
protected:
    void Sps(uint32_t id, uint8_t level = 30) { config.AddSeqParSet(100, MakeSps(id, level), id); }
    // Every PPS made here names SPS 0, so where one is paired with SPS 1 below, the pairing
    // follows the SPS that was current and not the id inside the PPS.
    void Pps(uint32_t id, int32_t qp = 0) { config.AddPictParSet(200, MakePps(id, 0, qp), id); }
    // More than a query: once a slice has taken a number, its configuration is fixed and a new PPS
    // opens the next one.
    uint32_t Slice() { return config.GetCurrentIndex(); }

    // Per sample entry, its SPS and PPS.
    std::vector<Entry> Entries() {
        ZOLT_BOX::BOX_STSD stsd;
        // A length size of 4 is stored in the box as 3, which the loop below checks.
        EXPECT_EQ(config.BuildAvcC(&stsd, {}, 4, false), S_OK);
        std::vector<Entry> entries;
        for (auto* entry : stsd.FindChildren<ZOLT_BOX::BOX_SampleEntryVisual>(FourCC("avc1"))) {
            const auto* avcc = entry->FindChild<ZOLT_BOX::BOX_AVCC>(FourCC("avcC"));
            EXPECT_EQ(entry->width, 176);
            EXPECT_EQ(avcc->config.lengthSizeMinusOne, 3);
            entries.emplace_back(avcc->config.sps, avcc->config.pps);
        }
        return entries;
    }

    MP4AVCDecoderConfig config;
};

// Sets repeated with the same bytes before each group of pictures must not add a sample entry.
TEST_F(AvcConfigFixture, RepeatedSetsFormOneConfiguration) {
    for (int gop = 0; gop < 3; ++gop) {
        Sps(0);
        Pps(0);
        EXPECT_EQ(Slice(), 1u);
    }
    EXPECT_THAT(Entries(), ElementsAre(Entry{Sets{MakeSps(0)}, Sets{MakePps(0)}}));
}

TEST_F(AvcConfigFixture, ANewPictureParameterSetFormsTheNextConfigurationWithTheCurrentSps) {
    Sps(0);
    Pps(0);
    EXPECT_EQ(Slice(), 1u);
    Sps(1, 40);  // becomes current, forms nothing
    EXPECT_EQ(Slice(), 1u);
    Pps(1);
    EXPECT_EQ(Slice(), 2u);
    EXPECT_THAT(Entries(), ElementsAre(Entry{Sets{MakeSps(0)}, Sets{MakePps(0)}},
                                       Entry{Sets{MakeSps(1, 40)}, Sets{MakePps(1)}}));
}

TEST_F(AvcConfigFixture, AConfigurationNoSliceUsedIsReplacedUnderItsNumber) {
    Sps(0);
    Pps(0);
    EXPECT_EQ(Slice(), 1u);
    // PPS 1 opens configuration 2, but no slice asks for it before PPS 2 arrives, so PPS 2 takes
    // its place and the number 2 is not skipped.
    Pps(1);
    Pps(2);
    EXPECT_EQ(Slice(), 2u);
    const auto entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_THAT(entries[1].second, ElementsAre(MakePps(2)));
}

TEST_F(AvcConfigFixture, AKnownPictureParameterSetIdFormsNothing) {
    Sps(0);
    Pps(0);
    Pps(1);
    EXPECT_EQ(Slice(), 1u);  // PPS 1 replaced the unused configuration of PPS 0
    Pps(0, 5);               // other bytes, but id 0 is stored
    Pps(1);                  // the current one again
    // Number 1 was already taken by a slice, so if either repeated PPS had formed anything, this
    // would be 2.
    EXPECT_EQ(Slice(), 1u);
    EXPECT_EQ(Entries().size(), 1u);
}

TEST_F(AvcConfigFixture, TheMediaTypesSetsAllGoIntoConfigurationOne) {
    // Sets known from the media type go into one entry together, whereas sets met in the stream
    // form one configuration per new PPS.
    config.Build({MakeSps(0), MakeSps(1)}, {MakePps(0), MakePps(1, 1), MakePps(2)});
    // The stream repeats them: nothing new.
    Sps(1);
    Pps(2);
    Pps(0);
    EXPECT_EQ(Slice(), 1u);
    EXPECT_THAT(Entries(), ElementsAre(Entry{Sets{MakeSps(0), MakeSps(1)},
                                             Sets{MakePps(0), MakePps(1, 1), MakePps(2)}}));
}

TEST_F(AvcConfigFixture, NoSetsGiveNoSampleEntryAndNumberZero) {
    EXPECT_EQ(Slice(), 0u);
    // The configuration counts and gets number 1, yet it yields no sample entry because it has no
    // SPS.
    Pps(0);  // before any SPS: a configuration that cannot be written
    EXPECT_EQ(Slice(), 1u);
    EXPECT_TRUE(Entries().empty());
}

// Only the newest record is compared. Of the four commits a, a, b, a, the second makes nothing,
// while the last makes record 3 although record 1 has the same bytes.
TEST(MP4DecoderConfigBaseTest, CommitMakesARecordOnlyForBytesThatDifferFromTheNewest) {
    MP4DecoderConfigBase config(1);
    const Bytes a{0, 0, 1, 0xB0, 1};
    const Bytes b{0, 0, 1, 0xB0, 2};
    for (const Bytes* bytes : {&a, &a, &b, &a}) {
        config.Append(*bytes, false);
        config.Commit();
        // Commit empties the collected bytes even when they equal the newest record and make no
        // new one.
        EXPECT_TRUE(config.IsEmpty());
        // Takes the number as a sample would, so that the record counts as used and the next
        // different bytes get a number of their own.
        config.GetCurrentIndex();
    }
    std::vector<uint32_t> numbers;
    std::vector<std::vector<ByteView>> sets;
    std::vector<Bytes> bytes;
    for (const auto& record : config.GetRecords()) {
        numbers.push_back(record.number);
        ASSERT_TRUE(config.GetRecordSets(record, &sets));
        bytes.emplace_back(sets[0][0].begin(), sets[0][0].end());
    }
    EXPECT_THAT(numbers, ElementsAre(1, 2, 3));
    EXPECT_THAT(bytes, ElementsAre(a, b, a));

    // Once a record exists, headers meant only for the first one are not collected.
    config.Append(b, true);
    EXPECT_TRUE(config.IsEmpty());
}

// The 'esds' of an 'mp4v' entry, after its version and flags: ES descriptor, DecoderConfig with
// its DecoderSpecificInfo, SLConfig (ISO/IEC 14496-1, 7.2.6).
TEST(MP4DecoderConfigBaseTest, Mp4vEntryCarriesTheConfigurationInItsEsds) {
    const Bytes twenty(20, 0xAB);
    struct Row {
        uint8_t object_type;
        Bytes config;
        Bytes descriptors;
    };
    // The lengths nest. The inner 0x23 is 35: 13 fixed bytes, a 2-byte descriptor head and the 20
    // configuration bytes. The outer 0x2B is 43: 3 bytes of its own, 2 + 35 for the DecoderConfig
    // and 3 for the SLConfig.
    Bytes visual = {0x03, 0x2B, 0, 0, 0, 0x04, 0x23, 0x20, 0x11};
    visual.insert(visual.end(), 11, 0);
    visual.insert(visual.end(), {0x05, 0x14});
    visual.insert(visual.end(), twenty.begin(), twenty.end());
    visual.insert(visual.end(), {0x06, 0x01, 0x02});
    // MPEG-2 video has no DecoderSpecificInfo, and one of length 0 makes readers refuse the file.
    Bytes mpeg2 = {0x03, 0x15, 0, 0, 0, 0x04, 0x0D, 0x65, 0x11};
    mpeg2.insert(mpeg2.end(), 11, 0);
    mpeg2.insert(mpeg2.end(), {0x06, 0x01, 0x02});
    const Row rows[] = {{0x20, twenty, visual}, {0x65, {}, mpeg2}};
    for (const Row& row : rows) {
        ZOLT_BOX::BOX_STSD stsd;
        ASSERT_EQ(
            MP4DecoderConfigBase::AddMp4vSampleEntry(&stsd, 352, 288, row.config, row.object_type),
            S_OK);
        ASSERT_EQ(stsd.children.size(), 1u);
        const auto* entry = dynamic_cast<ZOLT_BOX::BOX_SampleEntryVisual*>(stsd.children[0].get());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->type, FourCC("mp4v"));
        EXPECT_EQ(entry->width, 352);
        EXPECT_EQ(entry->height, 288);
        EXPECT_EQ(entry->data_reference_index, 1);
        auto* const esds = entry->FindChild<ZOLT_BOX::BOX_ESDS>(FourCC("esds"));
        ASSERT_NE(esds, nullptr);
        MP4IOWriteMemory memory;
        ASSERT_EQ(memory.Allocate(256), S_OK);
        ASSERT_EQ(esds->Write(&memory), S_OK);
        const ByteView written(memory.GetBuffer(), memory.GetDataSize());
        // The 12 bytes in front are the box size, its type, and the version with flags, four bytes
        // each.
        ASSERT_EQ(written.size(), 12 + row.descriptors.size());
        EXPECT_EQ(Bytes(written.begin() + 12, written.end()), row.descriptors);
    }
}

}  // namespace
}  // namespace ZOLTMUX
