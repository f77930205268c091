// The filter in the system's filter graph, fed by sources on their own threads, judged by FFmpeg:
// the frames decoded from the file must be those of the elementary streams, at the encoder's
// times.
#include <gmock/gmock.h>

#include <chrono>
#include <memory>
#include <thread>

#include "module/Judge.h"
#include "module/MuxGraph.h"
#include "platform/MediaType.h"
#include "support/Shell.h"

namespace test {
namespace {

using namespace std::chrono_literals;

// Where the sources of the midway test wait: within the first and the second GOP of the video.
constexpr long kVideoUnitsBeforeStop = 17;
constexpr long kAudioFramesBeforeStop = 40;
constexpr auto kHoldTimeout = 20s;
// The system's WAVE parser, which the toolchain's headers do not name.
constexpr CLSID kClsidWaveParser = {
    0xD51BD5A1, 0x7548, 0x11CF, {0xA5, 0x20, 0x00, 0x80, 0xC7, 0x7E, 0xF5, 0x8A}};

// The top-level boxes of an MP4 file in order (ISO/IEC 14496-12, 4.2: a 32-bit size, 1 meaning
// a 64-bit size after the type, then the four-character type).
std::vector<std::string> TopLevelBoxes(const std::string& path) {
    const Bytes file = LoadFile(path);
    std::vector<std::string> boxes;
    for (size_t offset = 0; offset + 8 <= file.size();) {
        uint64_t size = FromBigEndian(ByteView(file).subspan(offset, 4));
        boxes.emplace_back(file.begin() + offset + 4, file.begin() + offset + 8);
        if (size == 1 && offset + 16 <= file.size()) {
            size = FromBigEndian(ByteView(file).subspan(offset + 8, 8));
        }
        if (size < 8) {
            break;
        }
        offset += size;
    }
    return boxes;
}

class Multiplexing : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        video_ = MakeH264(*dir_);
        audio_ = MakeAac(*dir_);
        video_hashes_ = FrameHashes(video_.path, 0);
        audio_hashes_ = FrameHashes(audio_.path, 0);
    }
    static void TearDownTestSuite() { dir_.reset(); }

    // The file holds the whole video and the whole audio, decoded alike and timed alike.
    static void ExpectWholeRecording(const std::string& path) {
        ASSERT_EQ(StreamKinds(path), "video,audio");
        EXPECT_EQ(FrameHashes(path, 0), video_hashes_);
        EXPECT_EQ(FrameHashes(path, 1), audio_hashes_);
        ExpectSameRelativeTimes(PacketTimes(path, 0), video_.times);
        ExpectSameRelativeTimes(PacketTimes(path, 1), audio_.times);
    }

    static std::unique_ptr<TempDir> dir_;
    static Clip video_;
    static Clip audio_;
    static std::vector<std::string> video_hashes_;
    static std::vector<std::string> audio_hashes_;

    ComScope com_;
    TempDir out_;
};

std::unique_ptr<TempDir> Multiplexing::dir_;
Clip Multiplexing::video_;
Clip Multiplexing::audio_;
std::vector<std::string> Multiplexing::video_hashes_;
std::vector<std::string> Multiplexing::audio_hashes_;

