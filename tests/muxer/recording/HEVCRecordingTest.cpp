// Recordings of x265's HEVC streams, judged by FFmpeg as every recording is.
#include <gmock/gmock.h>

#include "muxer/recording/Recording.h"

namespace test {
namespace {

// B pyramids, open GOPs and the decoded-picture-hash SEI after every picture.
const std::string kX265 =
    "-c:v libx265 -x265-params log-level=error:bframes=3:b-pyramid=1:keyint=12:open-gop=1:"
    "hash=1";
// At 50 pictures a second, which untimed input can take only from the stream's own timing.
const std::string kFastSource = "-f lavfi -i testsrc2=size=192x108:rate=50:duration=2 ";

// The frame time here is 40 ms whatever the source's rate. For kFastSource, with 100 pictures in 2
// s, a track timed by this type would last 4 s, so the recordings in pieces show which rate was
// taken.
MediaType Hevc(const Elementary&) {
    return VideoInfoType(platform::FourCCSubtype("HEVC"), 192, 108, kUnitsPerSecond / 25);
}

Input X265(const std::string& name, const std::string& source, Feeding feeding) {
    return {name, source + kX265, "hevc", {}, {}, Hevc, feeding, "-f hevc -i "};
}

// Appends a second encode of another picture size, which follows the first in time. x265 gives
// it a new SPS but the same PPS.
void ThenAnotherSize(Elementary& stream) {
    const TempDir dir;
    const Elementary second =
        Encode(dir, X265("second", "-f lavfi -i testsrc2=size=160x90:rate=25:duration=1 ",
                         Feeding::kTimedPackets));
    // With B pictures the last packet in decoding order need not be the last one shown, so the end
    // is the greatest stop time of them all.
    REFERENCE_TIME end = 0;
    // The packets are views into stream.bytes, and the insert below may move that buffer. Their
    // offsets and sizes are noted first, while the pointers still hold.
    std::vector<std::pair<size_t, size_t>> pieces;
    for (const Packet& packet : stream.packets) {
        end = std::max(end, packet.stop);
        pieces.emplace_back(static_cast<size_t>(packet.bytes.data() - stream.bytes.data()),
                            packet.bytes.size());
    }
    const size_t offset = stream.bytes.size();
    stream.bytes.insert(stream.bytes.end(), second.bytes.begin(), second.bytes.end());
    std::vector<Packet> packets;
    for (size_t i = 0; i < pieces.size(); ++i) {
        // The first encode's packets keep their times and get new views at the same offsets.
        packets.push_back({ByteView(stream.bytes).subspan(pieces[i].first, pieces[i].second),
                           stream.packets[i].start, stream.packets[i].stop});
    }
    // The second encode's packets move by the first one's length in bytes and in time: one at byte
    // 500 of its own stream lands at 40500 after a first stream of 40000 bytes.
    for (const Packet& packet : second.packets) {
        const size_t at = offset + static_cast<size_t>(packet.bytes.data() - second.bytes.data());
        packets.push_back({ByteView(stream.bytes).subspan(at, packet.bytes.size()),
                           end + packet.start, end + packet.stop});
    }
    // Replaced only now, because the first loop still reads the old start and stop times.
    stream.packets = std::move(packets);
    // The file must hold the same joined stream as the bytes in memory.
    SaveFile(stream.path, stream.bytes);
}

TEST(HEVCRecording, ComesOutWholeAndOnTime) {
    const Input timed = X265("video", kVideoSource, Feeding::kTimedPackets);
    Input size_change = timed;
    // The media type still gives 192x108, so the change to 160x90 is announced only by the second
    // SPS in the stream.
    size_change.prepare = ThenAnotherSize;
    Input size_change_untimed = size_change;
    size_change_untimed.feeding = Feeding::kUntimedPieces;
    const Recording recordings[] = {
        {"HEVC with B pyramids, open GOPs and picture hashes", {timed}, Mode(1)},
        {"HEVC in pieces", {X265("video", kFastSource, Feeding::kUntimedPieces)}, Mode(1)},
        {"fragmented HEVC", {timed}, Fragmented()},
        {"fragmented HEVC in pieces",
         {X265("video", kFastSource, Feeding::kUntimedPieces)},
         Fragmented()},
        {"HEVC whose picture size changes", {size_change}, Mode(1)},
        {"HEVC whose picture size changes, in pieces", {size_change_untimed}, Mode(1)},
    };
    for (const Recording& recording : recordings) {
        CheckRecording(recording);
    }
}

TEST(HEVCRecording, AFilmRateWithStartTimesOnlyComesOutOnTime) {
    Input input = X265("video", "-f lavfi -i testsrc2=size=192x108:rate=24000/1001:duration=2 ",
                       Feeding::kStartTimes);
    // Replaces Hevc's 1/25 s. The product comes before the division, as 1001 / 24000 alone is 0 in
    // integers; in 100 ns units the result is 417083.
    input.media_type = [](const Elementary&) {
        return VideoInfoType(platform::FourCCSubtype("HEVC"), 192, 108,
                             kUnitsPerSecond * 1001 / 24000);
    };
    CheckInEveryLayout("HEVC at 24000/1001 fps, start times only", {input});
}

}  // namespace
}  // namespace test
