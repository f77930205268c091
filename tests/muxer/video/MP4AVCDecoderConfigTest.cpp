#include "muxer/video/MP4AVCDecoderConfig.h"

#include <gmock/gmock.h>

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
    void Pps(uint32_t id, int32_t qp = 0) { config.AddPictParSet(200, MakePps(id, 0, qp), id); }
    uint32_t Slice() { return config.GetCurrentIndex(); }

    // Per sample entry, its SPS and PPS.
    std::vector<Entry> Entries() {
        ZOLT_BOX::BOX_STSD stsd;
        EXPECT_EQ(config.BuildAvcC(&stsd, 176, 144, 66, 30, 4, false), S_OK);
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
    EXPECT_EQ(Slice(), 1u);
    EXPECT_EQ(Entries().size(), 1u);
}

TEST_F(AvcConfigFixture, TheMediaTypesSetsAllGoIntoConfigurationOne) {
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
    Pps(0);  // before any SPS: a configuration that cannot be written
    EXPECT_EQ(Slice(), 1u);
    EXPECT_TRUE(Entries().empty());
}

TEST(MP4DecoderConfigBaseTest, CommitMakesARecordOnlyForBytesThatDifferFromTheNewest) {
    MP4DecoderConfigBase config(1);
    const Bytes a{0, 0, 1, 0xB0, 1};
    const Bytes b{0, 0, 1, 0xB0, 2};
    for (const Bytes* bytes : {&a, &a, &b, &a}) {
        config.Append(*bytes, false);
        config.Commit();
        EXPECT_TRUE(config.IsEmpty());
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

}  // namespace
}  // namespace ZOLTMUX
