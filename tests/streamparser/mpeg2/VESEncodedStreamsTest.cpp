#include <gmock/gmock.h>

#include <map>

#include "streamparser/mpeg2/VESParser.h"
#include "streamparser/mpeg2/VESParserConsumer.h"
#include "streamparser/mpeg2/VESStream.h"
#include "streamparser/mpeg2/VESStreamDetector.h"
#include "support/Files.h"
#include "support/Listing.h"
#include "support/Shell.h"

namespace VQS_VES {
namespace {

struct Walked {
    VESSeqHdr seq_hdr;
    VESSeqExt seq_ext;
    int pictures = 0;
    int refused = 0;
    int top_field_first = 0;
    int progressive_frames = 0;
    std::vector<uint32_t> types;  // picture_coding_type in decode order
};

// Cuts the stream at start codes as the engine does, and follows what the stream is told.
class Walker : public VESStream {
public:
    bool OnPictureHdr(const VESEvent<VESPictureHdr>& event, uint32_t* out) override {
        ++walked.pictures;
        walked.types.push_back(event.GetHeader()->picture_type);
        return VESStream::OnPictureHdr(event, out);
    }
    bool OnPictureCodingExt(const VESEvent<VESPictureCodingExt>& event, uint32_t* out) override {
        walked.top_field_first += event.GetHeader()->top_field_first;
        walked.progressive_frames += event.GetHeader()->progressive_frame;
        return VESStream::OnPictureCodingExt(event, out);
    }

    Walked walked;
};

Walked Walk(ByteView stream) {
    Walker walker;
    VESParserConsumer consumer;
    VESParser parser(4);
    parser.SetBuffer(stream);
    const uint8_t* next = parser.FindNext();
    while (next != nullptr) {
        const uint8_t* const start = next;
        next = parser.FindNext();
        const ByteView unit(start, next != nullptr ? next : stream.data() + stream.size());
        VQS::BaseEvent* const event = consumer.Consume(0, unit);
        uint32_t out = 0;
        if (event == nullptr || !walker.OnEvent(*event, &out)) {
            ++walker.walked.refused;
        } else if (walker.GetState() == kStateSeqHdr) {
            walker.walked.seq_hdr = consumer.GetSeqHdr();
        } else if (walker.GetState() == kStateSeqExt) {
            walker.walked.seq_ext = consumer.GetSeqExt();
        }
    }
    return walker.walked;
}

// What ffprobe tells of the stream, by key.
std::map<std::string, std::string> Probe(const std::string& path) {
    std::map<std::string, std::string> values;
    for (const std::string& line : test::Lines(test::Ffprobe(
             "-count_frames -show_entries stream=width,height,display_aspect_ratio,r_frame_rate,"
             "level,nb_read_frames,field_order:side_data=max_bitrate -of default=nw=1 " +
             path))) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            values.emplace(line.substr(0, equals), line.substr(equals + 1));
        }
    }
    return values;
}

TEST(VESEncodedStreams, HeadersAgreeWithFfprobe) {
    struct Encoding {
        const char* name;
        std::string options;
        bool interlaced;
    };
    const Encoding encodings[] = {
        {"progressive", "", false},
        {"interlaced", "-flags +ildct+ilme -top 1", true},
    };
    // aspect_ratio_information by display aspect ratio (13818-2 Table 6-3).
    const std::map<std::string, uint32_t> aspect_codes = {{"4:3", 2}, {"16:9", 3}};
    for (const Encoding& encoding : encodings) {
        SCOPED_TRACE(encoding.name);
        const test::TempDir dir;
        const std::string path = dir / "out.m2v";
        test::Ffmpeg(
            "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -c:v mpeg2video -bf 2 "
            "-b:v 1500k -maxrate 1500k -bufsize 1000k " +
            encoding.options + " -f mpeg2video " + path);
        const std::map<std::string, std::string> probed = Probe(path);
        const Bytes file = test::LoadFile(path);
        const Walked walked = Walk(file);

        ASSERT_TRUE(walked.seq_hdr.IsValid());
        ASSERT_TRUE(walked.seq_ext.IsValid());
        EXPECT_EQ(walked.refused, 0);
        EXPECT_EQ(std::to_string(walked.seq_hdr.width), probed.at("width"));
        EXPECT_EQ(std::to_string(walked.seq_hdr.height), probed.at("height"));
        EXPECT_EQ(walked.seq_hdr.aspect_ratio_information,
                  aspect_codes.at(probed.at("display_aspect_ratio")));
        const std::string& rate = probed.at("r_frame_rate");
        const size_t slash = rate.find('/');
        EXPECT_DOUBLE_EQ(walked.seq_hdr.frame_rate,
                         std::stod(rate.substr(0, slash)) / std::stod(rate.substr(slash + 1)));
        EXPECT_EQ(std::to_string(walked.seq_hdr.bit_rate), probed.at("max_bitrate"));
        EXPECT_EQ(std::to_string(walked.seq_ext.profile_and_level_indication & 0x0F),
                  probed.at("level"));
        EXPECT_EQ(walked.seq_ext.profile, kProfileMain);
        EXPECT_EQ(walked.seq_ext.progressive_sequence, encoding.interlaced ? 0 : 1);
        EXPECT_EQ(std::to_string(walked.pictures), probed.at("nb_read_frames"));
        ASSERT_FALSE(walked.types.empty());
        EXPECT_EQ(walked.types.front(), kPictureI);
        EXPECT_THAT(walked.types, testing::Contains(kPictureB));

        VESStreamDetector detector;
        ASSERT_TRUE(detector.Detect(file, true));
        EXPECT_EQ(std::to_string(detector.seq_hdr.width), probed.at("width"));
        EXPECT_EQ(detector.picture_hdr.picture_type, kPictureI);
        EXPECT_TRUE(detector.picture_coding_ext.IsValid());
        if (encoding.interlaced) {
            EXPECT_EQ(probed.at("field_order"), "tt");
            EXPECT_EQ(walked.top_field_first, walked.pictures);
            EXPECT_EQ(walked.progressive_frames, 0);
        } else {
            EXPECT_EQ(probed.at("field_order"), "progressive");
            EXPECT_EQ(walked.progressive_frames, walked.pictures);
        }
    }
}

}  // namespace
}  // namespace VQS_VES
