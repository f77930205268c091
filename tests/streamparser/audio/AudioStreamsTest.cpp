// Real streams from FFmpeg's encoders, cut into frames as the engine cuts them.
#include <gmock/gmock.h>

#include <map>
#include <numeric>
#include <sstream>

#include "streamparser/aac/AACHdr.h"
#include "streamparser/ac3/AC3Hdr.h"
#include "streamparser/aes/AESHdr.h"
#include "support/Files.h"
#include "support/Shell.h"

namespace {

using testing::Each;

// The two sizes come from separate sources, the distance between sync words and the header's own
// arithmetic, so comparing them checks the parser and the header class against each other.
struct Frame {
    size_t offset;
    size_t size;           // to the next sync word, or to the end
    size_t header_length;  // what the header gives
};

// The engine's frame cutter over a whole stream in one buffer: a frame ends at the next sync
// word, or, with end of stream, at the end of the buffer.
template <class Parser, class Header, class Length>
std::vector<Frame> CutFrames(ByteView stream, bool end_of_stream, Length length_of) {
    // For a buffer of two 100-byte frames, end_of_stream yields frames at 0 and 100. Without it
    // only the first is returned, as nothing confirms where the second ends.
    Parser parser;
    parser.SetEndOfStream(end_of_stream);
    parser.SetBuffer(stream);
    std::vector<Frame> frames;
    const uint8_t* sync = parser.FindNext();
    while (sync != nullptr) {
        Header header;
        const auto offset = static_cast<size_t>(sync - stream.data());
        if (!header.Parse(stream.subspan(offset))) {
            // Bytes that look like a sync word but hold no valid header are passed over. The loop
            // relies on FindNext moving on from the position it returned last.
            sync = parser.FindNext();
            continue;
        }
        const auto length = static_cast<size_t>(length_of(header));
        // The header promises more bytes than the buffer has left, so a cut-off last frame is
        // dropped even at the end of the stream.
        if (stream.size() - offset < length) {
            break;
        }
        // Skipping the whole frame before the next search keeps sync patterns inside the payload
        // from being taken for a frame start.
        parser.Skip(length);
        const uint8_t* const next = parser.FindNext();
        if (next == nullptr && !end_of_stream) {
            break;
        }
        const size_t end =
            next != nullptr ? static_cast<size_t>(next - stream.data()) : stream.size();
        frames.push_back({offset, end - offset, length});
        // The search for the end of this frame has already found the start of the next one;
        // another FindNext here would miss that frame.
        sync = next;
    }
    return frames;
}

// Runs ffprobe and returns its key=value lines as a map. Values stay text, which is why the tests
// convert header fields with std::to_string before comparing. -count_packets makes ffprobe read
// the whole file, and nb_read_packets is the expected number of frames.
std::map<std::string, std::string> Probe(const std::string& path) {
    std::istringstream lines(
        test::Ffprobe("-count_packets -show_entries stream=nb_read_packets,sample_rate,channels "
                      "-of default=nw=1 " +
                      path));
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

struct Encoded {
    // dir has to be declared before path, since members are initialised in this order and path is
    // built from dir.
    test::TempDir dir;
    std::string path = dir / "stream";
    Bytes bytes;
    std::map<std::string, std::string> probed;

    Encoded(int rate, int channels, const std::string& codec) {
        // One second of a sine tone, encoded with the given codec options. The file must be
        // complete before it is loaded and probed, so the order of these calls matters.
        test::Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(rate) +
                     ":duration=1 -ac " + std::to_string(channels) + " " + codec + " " + path);
        bytes = test::LoadFile(path);
        probed = Probe(path);
    }

    // Throws if ffprobe gave no packet count or one that is not a number, so a failed probe cannot
    // pass as zero frames.
    size_t Packets() const { return std::stoul(probed.at("nb_read_packets")); }
};

size_t Total(const std::vector<Frame>& frames) {
    // The size_t{0} start value sets the type of the sum; a plain 0 would add up in int.
    return std::accumulate(frames.begin(), frames.end(), size_t{0},
                           [](size_t sum, const Frame& frame) { return sum + frame.size; });
}

// Every frame is found, the last one included, and each ends where its header says.
void ExpectEveryFrame(const Encoded& stream, const std::vector<Frame>& frames,
                      const std::vector<Frame>& without_end) {
    // A wrong count ends this function at once, as the checks on single frames would only repeat
    // the failure.
    ASSERT_EQ(frames.size(), stream.Packets());
    EXPECT_EQ(frames.front().offset, 0u);
    // Together with the first offset of 0 this shows that no bytes were lost between frames, for
    // instance to a header that failed to parse.
    EXPECT_EQ(Total(frames), stream.bytes.size());
    for (const Frame& frame : frames) {
        EXPECT_EQ(frame.size, frame.header_length) << "at " << frame.offset;
    }
    // Without the end of stream, the last frame waits for a sync word that never comes.
    EXPECT_EQ(without_end.size(), frames.size() - 1);
}

TEST(AudioStreams, EveryAdtsFrameIsFoundAndDescribesTheStream) {
    for (const auto& [rate, channels] : {std::pair{48000, 1}, std::pair{44100, 2}}) {
        const Encoded stream(rate, channels, "-c:a aac -f adts");
        // Each header class names its length field differently, so the cutter takes a function
        // that reads it.
        const auto length = [](const VQS_AAC::AACHdr& header) { return header.aac_frame_length; };
        const auto frames =
            CutFrames<VQS_AAC::AACParser, VQS_AAC::AACHdr>(stream.bytes, true, length);
        ExpectEveryFrame(
            stream, frames,
            CutFrames<VQS_AAC::AACParser, VQS_AAC::AACHdr>(stream.bytes, false, length));

        VQS_AAC::AACHdr last;
        // The last frame is parsed again because it shows that the position is still right after
        // the whole stream has been cut.
        ASSERT_TRUE(last.Parse(ByteView(stream.bytes).subspan(frames.back().offset)));
        EXPECT_EQ(std::to_string(last.samplingFrequency), stream.probed.at("sample_rate"));
        EXPECT_EQ(std::to_string(last.channels), stream.probed.at("channels"));
        EXPECT_EQ(last.profile, 1u);  // LC
    }
}

TEST(AudioStreams, EveryAC3FrameIsFoundAtEachRate) {
    // At 44.1 kHz the encoder alternates the two frame sizes of a bit rate.
    for (const auto& [rate, codec] :
         {std::pair{48000, "-c:a ac3 -f ac3"}, std::pair{44100, "-c:a ac3 -f ac3"},
          std::pair{32000, "-c:a ac3 -f ac3"}, std::pair{48000, "-c:a eac3 -f eac3"}}) {
        const Encoded stream(rate, 2, codec);
        const auto length = [](const VQS_AC3::AC3Hdr& header) { return header.frameSize; };
        // E-AC-3 goes through the same parser and header class as AC-3, so the last pair also
        // checks that the two are told apart on real data.
        const auto frames =
            CutFrames<VQS_AC3::AC3Parser, VQS_AC3::AC3Hdr>(stream.bytes, true, length);
        ExpectEveryFrame(
            stream, frames,
            CutFrames<VQS_AC3::AC3Parser, VQS_AC3::AC3Hdr>(stream.bytes, false, length));

        VQS_AC3::AC3Hdr last;
        ASSERT_TRUE(last.Parse(ByteView(stream.bytes).subspan(frames.back().offset)));
        EXPECT_EQ(std::to_string(last.sampleRate), stream.probed.at("sample_rate"));
        EXPECT_EQ(std::to_string(last.channels), stream.probed.at("channels"));
    }
}

TEST(AudioStreams, EveryMpegAudioFrameIsFoundInEachVersionAndLayer) {
    // Without these options the file could begin with an ID3 tag or an extra information frame,
    // and then neither the first offset of 0 nor the packet count would match. It is a
    // std::string, so the mp2 entry below must be one too for the braced list to have a single
    // pair type.
    const std::string mp3 = "-c:a libmp3lame -write_xing 0 -id3v2_version 0 -f mp3";
    // MPEG-1, MPEG-2 and MPEG-2.5 Layer III, and MPEG-1 Layer II.
    for (const auto& [rate, codec] :
         {std::pair{44100, mp3}, std::pair{22050, mp3}, std::pair{8000, mp3},
          std::pair{48000, std::string("-c:a mp2 -f mp2")}}) {
        const Encoded stream(rate, 2, codec);
        const auto length = [](const VQS_AES::AESHdr& header) { return header.frameLength; };
        const auto frames =
            CutFrames<VQS_AES::AESParser, VQS_AES::AESHdr>(stream.bytes, true, length);
        ExpectEveryFrame(
            stream, frames,
            CutFrames<VQS_AES::AESParser, VQS_AES::AESHdr>(stream.bytes, false, length));

        VQS_AES::AESHdr last;
        ASSERT_TRUE(last.Parse(ByteView(stream.bytes).subspan(frames.back().offset)));
        // The rates used here select the MPEG version: 44100 and 48000 Hz are MPEG-1, 22050 Hz is
        // MPEG-2 and 8000 Hz is MPEG-2.5.
        EXPECT_EQ(std::to_string(last.samplingRate), stream.probed.at("sample_rate"));
    }
}

}  // namespace
