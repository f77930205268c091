/*
 * Runs the start code parser, the consumer and the picture tracker over streams freshly encoded by
 * ffmpeg, and compares the counts with those of ffprobe. Walk cuts the stream into units, hands
 * them to the consumer one by one and sorts the resulting events by their type, with slices going
 * on to the tracker. The test then checks the totals, the SPS fields and the picture order counts
 * for several kinds of encoding. It needs ffmpeg with libx264, and ffprobe.
 */
#include <gmock/gmock.h>

#include "streamparser/h264/H264Parser.h"
#include "streamparser/h264/H264ParserConsumer.h"
#include "streamparser/h264/H264Stream.h"
#include "support/Files.h"
#include "support/Shell.h"

namespace VQS_H264 {
namespace {

struct Walked {
    H264HdrSeqParSet sps;
    int pictures = 0;
    int slices = 0;
    int parameter_sets = 0;
    int sei_units = 0;
    std::vector<int32_t> order_counts;  // of each picture, in decode order
    std::vector<uint8_t> refused_types;
};

// Cuts the stream at start codes as the engine does, and counts what the consumer reports.
Walked Walk(ByteView stream) {
    Walked walked;
    H264ParserConsumer consumer;
    H264StateSlices tracker;
    H264Parser parser(4);
    parser.SetBuffer(stream);
    const uint8_t* next = parser.FindNext();
    while (next != nullptr) {
        const uint8_t* const start = next;
        // A unit reaches up to the next start code, so the search runs one step ahead. The last
        // unit has no successor and ends with the stream.
        next = parser.FindNext();
        const ByteView unit(start, next != nullptr ? next : stream.data() + stream.size());
        VQS::BaseEvent* const event = consumer.Consume(0, unit);
        if (event == nullptr) {
            // The consumer gives no event for a unit it refuses, so the header is parsed again
            // here just to learn the type.
            H264HdrNU header;
            header.Parse(unit);
            walked.refused_types.push_back(header.nal_unit_type);
        } else if (const auto* slice = dynamic_cast<H264Event<H264HdrSlice>*>(event)) {
            ++walked.slices;
            // The slice must be added before the tracker is asked, since its answers concern the
            // slice added last.
            tracker.AddSlice(*slice->GetHeader());
            if (tracker.IsNewPicture()) {
                ++walked.pictures;
                walked.order_counts.push_back(tracker.GetPicOrderCnt());
            }
        } else if (dynamic_cast<H264Event<H264HdrSEI>*>(event) != nullptr) {
            ++walked.sei_units;
        } else if (dynamic_cast<H264Event<H264HdrAccessUD>*>(event) == nullptr) {
            // Whatever is not a slice, SEI or delimiter counts here, so an event of yet another
            // kind would also disturb the expected total of 2.
            ++walked.parameter_sets;
        }
    }
    // Copied into the result, because the consumer ends with this function.
    walked.sps = consumer.GetCurrentSps();
    return walked;
}

// One set of encoder options and what the parsed stream must show for it.
struct Encoding {
    const char* name;
    std::string options;
    int profile_idc;
    int slices_per_picture;
    bool frame_mbs_only;
};

TEST(H264EncodedStreams, ParseAndCountThePicturesThatFfprobeCounts) {
    const Encoding encodings[] = {
        {"progressive", "-x264-params bframes=0", 100, 1, true},
        {"b-pyramid", "-bf 3 -x264-params b-pyramid=normal", 100, 1, true},
        {"interlaced", "-flags +ildct+ilme -x264-params interlaced=1", 100, 1, false},
        {"four slices", "-slices 4", 100, 4, true},
        {"4:2:2", "-pix_fmt yuv422p", 122, 1, true},
    };
    for (const Encoding& encoding : encodings) {
        SCOPED_TRACE(encoding.name);
        const test::TempDir dir;
        const std::string path = dir / "out.h264";
        test::Ffmpeg("-f lavfi -i testsrc2=size=320x180:rate=25:duration=1 -c:v libx264 " +
                     encoding.options + " -bsf:v h264_mp4toannexb -f h264 " + path);
        const int frames = std::stoi(
            test::Ffprobe("-count_frames -show_entries stream=nb_read_frames -of csv=p=0 " + path));

        const Walked walked = Walk(test::LoadFile(path));
        EXPECT_THAT(walked.refused_types, testing::IsEmpty());
        EXPECT_EQ(walked.pictures, frames);
        EXPECT_EQ(walked.slices, frames * encoding.slices_per_picture);
        // One SPS and one PPS for the whole stream.
        EXPECT_EQ(walked.parameter_sets, 2);
        EXPECT_GE(walked.sei_units, 1);

        const H264HdrSeqParSet& sps = walked.sps;
        ASSERT_TRUE(sps.IsValid());
        EXPECT_EQ(sps.profile_idc, encoding.profile_idc);
        EXPECT_EQ(sps.frame_mbs_only_flag, encoding.frame_mbs_only);
        // 180 lines do not fill whole macroblocks: 192 are coded, and cropping takes 12 off again.
        EXPECT_EQ(sps.GetDisplayRect(), (H264Rect{0, 0, 320, 180}));
        // Durations count in units of 100 ns: 10000000 / 25 = 400000.
        EXPECT_EQ(sps.GetFrameDuration(), 400000);  // 25 frames a second
        // Display order: every order count is that of one picture.
        std::vector<int32_t> sorted = walked.order_counts;
        std::ranges::sort(sorted);
        // Sorting puts equal counts side by side, so the search reaches the end only if no count
        // occurs twice.
        EXPECT_EQ(std::ranges::adjacent_find(sorted), sorted.end());
    }
}

}  // namespace
}  // namespace VQS_H264
