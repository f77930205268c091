/*
 * Encodes short clips with ffmpeg and libx265, splits them into NAL units and checks what the HEVC
 * parser reports against ffprobe and the encoding settings. A consumer turns units into events, a
 * stream turns events into a state, and a tracker derives the picture order from slice headers.
 * The consumer remembers the parameter sets it has seen, so the order of the units matters: the
 * first test walks them as encoded, the second reorders them to show when slices begin to be
 * reported.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "streamparser/hevc/HEVCParserConsumer.h"
#include "streamparser/hevc/HEVCStream.h"
#include "streamparser/hevc/HEVCTestStreams.h"
#include "support/Files.h"
#include "support/Shell.h"
#include "support/TestBytes.h"

namespace VQS_HEVC {
namespace {

struct Walked {
    HEVCHdrSPS sps;
    // Indexed by the stream's state after an event; at() in the walk throws if a state has no slot
    // here.
    std::vector<int> events_of_state = std::vector<int>(6);
    int slices = 0;
    std::vector<int32_t> order_counts;  // of each picture, in decode order
    std::vector<uint32_t> refused_types;
    // What OnEvent() wrote for each accepted event: the length of the unit's start code.
    std::vector<uint32_t> out_values;
};

// Feeds every unit to a consumer and its events to a stream, as the engine does.
Walked Walk(const std::vector<ByteView>& units) {
    // The consumer, stream and tracker live through the whole walk, because slices depend on
    // earlier sets and a picture order count on earlier pictures.
    Walked walked;
    HEVCParserConsumer consumer;
    HEVCStream stream;
    HEVCStateSlices tracker;
    for (const ByteView unit : units) {
        VQS::BaseEvent* const event = consumer.Consume(0, unit);
        // A unit without an event never reaches the stream; its type is kept so that the test can
        // tell which kinds were passed over.
        if (event == nullptr) {
            walked.refused_types.push_back(test::HevcType(unit));
            continue;
        }
        // Reset for each unit, so a value that OnEvent() fails to write shows up as 0 and not as
        // the previous one.
        uint32_t out = 0;
        EXPECT_TRUE(stream.OnEvent(*event, &out));
        walked.out_values.push_back(out);
        ++walked.events_of_state.at(stream.GetState());
        if (const auto* slice = dynamic_cast<HEVCEvent<HEVCHdrSlice>*>(event)) {
            tracker.AddSlice(*slice->GetHeader());
            // A picture may be split into several slice segments; taking the first alone gives one
            // count per picture.
            if (tracker.IsFirstSliceSegment()) {
                walked.order_counts.push_back(tracker.GetPicOrderCnt());
            }
        }
    }
    walked.sps = consumer.GetCurrentSps();
    return walked;
}

TEST(HEVCEncodedStreams, ReportTheHeadersAndPicturesThatFfprobeFinds) {
    struct Encoding {
        const char* name;
        // Appended directly to the x265 parameter list, hence the leading colon.
        const char* options;
        int delimiters_per_picture;
    };
    const Encoding encodings[] = {
        {"default", "", 0},
        {"with delimiters, without B pictures", ":aud=1:bframes=0", 1},
    };
    for (const Encoding& encoding : encodings) {
        SCOPED_TRACE(encoding.name);
        const test::TempDir dir;
        const std::string path = dir / "out.hevc";
        // 25 frames of 320 x 180. HEVC codes whole blocks of at least 8 rows, so 180 is reached
        // only by cropping, and the display size below tests that too.
        test::Ffmpeg(
            "-f lavfi -i testsrc2=size=320x180:rate=25:duration=1 -c:v libx265 "
            "-x265-params log-level=none" +
            std::string(encoding.options) + " -f hevc " + path);
        // -count_frames makes ffprobe read the whole stream to fill nb_read_frames, which a raw
        // stream does not declare.
        const std::string probed = test::Ffprobe(
            "-count_frames -select_streams v:0 -show_entries "
            "stream=width,height,level,nb_read_frames -of csv=p=0 " +
            path);
        int width = 0;
        int height = 0;
        int level = 0;
        int frames = 0;
        ASSERT_EQ(std::sscanf(probed.c_str(), "%d,%d,%d,%d", &width, &height, &level, &frames), 4)
            << probed;

        const Bytes bytes = test::LoadFile(path);
        const Walked walked = Walk(test::HevcUnits(bytes));
        // Only the SEI units go unreported.
        EXPECT_THAT(walked.refused_types, testing::Each(testing::AnyOf(uint32_t{kNalPrefixSei},
                                                                       uint32_t{kNalSuffixSei})));
        EXPECT_EQ(walked.events_of_state[kStateVPS], 1);
        EXPECT_EQ(walked.events_of_state[kStateSPS], 1);
        EXPECT_EQ(walked.events_of_state[kStatePPS], 1);
        // One event per frame also means that the encoder wrote each picture as a single slice
        // segment.
        EXPECT_EQ(walked.events_of_state[kStateSlice], frames);
        EXPECT_EQ(walked.events_of_state[kStateAccessUnitDelimiter],
                  frames * encoding.delimiters_per_picture);
        EXPECT_THAT(walked.out_values, testing::Each(testing::AnyOf(3u, 4u)));
        // Display order: the pictures of the one coded video sequence count 0, 1, 2, ...
        std::vector<int32_t> sorted = walked.order_counts;
        // With B pictures the decode order may run 0, 4, 2, 1, 3; once sorted, a gap or a repeated
        // count still differs from the plain sequence.
        std::ranges::sort(sorted);
        std::vector<int32_t> expected(static_cast<size_t>(frames));
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(sorted, expected);

        const HEVCHdrSPS& sps = walked.sps;
        ASSERT_TRUE(sps.IsValid());
        EXPECT_EQ(sps.profile_tier_level.general_profile_idc, 1);  // Main
        EXPECT_EQ(sps.profile_tier_level.general_level_idc, level);
        EXPECT_EQ(sps.chroma_format_idc, 1u);
        EXPECT_EQ(sps.bit_depth_luma, 8);
        EXPECT_EQ(sps.GetDisplayRect(), (HEVCRect{0, 0, width, height}));
        // The duration is in units of 100 ns: 10,000,000 / 25 = 400,000.
        EXPECT_EQ(sps.GetFrameDuration(), 400000);  // 25 frames a second
    }
}

TEST(HEVCEncodedStreams, ReportSlicesOnlyOnceTheirThreeParameterSetsHaveArrived) {
    const test::TempDir dir;
    const std::string path = dir / "out.hevc";
    test::Ffmpeg(
        "-f lavfi -i testsrc2=size=320x180:rate=25:duration=0.2 -c:v libx265 "
        "-x265-params log-level=none -f hevc " +
        path);
    const Bytes bytes = test::LoadFile(path);
    const std::vector<ByteView> units = test::HevcUnits(bytes);
    // Gives the first unit of a type, or an empty view if there is none. The views point into
    // `bytes`, which has to outlive them.
    const auto find = [&](uint32_t type) {
        const auto found =
            std::ranges::find_if(units, [&](ByteView u) { return test::HevcType(u) == type; });
        return found != units.end() ? *found : ByteView{};
    };
    const ByteView vps = find(kNalVps);
    const ByteView sps = find(kNalSps);
    const ByteView pps = find(kNalPps);
    const auto slice =
        std::ranges::find_if(units, [](ByteView u) { return IsSliceNalType(test::HevcType(u)); });
    ASSERT_NE(slice, units.end());

    HEVCParserConsumer consumer;
    HEVCStream stream;
    // The same slice is offered again after each stage below, so the sets seen so far are all that
    // differs.
    EXPECT_EQ(consumer.Consume(0, *slice), nullptr);
    ASSERT_NE(consumer.Consume(1, sps), nullptr);
    ASSERT_NE(consumer.Consume(2, pps), nullptr);
    EXPECT_EQ(consumer.Consume(3, *slice), nullptr);  // no VPS yet
    VQS::BaseEvent* const vps_event = consumer.Consume(4, vps);
    ASSERT_NE(vps_event, nullptr);
    uint32_t out = 0;
    ASSERT_TRUE(stream.OnEvent(*vps_event, &out));
    EXPECT_EQ(stream.GetState(), kStateVPS);

    VQS::BaseEvent* const event = consumer.Consume(5, *slice);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->GetPosition(), 5u);
    // The event refers to the caller's bytes and holds no copy of them.
    EXPECT_EQ(event->GetData().data(), slice->data());
    ASSERT_TRUE(stream.OnEvent(*event, &out));
    EXPECT_EQ(stream.GetState(), kStateSlice);
    // A zero as third byte means the start code 00 00 00 01, otherwise it is 00 00 01.
    EXPECT_EQ(out, slice->size() > 3 && (*slice)[2] == 0 ? 4u : 3u);
    const auto* header = dynamic_cast<HEVCEvent<HEVCHdrSlice>*>(event)->GetHeader();
    EXPECT_THAT(header->nal_unit_type,
                testing::AnyOf(uint32_t{kNalIdrWRadl}, uint32_t{kNalIdrNLp}));
    EXPECT_EQ(header->first_slice_segment_in_pic_flag, 1);

    // An event of another kind changes nothing.
    const VQS::BaseEvent plain(0, *slice);
    EXPECT_FALSE(stream.OnEvent(plain, &out));
    EXPECT_EQ(stream.GetState(), kStateSlice);
    // Types 36 (end of sequence) and 38 (filler data), then a header with the forbidden bit set:
    // none gives an event, even with all sets known.
    for (const char* unit : {"00 00 01 48 01", "00 00 01 4C 01 FF 80", "00 00 01 C0 01"}) {
        EXPECT_EQ(consumer.Consume(6, test::Hex(unit)), nullptr) << unit;
    }
}

}  // namespace
}  // namespace VQS_HEVC