TEST_F(Multiplexing, TwoSourcesOnTheirOwnThreadsGiveTheirStreamsWhole) {
    struct Row {
        const char* name;
        bool own_file;  // "File Name" rather than the writer's IStream
        bool index_first;
        std::vector<std::string> boxes;
    };
    const Row rows[] = {
        {"through the writer's IStream", false, false, {"ftyp", "mdat", "moov"}},
        {"through the writer's IStream, index first", false, true, {"ftyp", "moov", "mdat"}},
        {"into its own file", true, false, {"ftyp", "mdat", "moov"}},
        {"into its own file, index first", true, true, {"ftyp", "moov", "mdat"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = out_ / "out.mp4";
        {
            MuxGraph graph;
            VARIANT index_first{};
            index_first.vt = VT_I4;
            index_first.lVal = row.index_first ? 1 : 0;
            ASSERT_EQ(graph.SetSetting(ZOLTMUX_IndexAtBeginning, index_first), S_OK);
            if (row.own_file) {
                ASSERT_EQ(graph.SetFileName(path), S_OK);
            }
            ASSERT_NE(graph.AddSource(video_.path), nullptr);
            ASSERT_NE(graph.AddSource(audio_.path), nullptr);
            if (!row.own_file) {
                ASSERT_EQ(graph.AddWriter(path), S_OK);
            }
            ASSERT_EQ(graph.Run(), S_OK);
            EXPECT_EQ(graph.WaitForCompletion(), EC_COMPLETE);
            EXPECT_EQ(graph.Stop(), S_OK);
            // Leave the settings as every host finds them: they are kept for this program.
            EXPECT_EQ(graph.SetFileName(""), S_OK);
        }
        EXPECT_THAT(TopLevelBoxes(path), ::testing::ElementsAreArray(row.boxes));
        ExpectWholeRecording(path);
    }
}

// A clip shorter than the encoder's keyframe interval is one group of pictures, which the video
// input queues only as it ends: every picture must still play, each decoded after the last.
TEST_F(Multiplexing, AFragmentedRecordingOfOneGroupOfPicturesComesOutWhole) {
    const Clip video =
        EncodeClip(out_,
                   "-f lavfi -i testsrc2=size=192x108:rate=25:duration=5 -c:v libx264 "
                   "-preset veryfast",
                   "one-group.h264", "h264");
    const Clip audio =
        EncodeClip(out_, "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=5 -c:a aac",
                   "five.aac", "adts");
    const std::string path = out_ / "out.mp4";
    {
        MuxGraph graph;
        // The fragmented layout on or off, with fragments of `duration` seconds.
        const auto set_layout = [&graph](LONG fragmented, ULONG duration) {
            VARIANT value{};
            value.vt = VT_I4;
            value.lVal = fragmented;
            const HRESULT layout = graph.SetSetting(ZOLTMUX_FragmentedIndex, value);
            value.vt = VT_UI4;
            value.ulVal = duration;
            const HRESULT length = graph.SetSetting(ZOLTMUX_FragmentDuration, value);
            return layout != S_OK ? layout : length;
        };
        ASSERT_EQ(set_layout(1, 1), S_OK);
        ASSERT_NE(graph.AddSource(video.path), nullptr);
        ASSERT_NE(graph.AddSource(audio.path), nullptr);
        ASSERT_EQ(graph.AddWriter(path), S_OK);
        ASSERT_EQ(graph.Run(), S_OK);
        EXPECT_EQ(graph.WaitForCompletion(), EC_COMPLETE);
        EXPECT_EQ(graph.Stop(), S_OK);
        // Leave the settings as every host finds them: they are kept for this program.
        EXPECT_EQ(set_layout(0, 30), S_OK);
    }
    ASSERT_EQ(StreamKinds(path), "video,audio");
    EXPECT_EQ(FrameHashes(path, 0), FrameHashes(video.path, 0));
    EXPECT_EQ(FrameHashes(path, 1), FrameHashes(audio.path, 0));
    ExpectSameRelativeTimes(PacketTimes(path, 0), video.times);
    ExpectSameRelativeTimes(PacketTimes(path, 1), audio.times);
    ExpectRisingDecodeTimes(path, 0);
    ExpectRisingDecodeTimes(path, 1);
}

TEST_F(Multiplexing, AGraphStoppedMidwayLeavesAFinishedFileAndRunsAgain) {
    const std::string path = out_ / "out.mp4";
    MuxGraph graph;
    example::StreamSource* video = graph.AddSource(video_.path);
    example::StreamSource* audio = graph.AddSource(audio_.path);
    ASSERT_TRUE(video != nullptr && audio != nullptr);
    ASSERT_EQ(graph.AddWriter(path), S_OK);

    video->HoldAfter(kVideoUnitsBeforeStop);
    audio->HoldAfter(kAudioFramesBeforeStop);
    ASSERT_EQ(graph.Run(), S_OK);
    for (const auto deadline = std::chrono::steady_clock::now() + kHoldTimeout;
         !(video->IsHeld() && audio->IsHeld());) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the sources never got there";
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(graph.Stop(), S_OK);
    // Stopping finishes the file with what had arrived: the first units of each stream.
    ASSERT_EQ(StreamKinds(path), "video,audio");
    const std::string cut = CutH264(out_, video_.path, kVideoUnitsBeforeStop);
    EXPECT_EQ(FrameHashes(path, 0), FrameHashes(cut, 0));
    EXPECT_THAT(FrameHashes(path, 1),
                ::testing::ElementsAreArray(audio_hashes_.begin(),
                                            audio_hashes_.begin() + kAudioFramesBeforeStop));

    video->HoldAfter(-1);
    audio->HoldAfter(-1);
    ASSERT_EQ(graph.Run(), S_OK);
    EXPECT_EQ(graph.WaitForCompletion(), EC_COMPLETE);
    EXPECT_EQ(graph.Stop(), S_OK);
    ExpectWholeRecording(path);
}

TEST_F(Multiplexing, RefusesAWriterWithoutIStream) {
    MuxGraph graph;
    ASSERT_NE(graph.AddSource(video_.path), nullptr);
    ComPtr<IBaseFilter> writer;
    ASSERT_EQ(CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               Out(writer)),
              S_OK);
    ComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(writer->QueryInterface(IID_IFileSinkFilter, Out(sink)), S_OK);
    ASSERT_EQ(sink->SetFileName(Wide(out_ / "out.mp4").c_str(), nullptr), S_OK);
    ASSERT_EQ(graph.Graph()->AddFilter(writer.Get(), L"File Writer"), S_OK);

    EXPECT_EQ(graph.Graph()->ConnectDirect(FreePin(graph.Mux(), PINDIR_OUTPUT).Get(),
                                           FreePin(writer.Get(), PINDIR_INPUT).Get(), nullptr),
              E_NOINTERFACE);
    // Refused without a trace: both pins are free again.
    EXPECT_NE(FreePin(graph.Mux(), PINDIR_OUTPUT), nullptr);
    EXPECT_NE(FreePin(writer.Get(), PINDIR_INPUT), nullptr);
}

TEST_F(Multiplexing, TakesPcmFromTheSystemsFileSourceAndWaveParser) {
    const std::string wave = MakeWave(out_);
    const std::string path = out_ / "out.mp4";
    {
        MuxGraph graph;
        ComPtr<IBaseFilter> reader;
        ComPtr<IBaseFilter> parser;
        ComPtr<IFileSourceFilter> file;
        ASSERT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IBaseFilter, Out(reader)),
                  S_OK);
        ASSERT_EQ(CoCreateInstance(kClsidWaveParser, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   Out(parser)),
                  S_OK);
        ASSERT_EQ(reader->QueryInterface(IID_IFileSourceFilter, Out(file)), S_OK);
        ASSERT_EQ(file->Load(Wide(wave).c_str(), nullptr), S_OK);
        ASSERT_EQ(graph.Graph()->AddFilter(reader.Get(), L"Reader"), S_OK);
        ASSERT_EQ(graph.Graph()->AddFilter(parser.Get(), L"Parser"), S_OK);
        ASSERT_EQ(graph.Graph()->ConnectDirect(FreePin(reader.Get(), PINDIR_OUTPUT).Get(),
                                               FreePin(parser.Get(), PINDIR_INPUT).Get(), nullptr),
                  S_OK);
        ASSERT_EQ(graph.ConnectToMux(FreePin(parser.Get(), PINDIR_OUTPUT).Get()), S_OK);
        ASSERT_EQ(graph.AddWriter(path), S_OK);
        ASSERT_EQ(graph.Run(), S_OK);
        EXPECT_EQ(graph.WaitForCompletion(), EC_COMPLETE);
        EXPECT_EQ(graph.Stop(), S_OK);
    }
    ASSERT_EQ(StreamKinds(path), "audio");
    EXPECT_EQ(AudioHash(path, 0), AudioHash(wave, 0));
    EXPECT_NEAR(std::stod(Ffprobe("-show_entries stream=duration -of csv=p=0 " + path)), 2.0,
                0.001);
}

