#include "streamparser/hevc/HEVCDescriptor.h"

#include <gmock/gmock.h>

#include <random>

#include "streamparser/hevc/HEVCParserConsumer.h"
#include "streamparser/hevc/HEVCTestStreams.h"
#include "support/TestBytes.h"

namespace VQS_HEVC {
namespace {

using test::HevcType;
using test::HevcUnits;

bool IsParameterSet(ByteView unit) {
    const uint32_t type = HevcType(unit);
    return type == kNalVps || type == kNalSps || type == kNalPps;
}

Bytes Joined(const std::vector<ByteView>& units) {
    Bytes bytes;
    for (const ByteView unit : units) {
        bytes.insert(bytes.end(), unit.begin(), unit.end());
    }
    return bytes;
}

TEST(HEVCDescriptor, FindsTheSetsAndTheBytesBeforeTheFirstSlice) {
    const Bytes stream = test::EncodeHevc("96x64", 25, 5);
    const std::vector<ByteView> units = HevcUnits(stream);
    const auto first_slice =
        std::ranges::find_if(units, [](ByteView unit) { return IsSliceNalType(HevcType(unit)); });
    ASSERT_NE(first_slice, units.end());
    ASSERT_EQ(HevcType(units.front()), kNalVps);

    HEVCDescriptor descriptor;
    ASSERT_TRUE(descriptor.Detect(stream));
    EXPECT_TRUE(descriptor.IsValid());
    EXPECT_EQ(descriptor.sps.GetDisplayRect(), (HEVCRect{0, 0, 96, 64}));
    EXPECT_TRUE(descriptor.pps.IsValid());
    EXPECT_EQ(test::Copy(descriptor.GetBlob()), Bytes(stream.data(), first_slice->data()));

    // A consumer that learns the copy's sets parses the first slice without them.
    const std::unique_ptr<VQS::BaseStreamDescriptor> copy = descriptor.Clone();
    HEVCParserConsumer consumer;
    EXPECT_EQ(consumer.Consume(0, *first_slice), nullptr);
    consumer.LoadParameterSets(dynamic_cast<const HEVCDescriptor&>(*copy));
    EXPECT_NE(consumer.Consume(0, *first_slice), nullptr);
    // A descriptor without sets teaches nothing.
    HEVCParserConsumer untaught;
    untaught.LoadParameterSets(HEVCDescriptor());
    EXPECT_TRUE(untaught.GetVpsMap().empty());
    EXPECT_TRUE(untaught.GetSpsMap().empty());
}

TEST(HEVCDescriptor, WithoutCloseSetsTakesOnlyALongRunOfWellFormedSlices) {
    // 400 pictures, an IRAP picture every 20.
    const Bytes stream = test::EncodeHevc("64x64", 25, 400, ":keyint=20:min-keyint=20");
    const std::vector<ByteView> units = HevcUnits(stream);
    std::vector<ByteView> slices;
    std::ranges::copy_if(units, std::back_inserter(slices),
                         [](ByteView unit) { return IsSliceNalType(HevcType(unit)); });
    ASSERT_GT(slices.size(), 351u);
    const std::vector<ByteView> sets(units.begin(), units.begin() + 3);
    ASSERT_TRUE(std::ranges::all_of(sets, IsParameterSet));

    // A slice whose PPS id cannot be read: ue(v) of sixteen zero bits and more.
    Bytes broken = test::Copy(slices[5]);
    const size_t header = broken[2] == 1 ? 5 : 6;
    broken[header] = 0x80;
    broken[header + 1] = 0;
    broken[header + 2] = 0;
    broken[header + 3] = 0x80;
    const Bytes delimiter = test::Hex("00 00 01 46 01 50");
    std::vector<ByteView> far_sps = {sets[0]};
    for (int i = 0; i < 5; ++i) {
        far_sps.push_back(delimiter);
    }
    far_sps.insert(far_sps.end(), {sets[1], sets[2], slices[0], slices[1]});
    std::vector<ByteView> with_broken = slices;
    with_broken[5] = broken;

    struct Case {
        const char* name;
        std::vector<ByteView> units;
        bool detected;
    };
    const Case cases[] = {
        {"an SPS five units after the VPS", far_sps, false},
        {"every slice without sets", slices, true},
        {"too few slices", std::vector<ByteView>(slices.begin(), slices.begin() + 300), false},
        {"a slice that does not parse", with_broken, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HEVCDescriptor descriptor;
        EXPECT_EQ(descriptor.Detect(Joined(c.units)), c.detected);
        EXPECT_FALSE(descriptor.IsValid());
        EXPECT_TRUE(descriptor.GetBlob().empty());
    }
}

// Every parse reads within its unit, whatever the unit says: run under the sanitizers, a read
// beyond a unit or an array, or an overflowing count, ends the test.
TEST(HEVCParsers, ReadHostileUnitsWithinTheirBytes) {
    const Bytes stream = test::EncodeHevc("64x64", 25, 8, ":hash=1:aud=1:bframes=2");
    const std::vector<ByteView> units = HevcUnits(stream);
    std::mt19937 random(7);
    HEVCParserConsumer consumer;
    for (const ByteView unit : units) {
        consumer.Consume(0, unit);
    }
    HEVCDescriptor descriptor;
    for (const ByteView unit : units) {
        const size_t header = unit[2] == 1 ? 5 : 6;
        // Cut short anywhere in its first bytes, or at the end of its header.
        for (size_t size = 0; size <= std::min<size_t>(unit.size(), 48); ++size) {
            consumer.Consume(0, unit.first(size));
        }
        for (int round = 0; round < 300; ++round) {
            Bytes changed = test::Copy(unit);
            // The start code and the NAL header stay, so that each kind's parser reads it.
            for (int flips = 1 + static_cast<int>(random() % 8); flips > 0; --flips) {
                const size_t at = header + random() % (changed.size() - header);
                changed[at] = round % 3 == 0 ? static_cast<uint8_t>(random()) : 0xFF;
            }
            if (round % 5 == 0) {
                changed.resize(header + random() % (changed.size() - header + 1));
            }
            consumer.Consume(0, changed);
            const Bytes with_sets = test::Join({units[1], units[2], units[3], changed});
            descriptor.Detect(with_sets);
        }
    }
    // The consumer still parses the stream as it is.
    for (const ByteView unit : units) {
        consumer.Consume(0, unit);
    }
    EXPECT_NE(consumer.Consume(0, units.back()), nullptr);
}

}  // namespace
}  // namespace VQS_HEVC
