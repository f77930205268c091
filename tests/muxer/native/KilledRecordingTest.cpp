// A host that is killed while it records, where only the native build can kill one: a fragmented
// file keeps every fragment written before the kill, even of a stream whose group of pictures
// never ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "muxer/MP4MuxerManager.h"
#include "muxer/recording/Recording.h"
#include "support/Files.h"
#include "support/Listing.h"
#include "support/Shell.h"

namespace test {
namespace {

constexpr size_t kPacketsBeforeTheKill = 200;

// In the child: records the first packets into a fragmented file, tells the parent through
// `ready`, and waits to be killed. It never returns.
[[noreturn]] void RecordUntilKilled(const Elementary& video, const std::string& path, int ready) {
    ZOLTMUX::MP4MuxerManager manager;
    const MediaType type =
        VideoInfoType(platform::FourCCSubtype("H264"), 192, 108, kUnitsPerSecond / 25);
    ZOLTMUX::MP4MuxerStream* const track = manager.CreateStream(&type.type);
    manager.Reset();
    const std::wstring name(path.begin(), path.end());
    if (track == nullptr || manager.SetOutput(nullptr, name.c_str()) != S_OK) {
        _exit(1);
    }
    manager.Start(Fragmented());
    for (size_t i = 0; i < kPacketsBeforeTheKill; ++i) {
        const Packet& packet = video.packets[i];
        if (manager.Receive(track, packet.bytes.data(), static_cast<uint32_t>(packet.bytes.size()),
                            packet.start, packet.stop, kNoTime) != S_OK) {
            _exit(1);
        }
    }
    const char byte = 1;
    if (write(ready, &byte, 1) != 1) {
        _exit(1);
    }
    for (;;) {
        pause();
    }
}

std::vector<std::string> FrameHashes(const std::string& input) {
    std::vector<std::string> hashes;
    for (const std::string& line :
         Lines(Ffmpeg(input + " -map 0:v -fps_mode passthrough -f framemd5 -"))) {
        if (!line.empty() && line[0] != '#') {
            hashes.push_back(Fields(line).back());
        }
    }
    return hashes;
}

TEST(KilledRecording, AFragmentedIntraRefreshRecordingPlaysUpToItsLastFragment) {
    const TempDir dir;
    // No intra picture after the first, and no recovery point either.
    const Elementary video =
        Encode(dir, {"video",
                     "-f lavfi -i testsrc2=size=192x108:rate=25:duration=12 -c:v libx264 -preset "
                     "veryfast -bf 2 -x264-params intra-refresh=1:keyint=infinite",
                     "h264",
                     {},
                     {},
                     {},
                     Feeding::kTimedPackets,
                     ""});
    ASSERT_GT(video.packets.size(), kPacketsBeforeTheKill);
    const std::string path = dir / "killed.mp4";

    int ready[2] = {};
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        RecordUntilKilled(video, path, ready[1]);
    }
    close(ready[1]);
    char byte = 0;
    const bool recorded = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(recorded) << "the recording failed before the kill";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    // Whatever the fragments hold decodes as the stream's first pictures, each at its time; 8 s
    // were delivered, of which the input holds a bounded part and the last fragment may not be
    // due yet.
    const std::vector<std::string> expected = FrameHashes("-i " + video.path);
    const std::vector<std::string> decoded = FrameHashes("-i " + path);
    ASSERT_GE(decoded.size(), 100u);
    ASSERT_LE(decoded.size(), kPacketsBeforeTheKill);
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), expected.begin()));

    std::vector<REFERENCE_TIME> shown;
    for (const std::string& line :
         Lines(Ffprobe("-select_streams 0 -show_entries packet=pts_time -of csv=p=0 " + path))) {
        shown.push_back(std::llround(std::stod(Fields(line)[0]) * kUnitsPerSecond));
    }
    ASSERT_EQ(shown.size(), decoded.size());
    std::vector<REFERENCE_TIME> starts;
    for (const Packet& packet : video.packets) {
        starts.push_back(packet.start);
    }
    std::ranges::sort(starts);
    std::ranges::sort(shown);
    for (size_t k = 0; k < shown.size(); ++k) {
        EXPECT_NEAR(shown[k], starts[k] - starts.front(), kUnitsPerSecond / 1000) << k;
    }
}

}  // namespace
}  // namespace test