// A stream of each video codec that a source delivers one packet a sample: the file decodes to the
// same frames as the stream, at the encoder's times.
TEST_F(Multiplexing, EachVideoCodecComesOutWholeAndOnTime) {
    const std::string small = "-f lavfi -i testsrc2=size=192x108:rate=25:duration=2 ";
    const std::string dv = "-f lavfi -i testsrc2=size=720x576:rate=25:duration=2 ";
    const struct {
        const char* name;
        std::string encode;
        const char* format;
        GUID subtype;
        LONG width;
        LONG height;
        // The stream's headers go into the format block, up to the first of these bytes.
        std::vector<uint8_t> headers_end;
    } rows[] = {
        {"clip.hevc",
         small + "-c:v libx265 -x265-params bframes=3:keyint=12:log-level=error",
         "hevc",
         platform::FourCCSubtype("HEVC"),
         192,
         108,
         {}},
        {"clip.m2v",
         small + "-c:v mpeg2video -bf 2 -g 12",
         "mpeg2video",
         MEDIASUBTYPE_MPEG2_VIDEO,
         192,
         108,
         {}},
        // The first VOP's start code (ISO/IEC 14496-2, 6.2.5) ends the configuration.
        {"clip.m4v",
         small + "-c:v mpeg4 -bf 2 -g 12",
         "m4v",
         platform::FourCCSubtype("MP4V"),
         192,
         108,
         {0x00, 0x00, 0x01, 0xB6}},
        {"clip.dv",
         dv + "-pix_fmt yuv420p -c:v dvvideo",
         "rawvideo",
         platform::FourCCSubtype("dvsd"),
         720,
         576,
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PacketClip clip = EncodePackets(out_, row.encode, row.name, row.format);
        VIDEOINFOHEADER info{};
        info.AvgTimePerFrame = 400'000;
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = row.width;
        info.bmiHeader.biHeight = row.height;
        std::vector<uint8_t> format(reinterpret_cast<const uint8_t*>(&info),
                                    reinterpret_cast<const uint8_t*>(&info + 1));
        if (!row.headers_end.empty()) {
            const auto& bytes = clip.stream.bytes;
            const auto end = std::search(bytes.begin(), bytes.end(), row.headers_end.begin(),
                                         row.headers_end.end());
            format.insert(format.end(), bytes.begin(), end);
        }
        clip.stream.type = dshow::MediaType(MEDIATYPE_Video, row.subtype);
        clip.stream.type.SetFormat(FORMAT_VideoInfo, format.data(), format.size());

        const std::string path = out_ / "out.mp4";
        {
            MuxGraph graph;
            ASSERT_NE(graph.AddSource(std::move(clip.stream), row.name), nullptr);
            ASSERT_EQ(graph.AddWriter(path), S_OK);
            ASSERT_EQ(graph.Run(), S_OK);
            EXPECT_EQ(graph.WaitForCompletion(), EC_COMPLETE);
            EXPECT_EQ(graph.Stop(), S_OK);
        }
        ASSERT_EQ(StreamKinds(path), "video");
        EXPECT_EQ(FrameHashes(path, 0), FrameHashes(clip.reference, 0));
        ExpectSameRelativeTimes(PacketTimes(path, 0), clip.times);
    }
}

}  // namespace
}  // namespace test
