#include <gmock/gmock.h>

#include <map>

#include "streamparser/mpeg4/MPEG4Parser.h"
#include "streamparser/mpeg4/MPEG4ParserConsumer.h"
#include "streamparser/mpeg4/MPEG4Stream.h"
#include "support/Files.h"
#include "support/Shell.h"
#include "support/TestBytes.h"

namespace VQS_MPEG4 {
namespace {

using test::Bits;
using test::Hex;

// 320 x 240, resolution 25, fixed increment 1 (worked out by hand from 6.2.3).
const Bytes kVol = Hex("00 00 01 20 00 84 40 06 70 C2 81 07 85 18");
const Bytes kIVop = Hex("00 00 01 B6 11 E0");         // increment 3
const Bytes kNotCodedVop = Hex("00 00 01 B6 11 C0");  // vop_coded 0

// What each unit did to the stream: the state it left, or -1 for no event.
std::vector<int> States(MPEG4ParserConsumer& consumer, const std::vector<Bytes>& units) {
    MPEG4Stream stream;
    std::vector<int> states;
    for (const Bytes& unit : units) {
        VQS::BaseEvent* const event = consumer.Consume(0, unit);
        uint32_t out = 0;
        states.push_back(event != nullptr && stream.OnEvent(*event, &out)
                             ? static_cast<int>(stream.GetState())
                             : -1);
    }
    return states;
}

TEST(MPEG4ParserConsumer, ReportsEachKindAndReadsVopsOnlyAgainstALayer) {
    MPEG4ParserConsumer consumer;
    EXPECT_THAT(
        States(consumer, {kIVop, Hex("00 00 01 B0 F5"), Hex("00 00 01 B5 09"), Hex("00 00 01 00"),
                          kVol, Hex("00 00 01 B2 4C"), Hex("00 00 01 B3 08 50 E0"), kIVop,
                          kNotCodedVop, Hex("00 00 01 B1"), Hex("00 00 01 B6")}),
        testing::ElementsAre(-1, kStateVisObjSeqStart, kStateVisObjStart, kStateVidObj,
                             kStateVidObjLayer, kStateUserData, kStateGOV, kStateVidObjPlane, -1,
                             -1, -1));

    MPEG4ParserConsumer loaded;
    MPEG4HdrVidObjLayer vol;
    ASSERT_TRUE(vol.Parse(kVol, nullptr));
    loaded.LoadVideoObjectLayer(vol);
    EXPECT_THAT(States(loaded, {kIVop}), testing::ElementsAre(kStateVidObjPlane));
}

// A VOP under kVol (5-bit increments, 25 a second) up to vop_coded, with the byte after it.
Bytes Vop(uint32_t type, uint32_t modulo, uint32_t increment, bool coded = true) {
    Bits bits;
    bits.U(32, 0x000001B6).U(2, type);
    for (uint32_t i = 0; i < modulo; ++i) {
        bits.U(1, 1);
    }
    bits.U(1, 0).U(1, 1).U(5, increment).U(1, 1).U(1, coded ? 1 : 0).U(8, 0x55);
    return bits.ToBytes();
}

// group_of_vop() with its time code (6.2.4), closed.
Bytes Gov(uint32_t minutes, uint32_t seconds) {
    Bits bits;
    bits.U(32, 0x000001B3).U(5, 0).U(6, minutes).U(1, 1).U(6, seconds).U(1, 1).U(1, 0);
    return bits.ToBytes();
}

TEST(MPEG4ParserConsumer, GivesEachVopTheTimeAtWhichADecoderShowsIt) {
    // Worked from 6.3.5 at 25 ticks a second: I- and P-VOPs count their seconds on from the last
    // I- or P-VOP, B-VOPs from the one before it; a VOP not coded counts too, and a GOV's time
    // code is taken unless it is behind the clock.
    const std::vector<std::pair<Bytes, int64_t>> units = {
        {Vop(kVopI, 0, 24), 9'600'000},   // 0.96 s
        {Vop(kVopP, 1, 2), 10'800'000},   // 1.08 s
        {Vop(kVopB, 1, 0), 10'000'000},   // 1.00 s, a second after the I-VOP's
        {Vop(kVopB, 1, 1), 10'400'000},   // 1.04 s
        {Vop(kVopP, 1, 0, false), -1},    // 2.00 s, not coded
        {Vop(kVopP, 0, 4), 21'600'000},   // 2.16 s
        {Gov(0, 0), -1},                  // behind the clock
        {Vop(kVopI, 0, 8), 23'200'000},   // 2.32 s
        {Gov(1, 5), -1},                  // 00:01:05
        {Vop(kVopI, 0, 0), 650'000'000},  // 65.00 s
        {Vop(kVopP, 0, 2), 650'800'000},  // 65.08 s
    };
    MPEG4ParserConsumer consumer;
    MPEG4HdrVidObjLayer vol;
    ASSERT_TRUE(vol.Parse(kVol, nullptr));
    consumer.LoadVideoObjectLayer(vol);
    for (size_t i = 0; i < units.size(); ++i) {
        const auto* const event = dynamic_cast<const MPEG4Event<MPEG4HdrVidObjPlane>*>(
            consumer.Consume(0, units[i].first));
        if (units[i].second < 0) {
            EXPECT_EQ(event, nullptr) << i;
        } else {
            ASSERT_NE(event, nullptr) << i;
            EXPECT_EQ(event->GetHeader()->displayTime, units[i].second) << i;
        }
    }
}

TEST(MPEG4ParserConsumer, ReadsALayerWithTheVeridOfItsVisualObject) {
    // A layer without is_object_layer_identifier, coded as verid 2 has it (6.2.3).
    Bits bits;
    bits.U(32, 0x00000120).U(1, 0).U(8, 1).U(1, 0).U(4, 1).U(1, 0).U(2, kShapeRectangular);
    bits.U(1, 1).U(16, 25).U(1, 1).U(1, 0);
    bits.U(1, 1).U(13, 176).U(1, 1).U(13, 144).U(1, 1);
    bits.U(1, 0).U(1, 1).U(2, kSpriteNone).U(1, 0).U(1, 0);  // not_8_bit, quant_type
    bits.U(1, 1).U(1, 1).U(1, 1).U(1,
                                   0);  // quarter_sample, no estimation, no resync, not partitioned
    bits.U(1, 0).U(1, 0).U(1, 0);       // newpred, reduced resolution, scalability
    const Bytes vol = bits.ToBytes();

    MPEG4ParserConsumer consumer;
    // is_visual_object_identifier, verid 2, priority 1, video.
    ASSERT_NE(consumer.Consume(0, Hex("00 00 01 B5 91 10")), nullptr);
    ASSERT_NE(consumer.Consume(0, vol), nullptr);
    EXPECT_EQ(consumer.GetCurrentVol().video_object_layer_verid, 2);
    EXPECT_EQ(consumer.GetCurrentVol().quarter_sample, 1);
    EXPECT_EQ(consumer.GetCurrentVol().resync_marker_disable, 1);
}

struct Walked {
    MPEG4HdrVidObjLayer vol;
    std::map<char, int> vops;  // by coding type, as ffprobe names them
    int refused = 0;
};

Walked Walk(ByteView stream) {
    Walked walked;
    MPEG4ParserConsumer consumer;
    MPEG4Stream events;
    MPEG4Parser parser;
    parser.SetBuffer(stream);
    const uint8_t* next = parser.FindNext();
    while (next != nullptr) {
        const uint8_t* const start = next;
        next = parser.FindNext();
        const ByteView unit(start, next != nullptr ? next : stream.data() + stream.size());
        VQS::BaseEvent* const event = consumer.Consume(0, unit);
        uint32_t out = 0;
        if (event == nullptr || !events.OnEvent(*event, &out)) {
            ++walked.refused;
        } else if (const auto* vop = dynamic_cast<MPEG4Event<MPEG4HdrVidObjPlane>*>(event)) {
            ++walked.vops["IPBS"[vop->GetHeader()->codingType]];
        }
    }
    walked.vol = consumer.GetCurrentVol();
    return walked;
}

TEST(MPEG4EncodedStreams, ReadTheLayerAndTheVopsThatFfprobeReads) {
    for (const char* rate : {"25", "30000/1001"}) {
        SCOPED_TRACE(rate);
        const test::TempDir dir;
        const std::string path = dir / "out.m4v";
        test::Ffmpeg(std::string("-f lavfi -i testsrc2=size=320x240:rate=") + rate +
                     ":duration=1 -c:v mpeg4 -bf 2 -f m4v " + path);
        const std::string stream = test::Ffprobe(
            "-v error -show_entries stream=width,height,sample_aspect_ratio,r_frame_rate "
            "-of csv=p=0 " +
            path);
        std::map<char, int> frames;
        for (const char type :
             test::Ffprobe("-v error -show_entries frame=pict_type -of csv=p=0 " + path)) {
            if (type != '\n' && type != '\r') {
                ++frames[type];
            }
        }

        const Walked walked = Walk(test::LoadFile(path));
        EXPECT_EQ(walked.refused, 0);
        EXPECT_EQ(walked.vops, frames);
        EXPECT_THAT(frames, testing::Contains(testing::Pair('B', testing::Gt(0))));
        const MPEG4HdrVidObjLayer& vol = walked.vol;
        ASSERT_TRUE(vol.IsValid());
        const MPEG4PixelAspect aspect = vol.GetPixelAspect();
        // ffprobe gives the frame rate as the resolution over the increment of one frame.
        const std::string rate_text =
            std::to_string(vol.vop_time_increment_resolution) + "/" +
            (std::string(rate).find('/') != std::string::npos ? "1001" : "1");
        EXPECT_EQ(std::to_string(vol.video_object_layer_width) + "," +
                      std::to_string(vol.video_object_layer_height) + "," +
                      std::to_string(aspect.width) + ":" + std::to_string(aspect.height) + "," +
                      rate_text,
                  stream.substr(0, stream.find_first_of("\r\n")));
    }
}

}  // namespace
}  // namespace VQS_MPEG4
