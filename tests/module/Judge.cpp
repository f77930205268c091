/*
 * Runs ffmpeg and ffprobe and turns their text output into values that tests can compare. The clip
 * makers encode once and let the tee muxer write the stream and its packet listing side by side,
 * so the times belong to exactly the packets in the file. The readers then ask for one stream of
 * any file by index and parse the answer line by line into hashes, times or kinds. Results pass
 * between the steps as files in the caller's directory, named after the clip, so a repeated name
 * there means the same paths.
 */
#include "module/Judge.h"

#include <gmock/gmock.h>

#include <sstream>

#include "filters/ElementaryStream.h"
#include "platform/ReferenceTime.h"
#include "support/Listing.h"
#include "support/Shell.h"

namespace test {
namespace {

constexpr double kTolerance = 0.001;

// The packets' presentation times of an FFmpeg framecrc listing, in seconds.
std::vector<double> ListedTimes(const std::string& listing) {
    // ReadFrameCrc runs once, before the loop body, so the time base it stores here is in place
    // for the first packet. With 1/25, a pts of 3 becomes 0.12 seconds.
    int64_t num = 1;
    int64_t den = 1;
    std::vector<double> times;
    for (const ListedPacket& packet : ReadFrameCrc(listing, &num, &den)) {
        times.push_back(static_cast<double>(packet.pts) * static_cast<double>(num) /
                        static_cast<double>(den));
    }
    return times;
}

}  // namespace

// The elementary stream and, from the same encoding, the listing of its packets.
Clip EncodeClip(const TempDir& dir, const std::string& input, const std::string& name,
                const std::string& format) {
    // The tee muxer needs an explicit -map, and the quotes keep its bar from splitting the
    // command. The listing can be read only after the run, so the times are filled in on return.
    const Clip clip{dir / name, {}};
    const std::string listing = dir / (name + ".crc");
    Ffmpeg(input + " -map 0 -f tee \"[f=framecrc]" + listing + "|[f=" + format + "]" + clip.path +
           "\"");
    return {clip.path, ListedTimes(LoadText(listing))};
}

PacketClip EncodePackets(const TempDir& dir, const std::string& input, const std::string& name,
                         const std::string& format) {
    PacketClip clip;
    clip.path = dir / name;
    clip.reference = dir / (name + ".nut");
    const std::string listing = dir / (name + ".crc");
    Ffmpeg(input + " -map 0 -f tee \"[f=framecrc]" + listing + "|[f=" + format + "]" + clip.path +
           "|[f=nut]" + clip.reference + "\"");
    clip.stream.bytes = LoadFile(clip.path);
    int64_t num = 1;
    int64_t den = 1;
    size_t offset = 0;
    for (const ListedPacket& packet : ReadFrameCrc(LoadText(listing), &num, &den)) {
        // Multiplying before dividing keeps the integer arithmetic exact: one tick of 1/25 is
        // 10,000,000 / 25 = 400,000 units, whereas num / den first would give 0.
        const auto to_units = [&](int64_t ticks) { return ticks * num * kUnitsPerSecond / den; };
        const REFERENCE_TIME start = to_units(packet.pts);
        // Offsets are running sums: packets of 100 and 40 bytes start at 0 and 100. The last field
        // is true for the first packet alone, since empty() is evaluated before the unit is added.
        clip.stream.units.push_back({offset, packet.size, start, start + to_units(packet.duration),
                                     clip.stream.units.empty()});
        clip.stream.largest_unit = std::max(clip.stream.largest_unit, packet.size);
        clip.times.push_back(static_cast<double>(start) / kUnitsPerSecond);
        offset += packet.size;
    }
    // Had the muxer added or dropped bytes, the offsets above would cut the stream in the wrong
    // places.
    EXPECT_EQ(offset, clip.stream.bytes.size()) << name << " is not its packets end to end";
    return clip;
}

Clip MakeH264(const TempDir& dir) {
    // Fifty frames with a keyframe at least every 12 give at least five groups of pictures.
    return EncodeClip(dir,
                      "-f lavfi -i testsrc2=size=192x108:rate=25:duration=2 -c:v libx264 "
                      "-preset veryfast -g 12 -bf 2",
                      "clip.h264", "h264");
}

Clip MakeAac(const TempDir& dir) {
    return EncodeClip(dir, "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -c:a aac",
                      "clip.aac", "adts");
}

std::string MakeWave(const TempDir& dir) {
    const std::string path = dir / "clip.wav";
    Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -c:a pcm_s16le " + path);
    return path;
}

// Without the encoder's info frame FFmpeg decodes every frame untrimmed, as it does from an MP4
// file without an edit list.
std::string MakeMp3(const TempDir& dir) {
    const std::string path = dir / "clip.mp3";
    Ffmpeg(
        "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -c:a libmp3lame "
        "-b:a 128k -write_xing 0 " +
        path);
    return path;
}

std::vector<std::string> FrameHashes(const std::string& path, int index) {
    std::vector<std::string> hashes;
    // Passthrough keeps FFmpeg from repeating or dropping frames to even out the rate, so each
    // decoded frame gives one line.
    for (const std::string& line : Lines(Ffmpeg("-i " + path + " -map 0:" + std::to_string(index) +
                                                " -fps_mode passthrough -f framemd5 -"))) {
        // Header lines start with '#'. Of the rest only the last column, the hash, is kept, so
        // files with different time bases still compare equal.
        if (line[0] != '#') {
            hashes.push_back(Fields(line).back());
        }
    }
    return hashes;
}

std::string AudioHash(const std::string& path, int index) {
    // The samples are converted to 16-bit PCM first, so the hash covers sound and not packet
    // boundaries. The muxer's output is returned unparsed, fit only for comparison.
    return Ffmpeg("-i " + path + " -map 0:" + std::to_string(index) + " -c:a pcm_s16le -f md5 -");
}

std::vector<double> PacketTimes(const std::string& path, int index) {
    std::vector<double> times;
    for (const std::string& line :
         Lines(Ffprobe("-select_streams " + std::to_string(index) +
                       " -show_entries packet=pts_time -of csv=p=0 " + path))) {
        // A packet without a time is printed as N/A, on which stod throws.
        times.push_back(std::stod(line));
    }
    return times;
}

void ExpectRisingDecodeTimes(const std::string& path, int index) {
    const std::vector<std::string> times =
        Lines(Ffprobe("-select_streams " + std::to_string(index) +
                      " -show_entries packet=dts -of csv=p=0 " + path));
    // Equal times fail too: 0, 512, 512 is reported at packet 2. Only the first fault is reported,
    // and a stream of fewer than two packets passes.
    for (size_t i = 1; i < times.size(); ++i) {
        if (std::stoll(times[i - 1]) >= std::stoll(times[i])) {
            ADD_FAILURE() << "the decode time of packet " << i << " of stream " << index
                          << " does not rise";
            return;
        }
    }
}

std::string StreamKinds(const std::string& path) {
    std::string kinds;
    for (const std::string& line :
         Lines(Ffprobe("-show_entries stream=codec_type -of csv=p=0 " + path))) {
        // A stream with side data (an MPEG-2 stream's buffer sizes) ends its line with a comma.
        kinds += (kinds.empty() ? "" : ",") + Fields(line)[0];
    }
    return kinds;
}

std::string CutH264(const TempDir& dir, const std::string& path, size_t units) {
    const std::optional<example::ElementaryStream> stream = example::LoadElementaryStream(path);
    EXPECT_TRUE(stream.has_value());
    EXPECT_LE(units, stream ? stream->units.size() : 0);
    // The count starts at one: 0 would wrap around and make at() throw.
    const example::Unit& last = stream->units.at(units - 1);
    const std::string cut = dir / "cut.h264";
    // The cut runs from the start of the file, so whatever precedes the first unit is kept.
    SaveFile(cut, ByteView(stream->bytes).first(last.offset + last.size));
    return cut;
}

void ExpectSameRelativeTimes(const std::vector<double>& actual,
                             const std::vector<double>& expected) {
    // A fatal assertion leaves this function only, which protects the indexing below; the calling
    // test carries on.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        // Subtracting each list's own first time cancels a constant start offset: 0.08 and 0.20
        // match 0.00 and 0.12.
        EXPECT_NEAR(actual[i] - actual[0], expected[i] - expected[0], kTolerance) << "packet " << i;
    }
}

}  // namespace test
