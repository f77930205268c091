#include "streamparser/mpeg4/MPEG4StreamDescriptor.h"

#include <gmock/gmock.h>

#include "streamparser/mpeg4/MPEG4ParserConsumer.h"
#include "support/TestBytes.h"

namespace VQS_MPEG4 {
namespace {

using test::Bits;
using test::Hex;
using test::Join;

// 320 x 240, resolution 25, fixed increment 1 (worked out by hand from 6.2.3).
const Bytes kVol = Hex("00 00 01 20 00 84 40 06 70 C2 81 07 85 18");
const Bytes kSequence = Hex("00 00 01 B0 01 00 00 01 B5 09 00 00 01 00");

// A VOP of that layer (6.2.5): type 'I', 'P' or 'B', a 5-bit increment, coded, then texture.
Bytes Vop(char type, uint32_t increment) {
    Bits bits;
    bits.U(32, 0x000001B6).U(2, type == 'I' ? 0 : type == 'P' ? 1 : 2);
    bits.U(1, 0).U(1, 1).U(5, increment).U(1, 1).U(1, 1).U(4, 0);
    Bytes vop = bits.ToBytes();
    vop.insert(vop.end(), 4, 0x5A);
    return vop;
}

TEST(MPEG4StreamDescriptor, FindsTheLayerOnlyWhenAStartCodeEndsIt) {
    MPEG4StreamDescriptor descriptor;
    EXPECT_FALSE(descriptor.Detect(Join({kSequence, kVol}), false));
    EXPECT_FALSE(descriptor.IsValid());
    // A start code whose value byte is missing is not one yet.
    EXPECT_FALSE(descriptor.Detect(Join({kSequence, kVol, Hex("00 00 01")}), false));

    const Bytes data = Join({kSequence, kVol, Hex("00 00 01 B2")});
    ASSERT_TRUE(descriptor.Detect(data, false));
    EXPECT_TRUE(descriptor.IsValid());
    EXPECT_THAT(test::Copy(descriptor.GetBlob()), testing::ElementsAreArray(kVol));
    EXPECT_EQ(descriptor.GetVolPosition(), data.data() + kSequence.size());
    EXPECT_EQ(descriptor.vol.video_object_layer_width, 320u);
    EXPECT_EQ(descriptor.frameDuration, MPEG4StreamDescriptor::kDefaultFrameDuration);

    // A copy keeps the layer, so a consumer primed from it reads VOPs at once.
    const std::unique_ptr<VQS::BaseStreamDescriptor> clone = descriptor.Clone();
    const auto& copy = dynamic_cast<const MPEG4StreamDescriptor&>(*clone);
    EXPECT_EQ(copy.vol.video_object_layer_height, 240u);
    EXPECT_EQ(copy.GetVolPosition(), nullptr);
    MPEG4ParserConsumer consumer;
    EXPECT_EQ(consumer.Consume(0, Vop('I', 0)), nullptr);
    consumer.LoadVideoObjectLayer(copy);
    EXPECT_NE(consumer.Consume(0, Vop('I', 0)), nullptr);
}

TEST(MPEG4StreamDescriptor, FullWalkTakesTheFrameDurationFromTheFirstVops) {
    // At 25 ticks a second one tick is 400000; a B-VOP before the P-VOP that it follows gives
    // a negative step, so the next pair is measured.
    struct Row {
        const char* name;
        std::vector<Bytes> vops;
        bool detected;
        uint32_t frame_duration;
    };
    const Row rows[] = {
        {"I then P one tick later", {Vop('I', 0), Vop('P', 1)}, false, 400000},
        {"ends right after the I-VOP", {Vop('P', 0), Vop('I', 2)}, true, 303030},
        {"a second I-VOP", {Vop('I', 0), Vop('P', 2), Vop('I', 4)}, true, 800000},
        {"the fourth VOP", {Vop('I', 3), Vop('P', 6), Vop('B', 4), Vop('B', 5)}, true, 1200000},
        {"a B-VOP after the I-VOP", {Vop('I', 5), Vop('B', 3), Vop('B', 4)}, false, 400000},
        {"no I-VOP",
         {Vop('P', 0), Vop('P', 1), Vop('P', 2), Vop('P', 3), Vop('P', 4)},
         false,
         303030},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes data = Join({kSequence, kVol, Hex("00 00 01 B3 00 10 40")});
        for (const Bytes& vop : row.vops) {
            data.insert(data.end(), vop.begin(), vop.end());
        }
        MPEG4StreamDescriptor descriptor;
        EXPECT_EQ(descriptor.Detect(data, true), row.detected);
        EXPECT_EQ(descriptor.frameDuration, row.frame_duration);
    }
}

}  // namespace
}  // namespace VQS_MPEG4
