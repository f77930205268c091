// DV recordings: one frame a buffer, as a DV source delivers them, judged by FFmpeg.
#include <gmock/gmock.h>

#include "muxer/recording/Recording.h"

namespace test {
namespace {

// FFmpeg's DV encoder takes the picture sizes, rates and sampling of the DV systems only. Its
// reader of a raw DV stream complains of the timecode that the encoder leaves unset; the frames
// are whole.
Input Dv(const std::string& name, int32_t width, int32_t height, const std::string& rate,
         REFERENCE_TIME frame_time, const std::string& pixel_format) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    return {name,
            "-f lavfi -i testsrc2=size=" + size + ":rate=" + rate + ":duration=2 -pix_fmt " +
                pixel_format + " -c:v dvvideo",
            "rawvideo",
            {},
            {},
            [=](const Elementary&) {
                return VideoInfoType(platform::FourCCSubtype("dvsd"), width, height, frame_time);
            },
            Feeding::kTimedPackets,
            "-v fatal -f dv -i "};
}

TEST(DvRecording, ComesOutWholeAndOnTime) {
    const Input pal = Dv("pal", 720, 576, "25", kUnitsPerSecond / 25, "yuv420p");
    const Input ntsc = Dv("ntsc", 720, 480, "30000/1001", 333667, "yuv411p");
    const Recording recordings[] = {
        {"DV, 625 lines", {pal}, Mode(1)},
        {"DV, 525 lines, index first", {ntsc}, Mode(1, true)},
        {"fragmented DV", {pal}, Fragmented()},
    };
    for (const Recording& recording : recordings) {
        CheckRecording(recording);
    }
}

}  // namespace
}  // namespace test
