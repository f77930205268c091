// Recordings whose groups of pictures outlast what a video input holds: the stream hands them on
// in parts, and FFmpeg must find every picture at its time in the plain and fragmented layouts.
#include <gmock/gmock.h>

#include "muxer/recording/Recording.h"

namespace test {
namespace {

MediaType AnnexB(const Elementary&) {
    return VideoInfoType(platform::FourCCSubtype("H264"), 192, 108, kUnitsPerSecond / 25);
}

MediaType Adts(const Elementary&) {
    return MakeType(MEDIATYPE_Audio, platform::WaveTagSubtype(0x00FF), FORMAT_WaveFormatEx,
                    Wave(0x00FF, 1, 48000, 16));
}

Input Video(const std::string& rate, int seconds, const std::string& options,
            Feeding feeding = Feeding::kTimedPackets) {
    return {"video",
            "-f lavfi -i testsrc2=size=192x108:rate=" + rate + ":duration=" +
                std::to_string(seconds) + " -c:v libx264 -preset veryfast " + options,
            "h264",
            {},
            {},
            AnnexB,
            feeding,
            ""};
}

Input Audio(int seconds) {
    return {"aac",
            "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds) +
                " -c:a aac",
            "adts",
            AdtsFrames,
            {},
            Adts,
            Feeding::kTimedPackets,
            ""};
}

TEST(Recording, GroupsLongerThanAnInputHoldsComeOutWholeAndOnTime) {
    // An intra-refresh stream has no intra picture after its first, and with an endless refresh
    // period no recovery point either.
    const Input intra_refresh =
        Video("25", 12, "-bf 3 -x264-params intra-refresh=1:keyint=infinite");
    // Ten-second groups of B-pyramids, timed only by the stream's own frame rate.
    const Input long_groups = Video("60000/1001", 12, "-g 600 -bf 3 -x264-params b-pyramid=normal",
                                    Feeding::kUntimedPieces);
    const Recording recordings[] = {
        {"intra refresh and AAC", {intra_refresh, Audio(12)}, Mode(1)},
        {"intra refresh and AAC, fragmented", {intra_refresh, Audio(12)}, Fragmented()},
        {"10 s groups untimed", {long_groups}, Mode(1, true)},
        {"10 s groups untimed, fragmented", {long_groups}, Fragmented()},
    };
    for (const Recording& recording : recordings) {
        CheckRecording(recording);
    }
}

}  // namespace
}  // namespace test
