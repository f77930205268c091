// The filter in process: its pins and connections, its states and the choice of output, the
// sample path, and the faults of the output.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "FilterFixture.h"
#include "muxer/MP4MuxerStream.h"
#include "muxer/MP4MuxerStreamFactory.h"
#include "platform/MediaType.h"
#include "support/Files.h"
#include "support/Shell.h"
#include "zoltmux.h"

namespace test {
namespace {

using dshow::MakeComObject;
using dshow::ObjectRef;

constexpr REFERENCE_TIME kNone = INT64_MAX;
// 25 ms of 48 kHz stereo 16-bit audio.
constexpr long kBufferBytes = 4800;
constexpr REFERENCE_TIME kBufferTime = 250'000;

// Whether the bytes begin with an ISO file-type box (ISO/IEC 14496-12: size, then 'ftyp').
bool StartsWithFileType(const std::vector<uint8_t>& bytes) {
    return bytes.size() > 8 && std::memcmp(bytes.data() + 4, "ftyp", 4) == 0;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// Runs source and filter, as a graph would: downstream first.
void RunAll(ZOLTMUX::Filter* filter, TestSource* source, TestSink* sink = nullptr) {
    if (sink != nullptr) {
        ASSERT_EQ(sink->Run(0), S_OK);
    }
    ASSERT_EQ(filter->Run(0), S_OK);
    ASSERT_EQ(source->Run(0), S_OK);
}

void SendBuffers(TestSource* source, int count, REFERENCE_TIME first = 0) {
    for (int i = 0; i < count; ++i) {
        const REFERENCE_TIME start = first + i * kBufferTime;
        ASSERT_EQ(source->Send(kBufferBytes, start, start + kBufferTime), S_OK) << i;
    }
}

// Records the times and sizes of the buffers that the multiplexer hands to it.
class RecordingStream final : public ZOLTMUX::MP4MuxerStream {
public:
    struct Buffer {
        uint32_t length;
        REFERENCE_TIME start, stop, media_start;
        const RecordingStream* stream;
    };

    explicit RecordingStream(MP4MuxerStreamList* owner)
        : MP4MuxerStream("Recording", owner, ZOLTMUX::CodecId::PCM, ZOLTMUX::MediaKind::Audio) {}

    HRESULT Receive(const uint8_t*, uint32_t length, REFERENCE_TIME start, REFERENCE_TIME stop,
                    REFERENCE_TIME media_start) override {
        buffers->push_back({length, start, stop, media_start, this});
        return S_OK;
    }

    std::vector<Buffer>* buffers = nullptr;
};

class FilterPathTest : public FilterTest {
protected:
    void UseRecordingStreams() {
        filter->manager().SetStreamFactory(ZOLTMUX::StreamClass::PCM, [this](auto* owner) {
            auto stream = std::make_unique<RecordingStream>(owner);
            stream->buffers = &received;
            return stream;
        });
    }
    void UseOwnFile() {
        ASSERT_EQ(SetSetting(config(), ZOLTMUX_FileName, TextValue(Wide(file).c_str())), S_OK);
    }

    TempDir dir;
    std::string file = dir / "out.mp4";
    std::vector<RecordingStream::Buffer> received;
};

TEST_F(FilterTest, ANewFilterShowsInputZeroAndTheOutputPin) {
    ASSERT_EQ(filter->GetPinCount(), 2);
    EXPECT_EQ(PinName(filter->GetPin(0)), L"Input 0");
    EXPECT_EQ(PinName(filter->GetPin(1)), L"PinOutput");
    EXPECT_EQ(filter->GetPin(2), nullptr);
    EXPECT_EQ(filter->GetPin(-1), nullptr);

    CAUUID pages{};
    ASSERT_EQ(filter->GetPages(&pages), S_OK);
    ASSERT_EQ(pages.cElems, 2u);
    EXPECT_EQ(pages.pElems[0], CLSID_ZoltMuxAboutPage);
    EXPECT_EQ(pages.pElems[1], CLSID_ZoltMuxSettingsPage);
    CoTaskMemFree(pages.pElems);
}

TEST_F(FilterTest, ConnectionsKeepExactlyOneSpareInputAndReuseMovedPins) {
    ObjectRef<TestSource> sources[3] = {MakeComObject<TestSource>(nullptr),
                                        MakeComObject<TestSource>(nullptr),
                                        MakeComObject<TestSource>(nullptr)};
    Connect(sources[0].get(), nullptr);
    Connect(sources[1].get(), nullptr);
    ASSERT_EQ(filter->listed_pin_count(), 3u);
    EXPECT_EQ(PinName(filter->GetPin(2)), L"Input 2");

    // Disconnecting Input 0 moves the unconnected Input 2 aside; Input 0 is the free one now.
    IPin* input0 = filter->GetPin(0);
    ASSERT_EQ(sources[0]->pin()->Disconnect(), S_OK);
    ASSERT_EQ(input0->Disconnect(), S_OK);
    ASSERT_EQ(filter->listed_pin_count(), 2u);
    EXPECT_EQ(filter->spare_pin_count(), 1u);
    EXPECT_EQ(PinName(filter->GetPin(0)), L"Input 0");
    EXPECT_EQ(PinName(filter->GetPin(1)), L"Input 1");

    // The next connection brings Input 2 back rather than making Input 3.
    AM_MEDIA_TYPE* pcm = NewPcmType();
    ASSERT_EQ(sources[2]->pin()->Connect(input0, pcm), S_OK);
    dshow::DeleteTaskMediaType(pcm);
    ASSERT_EQ(filter->listed_pin_count(), 3u);
    EXPECT_EQ(PinName(filter->GetPin(2)), L"Input 2");
    EXPECT_EQ(filter->spare_pin_count(), 0u);
}

TEST_F(FilterTest, AnInputRefusesATypeTheMultiplexerDoesNotTake) {
    dshow::MediaType text(MEDIATYPE_Text, GUID_NULL);
    EXPECT_NE(filter->GetPin(0)->QueryAccept(&text.get()), S_OK);
}

// Every subtype that the multiplexer has a stream for connects, with a format block as a source of
// that codec offers it; the subtypes that it knows but does not write are refused.
TEST_F(FilterTest, EverySubtypeWithAStreamConnectsAndTheOthersAreRefused) {
    enum class Format { kVideoInfo, kVideoInfoWithVol, kWave, kNone };
    VIDEOINFOHEADER video{};
    video.AvgTimePerFrame = 400'000;
    video.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    video.bmiHeader.biWidth = 720;
    video.bmiHeader.biHeight = 576;
    // An MPEG-4 Part 2 stream's headers up to its first VOP (ISO/IEC 14496-2, 6.2.5).
    const TempDir dir;
    Ffmpeg("-f lavfi -i testsrc2=size=720x576:rate=25:duration=0.04 -c:v mpeg4 -f m4v " +
           dir / "one.m4v");
    const Bytes stream = LoadFile(dir / "one.m4v");
    const uint8_t vop[] = {0, 0, 1, 0xB6};
    const Bytes headers(stream.begin(), std::search(stream.begin(), stream.end(), vop, vop + 4));

    const auto fourcc = [](const char(&code)[5]) { return platform::FourCCSubtype(code); };
    const auto tag = [](uint16_t value) { return platform::WaveTagSubtype(value); };
    // The AVC and MPEG-4 Part 2 subtypes that upstream filters use under names of their own.
    constexpr GUID kAvc = {
        0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}};
    constexpr GUID kMpeg4 = {
        0xA963763D, 0xB0A4, 0x4F81, {0xA2, 0x96, 0xC4, 0x31, 0x99, 0xC3, 0x89, 0xB4}};
    constexpr GUID kRefused = {
        0x99C00BDC, 0x3BF1, 0x4889, {0x98, 0x73, 0xF1, 0x17, 0x8D, 0x3C, 0x56, 0x79}};
    const struct {
        GUID subtype;
        Format format;
        bool connects;
    } rows[] = {
        {kAvc, Format::kVideoInfo, true},
        {fourcc("AVC1"), Format::kVideoInfo, true},
        {fourcc("H264"), Format::kVideoInfo, true},
        {fourcc("avc1"), Format::kVideoInfo, true},
        {fourcc("HEVC"), Format::kVideoInfo, true},
        {tag(0x00FF), Format::kWave, true},
        {tag(0x0180), Format::kWave, true},
        {tag(0xA106), Format::kWave, true},
        {fourcc("MP4A"), Format::kWave, true},
        {tag(0x2000), Format::kWave, true},
        {MEDIASUBTYPE_DOLBY_AC3, Format::kWave, true},
        {MEDIASUBTYPE_MPEG2_VIDEO, Format::kVideoInfo, true},
        {fourcc("MP4V"), Format::kVideoInfoWithVol, true},
        {fourcc("mp4v"), Format::kVideoInfoWithVol, true},
        {kMpeg4, Format::kVideoInfoWithVol, true},
        {fourcc("DIVX"), Format::kVideoInfoWithVol, true},
        {fourcc("DX50"), Format::kVideoInfoWithVol, true},
        {fourcc("XVID"), Format::kVideoInfoWithVol, true},
        {fourcc("divx"), Format::kVideoInfoWithVol, true},
        {fourcc("dvsd"), Format::kVideoInfo, true},
        {fourcc("dv25"), Format::kVideoInfo, true},
        {fourcc("dv50"), Format::kVideoInfo, true},
        {fourcc("dvhd"), Format::kVideoInfo, true},
        {fourcc("dvh1"), Format::kVideoInfo, true},
        {tag(0x0001), Format::kWave, true},
        {MEDIASUBTYPE_MPEG1AudioPayload, Format::kWave, true},
        {tag(0x0050), Format::kWave, true},
        {tag(0x0055), Format::kWave, true},
        {fourcc("H263"), Format::kVideoInfo, false},
        {fourcc("h263"), Format::kVideoInfo, false},
        {fourcc("twos"), Format::kWave, false},
        {kRefused, Format::kNone, false},
        // A codec with a stream but without the headers that it needs.
        {fourcc("MP4V"), Format::kVideoInfo, false},
    };
    std::vector<ObjectRef<TestSource>> sources;
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.subtype.Data1);
        dshow::MediaType type(row.format == Format::kWave ? MEDIATYPE_Audio : MEDIATYPE_Video,
                              row.subtype);
        if (row.format == Format::kWave) {
            WAVEFORMATEX wave{};
            wave.wFormatTag = static_cast<WORD>(row.subtype.Data1);
            wave.nChannels = 2;
            wave.nSamplesPerSec = 48000;
            wave.wBitsPerSample = 16;
            wave.nBlockAlign = 4;
            wave.nAvgBytesPerSec = 48000 * 4;
            type.SetFormat(FORMAT_WaveFormatEx, &wave, sizeof wave);
        } else if (row.format != Format::kNone) {
            Bytes block(reinterpret_cast<const uint8_t*>(&video),
                        reinterpret_cast<const uint8_t*>(&video + 1));
            if (row.format == Format::kVideoInfoWithVol) {
                block.insert(block.end(), headers.begin(), headers.end());
            }
            type.SetFormat(FORMAT_VideoInfo, block.data(), block.size());
        }
        ObjectRef<TestSource>& source = sources.emplace_back(MakeComObject<TestSource>(nullptr));
        source->JoinFilterGraph(&graph, L"source");
        source->Offer(type);
        IPin* free_input = filter->GetPin(static_cast<int>(filter->listed_pin_count()) - 1);
        const HRESULT connected = source->pin()->Connect(free_input, &type.get());
        EXPECT_EQ(SUCCEEDED(connected), row.connects) << std::hex << connected;
    }
}

TEST_F(FilterTest, ACommittedFileNameHidesTheOutputPin) {
    ASSERT_EQ(SetSetting(config(), ZOLTMUX_FileName, TextValue(L"out.mp4")), S_OK);
    EXPECT_EQ(filter->GetPinCount(), 1);
    EXPECT_EQ(filter->GetPin(1), nullptr);
}

TEST_F(FilterTest, TheOutputPinProposesOneByteStreamTypeAndNeedsAnIStream) {
    IPin* output = filter->GetPin(1);
    Microsoft::WRL::ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(output->EnumMediaTypes(&types), S_OK);
    AM_MEDIA_TYPE* proposed[2] = {};
    ULONG fetched = 0;
    types->Next(2, proposed, &fetched);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(proposed[0]->majortype, MEDIATYPE_Stream);
    EXPECT_EQ(proposed[0]->subtype, GUID_NULL);
    dshow::DeleteTaskMediaType(proposed[0]);
    dshow::MediaType audio(MEDIATYPE_Audio, GUID_NULL);
    EXPECT_NE(output->QueryAccept(&audio.get()), S_OK);

    // A peer pin without IStream, and a file writer that has no file yet, are refused.
    auto no_stream = MakeComObject<TestSink>(nullptr, nullptr);
    EXPECT_EQ(output->Connect(no_stream->pin(), nullptr), E_NOINTERFACE);
    auto stream = MakeComObject<TestStream>(nullptr);
    auto unnamed = MakeComObject<TestSink>(nullptr, stream.get());
    unnamed->OfferFileSink(L"");
    EXPECT_EQ(output->Connect(unnamed->pin(), nullptr), E_NOINTERFACE);
    EXPECT_FALSE(filter->output_pin()->IsConnected());
}

TEST_F(FilterTest, WithoutAnyOutputTheGraphStillRuns) {
    EXPECT_EQ(filter->Pause(), S_OK);
    EXPECT_EQ(filter->Run(0), S_OK);
    EXPECT_EQ(filter->Stop(), S_OK);
    EXPECT_EQ(graph.Count(EC_ERRORABORT), 0);
}

TEST_F(FilterPathTest, AnOutputThatCannotBeOpenedOrEmptiedFailsTheStartAndStaysStopped) {
    ASSERT_EQ(
        SetSetting(config(), ZOLTMUX_FileName, TextValue(Wide(dir / "no/such/dir/x.mp4").c_str())),
        S_OK);
    EXPECT_TRUE(FAILED(filter->Pause()));
    EXPECT_TRUE(FAILED(filter->Run(0)));
    FILTER_STATE state = State_Running;
    EXPECT_EQ(filter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);

    ASSERT_EQ(SetSetting(config(), ZOLTMUX_FileName, TextValue(L"")), S_OK);
    auto stream = MakeComObject<TestStream>(nullptr);
    stream->set_size_result = STG_E_ACCESSDENIED;
    auto sink = MakeComObject<TestSink>(nullptr, stream.get());
    auto source = MakeComObject<TestSource>(nullptr);
    Connect(source.get(), sink.get());
    EXPECT_EQ(filter->Pause(), STG_E_ACCESSDENIED);
    EXPECT_EQ(filter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
}

TEST_F(FilterPathTest, WritesThroughTheDownstreamStreamAfterEmptyingIt) {
    auto stream = MakeComObject<TestStream>(nullptr);
    const std::vector<uint8_t> junk(2 * 1024 * 1024, 0xEE);
    ASSERT_EQ(stream->Write(junk.data(), static_cast<ULONG>(junk.size()), nullptr), S_OK);
    auto sink = MakeComObject<TestSink>(nullptr, stream.get());
    auto source = MakeComObject<TestSource>(nullptr);
    Connect(source.get(), sink.get());
    RunAll(filter, source.get(), sink.get());

    SendBuffers(source.get(), 40);
    ASSERT_EQ(source->EndOfStream(), S_OK);

    // End of stream goes downstream, whose writer reports completion to the graph.
    EXPECT_EQ(sink->end_of_streams, 1);
    EXPECT_EQ(graph.Count(EC_COMPLETE), 0);
    const std::vector<uint8_t> bytes = stream->Contents();
    EXPECT_TRUE(StartsWithFileType(bytes));
    EXPECT_GT(bytes.size(), 40u * kBufferBytes);
    EXPECT_LT(bytes.size(), junk.size());
    EXPECT_EQ(graph.Count(EC_ERRORABORT), 0);
}

TEST_F(FilterPathTest, ConnectingAndStartingKeepNoReferenceToTheWriterBehind) {
    // Once for a writer of a stream and once for a file writer, whose file name the filter asks.
    for (const bool file_sink : {false, true}) {
        SCOPED_TRACE(file_sink ? "file writer" : "stream writer");
        auto stream = MakeComObject<TestStream>(nullptr);
        auto sink = MakeComObject<TestSink>(nullptr, stream.get());
        if (file_sink) {
            sink->OfferFileSink(Wide(dir / "writer.mp4"));
        }
        auto source = MakeComObject<TestSource>(nullptr);
        Connect(source.get(), sink.get());
        RunAll(filter, source.get(), sink.get());
        ASSERT_EQ(filter->Stop(), S_OK);
        ASSERT_EQ(sink->Stop(), S_OK);
        ASSERT_EQ(source->Stop(), S_OK);

        ASSERT_EQ(filter->output_pin()->Disconnect(), S_OK);
        ASSERT_EQ(sink->pin()->Disconnect(), S_OK);
        ASSERT_EQ(source->pin()->Disconnect(), S_OK);
        ASSERT_EQ(filter->GetPin(0)->Disconnect(), S_OK);
        sink->JoinFilterGraph(nullptr, nullptr);
        // A reference left behind would keep the writer, and its file, open until the host ends.
        EXPECT_EQ(sink.Detach()->NonDelegatingRelease(), 0u);
    }
}

// A filter whose next stop, as it closes the output, waits a while for a start of multiplexing
// that another thread makes: where a stop and a start on two threads could overlap.
class StopWaitsForAStart final : public ZOLTMUX::Filter {
public:
    static constexpr auto kWait = std::chrono::milliseconds(300);

    using Filter::Filter;
    void WaitInNextStop() {
        started_ = false;
        waiting_ = true;
    }
    HRESULT StartMux() override {
        const HRESULT started = Filter::StartMux();
        started_ = true;
        return started;
    }
    HRESULT StopMux() override {
        for (const auto until = std::chrono::steady_clock::now() + kWait;
             waiting_ && !started_ && std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        waiting_ = false;
        return Filter::StopMux();
    }

private:
    std::atomic<bool> waiting_{false};
    std::atomic<bool> started_{false};
};

// The graph may change the state on more than one thread. A pause that comes while another thread
// stops the filter must start multiplexing after the stop, not inside it: else the stop closes
// the output of the new run, whose samples then go nowhere.
TEST_F(FilterPathTest, APauseDuringAStopOnAnotherThreadStartsAfterIt) {
    filter->JoinFilterGraph(nullptr, nullptr);
    auto hooked = MakeComObject<StopWaitsForAStart>(nullptr);
    ASSERT_EQ(hooked->Init(), S_OK);
    object = ObjectRef<dshow::ComObject>(hooked.get());
    filter = hooked.get();
    ASSERT_EQ(filter->JoinFilterGraph(&graph, L"mux"), S_OK);
    UseRecordingStreams();
    UseOwnFile();
    auto source = MakeComObject<TestSource>(nullptr);
    Connect(source.get(), nullptr);
    RunAll(filter, source.get());
    SendBuffers(source.get(), 10);

    hooked->WaitInNextStop();
    std::thread stopper([&] { EXPECT_EQ(filter->Stop(), S_OK); });
    while (!filter->IsStopped()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(filter->Pause(), S_OK);
    stopper.join();

    ASSERT_EQ(source->Stop(), S_OK);
    received.clear();
    RunAll(filter, source.get());
    SendBuffers(source.get(), 10);
    EXPECT_EQ(received.size(), 10u);
}

// A graph counts the completions of running renderers: an end that comes while the filter is
// paused is told when it runs again, once; a stop before that forgets it.
TEST_F(FilterPathTest, AnEndWhilePausedIsToldWhenTheFilterRunsAgain) {
    UseOwnFile();
    auto source = MakeComObject<TestSource>(nullptr);
    Connect(source.get(), nullptr);
    RunAll(filter, source.get());
    SendBuffers(source.get(), 40);
    ASSERT_EQ(filter->Pause(), S_OK);
    ASSERT_EQ(source->EndOfStream(), S_OK);
    EXPECT_EQ(graph.Count(EC_COMPLETE), 0);
    ASSERT_EQ(filter->Run(0), S_OK);
    EXPECT_EQ(graph.Count(EC_COMPLETE), 1);
    ASSERT_EQ(filter->Pause(), S_OK);
    ASSERT_EQ(filter->Run(0), S_OK);
    EXPECT_EQ(graph.Count(EC_COMPLETE), 1);

    // Stopped and started again, as a graph does it: the source after the filter.
    const auto restart = [&] {
        ASSERT_EQ(filter->Stop(), S_OK);
        ASSERT_EQ(source->Stop(), S_OK);
        RunAll(filter, source.get());
    };
    restart();
    SendBuffers(source.get(), 40);
    ASSERT_EQ(filter->Pause(), S_OK);
    ASSERT_EQ(source->EndOfStream(), S_OK);
    restart();
    EXPECT_EQ(graph.Count(EC_COMPLETE), 1);
}

TEST_F(FilterPathTest, WritesItsOwnFileAndSignalsCompletionOnce) {
    UseOwnFile();
    auto first = MakeComObject<TestSource>(nullptr);
    auto second = MakeComObject<TestSource>(nullptr);
    Connect(first.get(), nullptr);
    Connect(second.get(), nullptr);
    RunAll(filter, first.get());
    ASSERT_EQ(second->Run(0), S_OK);

    SendBuffers(first.get(), 40);
    SendBuffers(second.get(), 40);
    // One input that ends twice counts once.
    ASSERT_EQ(first->EndOfStream(), S_OK);
    ASSERT_EQ(first->EndOfStream(), S_OK);
    EXPECT_EQ(graph.Count(EC_COMPLETE), 0);
    ASSERT_EQ(second->EndOfStream(), S_OK);
    ASSERT_EQ(graph.Count(EC_COMPLETE), 1);
    EXPECT_EQ(graph.Events().back().param1, S_OK);

    // A finished filter takes later samples without passing them on; Stop finishes nothing.
    EXPECT_EQ(first->Send(kBufferBytes, 0, kBufferTime), S_OK);
    ASSERT_EQ(filter->Stop(), S_OK);
    EXPECT_EQ(graph.Count(EC_COMPLETE), 1);
    EXPECT_TRUE(StartsWithFileType(ReadFileBytes(file)));
}

TEST_F(FilterPathTest, AnOutputThatFailsWhileWritingIsReportedOnceAndNeverCompletes) {
    auto stream = MakeComObject<TestStream>(nullptr);
    auto sink = MakeComObject<TestSink>(nullptr, stream.get());
    auto source = MakeComObject<TestSource>(nullptr);
    Connect(source.get(), sink.get());
    RunAll(filter, source.get(), sink.get());
    stream->write_result = STG_E_MEDIUMFULL;

    // The writer caches its output, so the failure shows after some buffers.
    int failed_at = -1;
    for (int i = 0; i < 400 && failed_at < 0; ++i) {
        if (FAILED(source->Send(16 * 1024, i * kBufferTime, (i + 1) * kBufferTime))) {
            failed_at = i;
        }
    }
    ASSERT_GE(failed_at, 0);
    EXPECT_EQ(source->Send(kBufferBytes, 0, kBufferTime), STG_E_MEDIUMFULL);
    source->EndOfStream();
    filter->Stop();

    ASSERT_EQ(graph.Count(EC_ERRORABORT), 1);
    for (const GraphEvent& event : graph.Events()) {
        if (event.code == EC_ERRORABORT) {
            EXPECT_EQ(event.param1, STG_E_MEDIUMFULL);
        }
    }
    EXPECT_EQ(graph.Count(EC_COMPLETE), 0);
    EXPECT_EQ(sink->end_of_streams, 0);
}

TEST_F(FilterPathTest, TimesContinueFromTheLatestTimeDeliveredBeforeAFlush) {
    UseRecordingStreams();
    UseOwnFile();
    auto source = MakeComObject<TestSource>(nullptr);
    Connect(source.get(), nullptr);
    RunAll(filter, source.get());

    ASSERT_EQ(source->Send(100, 100'000'000, 100'400'000), S_OK);
    ASSERT_EQ(source->Send(100, kNone, kNone), S_OK);
    ASSERT_EQ(source->Send(100, 50'000'000, kNone), S_OK);
    IPin* input = filter->GetPin(0);
    ASSERT_EQ(input->BeginFlush(), S_OK);
    ASSERT_EQ(input->EndFlush(), S_OK);
    ASSERT_EQ(source->Send(100, 0, 400'000), S_OK);
    ASSERT_EQ(source->Send(100, 1'000'000, kNone), S_OK);

    struct Expected {
        REFERENCE_TIME start, stop;
    };
    // The first sample after the flush begins where the latest before it ended: on top of it,
    // it would share its decode time.
    const Expected expected[] = {{100'000'000, 100'400'000},
                                 {kNone, kNone},
                                 {50'000'000, kNone},
                                 {100'400'000, 100'800'000},
                                 {101'400'000, kNone}};
    ASSERT_EQ(received.size(), std::size(expected));
    for (size_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(received[i].start, expected[i].start) << i;
        EXPECT_EQ(received[i].stop, expected[i].stop) << i;
    }
}

TEST_F(FilterPathTest, AFlushMovesTheTimesOfTheFlushedInputAndNoOther) {
    UseRecordingStreams();
    UseOwnFile();
    auto video = MakeComObject<TestSource>(nullptr);
    auto audio = MakeComObject<TestSource>(nullptr);
    Connect(video.get(), nullptr);
    Connect(audio.get(), nullptr);
    RunAll(filter, video.get());
    ASSERT_EQ(audio->Run(0), S_OK);

    ASSERT_EQ(video->Send(100, 100'000'000, 100'400'000), S_OK);
    ASSERT_EQ(audio->Send(100, 60'000'000, 60'200'000), S_OK);
    // The audio's upstream seeks back: its times begin again at zero.
    IPin* audio_input = filter->GetPin(1);
    ASSERT_EQ(audio_input->BeginFlush(), S_OK);
    ASSERT_EQ(audio_input->EndFlush(), S_OK);
    ASSERT_EQ(video->Send(100, 100'400'000, 100'800'000), S_OK);
    ASSERT_EQ(audio->Send(100, 0, 200'000), S_OK);
    // Then the video's; the audio keeps its offset.
    IPin* video_input = filter->GetPin(0);
    ASSERT_EQ(video_input->BeginFlush(), S_OK);
    ASSERT_EQ(video_input->EndFlush(), S_OK);
    ASSERT_EQ(video->Send(100, 0, 400'000), S_OK);
    ASSERT_EQ(audio->Send(100, 200'000, 400'000), S_OK);

    struct Expected {
        const TestSource* source;
        REFERENCE_TIME start, stop;
    };
    // A flushed input goes on from the latest time that any input reached before its flush.
    const Expected expected[] = {
        {video.get(), 100'000'000, 100'400'000}, {audio.get(), 60'000'000, 60'200'000},
        {video.get(), 100'400'000, 100'800'000}, {audio.get(), 100'400'000, 100'600'000},
        {video.get(), 100'800'000, 101'200'000}, {audio.get(), 100'600'000, 100'800'000}};
    ASSERT_EQ(received.size(), std::size(expected));
    for (size_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(received[i].stream == received[0].stream, expected[i].source == video.get()) << i;
        EXPECT_EQ(received[i].start, expected[i].start) << i;
        EXPECT_EQ(received[i].stop, expected[i].stop) << i;
    }
}

// An end of stream that an upstream filter sends while its output is flushed (a seek near the
// end) ends nothing: what follows the flush is still taken, and the later end finishes the file.
TEST_F(FilterPathTest, AnEndWhileFlushingEndsNothing) {
    UseRecordingStreams();
    UseOwnFile();
    auto source = MakeComObject<TestSource>(nullptr);
    Connect(source.get(), nullptr);
    RunAll(filter, source.get());
    SendBuffers(source.get(), 10);
    IPin* input = filter->GetPin(0);
    ASSERT_EQ(input->BeginFlush(), S_OK);
    EXPECT_EQ(input->EndOfStream(), S_FALSE);
    ASSERT_EQ(input->EndFlush(), S_OK);
    EXPECT_EQ(graph.Count(EC_COMPLETE), 0);
    SendBuffers(source.get(), 10);
    EXPECT_EQ(received.size(), 20u);
    ASSERT_EQ(source->EndOfStream(), S_OK);
    EXPECT_EQ(graph.Count(EC_COMPLETE), 1);
}

TEST_F(FilterPathTest, AMediaTimePassesOnlyWhenItSpansOneHundredUnits) {
    UseRecordingStreams();
    UseOwnFile();
    auto source = MakeComObject<TestSource>(nullptr);
    Connect(source.get(), nullptr);
    RunAll(filter, source.get());

    struct Case {
        REFERENCE_TIME media_start, media_stop, passed;
    };
    const Case cases[] = {{5'000, 5'100, 5'000}, {5'000, 5'200, kNone}, {kNone, kNone, kNone}};
    for (const Case& c : cases) {
        ASSERT_EQ(source->Send(100, 0, 10, c.media_start, c.media_stop), S_OK);
    }
    ASSERT_EQ(received.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(received[i].media_start, cases[i].passed) << i;
    }
}

TEST_F(FilterPathTest, AStoppedFilterTurnsSamplesAwayQuietly) {
    UseRecordingStreams();
    auto source = MakeComObject<TestSource>(nullptr);
    Connect(source.get(), nullptr);
    ASSERT_EQ(source->Run(0), S_OK);
    EXPECT_EQ(source->Send(100, 0, 10), S_FALSE);
    EXPECT_TRUE(received.empty());
}

// A sample that passed the pin's checks just before a stop, and reaches the multiplexer only
// after the stop has finished the file, was not taken: upstream must not hear that it was.
TEST_F(FilterPathTest, ASampleThatArrivesAfterAStopHasFinishedTheFileIsNotTaken) {
    UseOwnFile();
    auto source = MakeComObject<TestSource>(nullptr);
    Connect(source.get(), nullptr);
    RunAll(filter, source.get());
    SendBuffers(source.get(), 4);
    ASSERT_EQ(filter->Stop(), S_OK);

    Microsoft::WRL::ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(&allocator)),
              S_OK);
    ALLOCATOR_PROPERTIES wanted{1, kBufferBytes, 1, 0};
    ALLOCATOR_PROPERTIES got{};
    ASSERT_EQ(allocator->SetProperties(&wanted, &got), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    Microsoft::WRL::ComPtr<IMediaSample> sample;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(sample->SetActualDataLength(kBufferBytes), S_OK);
    auto* input = static_cast<ZOLTMUX::PinInput*>(filter->GetPin(0));
    EXPECT_EQ(filter->ReceiveSample(input, sample.Get()), S_FALSE);
    sample.Reset();
    allocator->Decommit();
}

TEST_F(FilterTest, TheInputLanguageIsCheckedOnCommit) {
    Microsoft::WRL::ComPtr<IModuleConfig> pin_config;
    ASSERT_EQ(filter->GetPin(0)->QueryInterface(IID_PPV_ARGS(&pin_config)), S_OK);
    auto* pin = static_cast<ZOLTMUX::PinInput*>(filter->GetPin(0));

    EXPECT_EQ(SetSetting(pin_config.Get(), ZOLTMUX_PinLanguage, TextValue(L"deu")), S_OK);
    EXPECT_EQ(std::wstring(pin->pin_config().code, 3), L"deu");
    EXPECT_EQ(SetSetting(pin_config.Get(), ZOLTMUX_PinLanguage, TextValue(L"de")), E_FAIL);
    VARIANT value;
    VariantInit(&value);
    ASSERT_EQ(pin_config->GetValue(&ZOLTMUX_PinLanguage, &value), S_OK);
    EXPECT_STREQ(value.bstrVal, L"deu");
    VariantClear(&value);
    // An empty text clears the setting but leaves the track's code.
    EXPECT_EQ(SetSetting(pin_config.Get(), ZOLTMUX_PinLanguage, TextValue(L"")), S_OK);
    EXPECT_EQ(std::wstring(pin->pin_config().code, 3), L"deu");

    CAUUID pages{};
    ASSERT_EQ(pin->GetPages(&pages), S_OK);
    ASSERT_EQ(pages.cElems, 1u);
    EXPECT_EQ(pages.pElems[0], CLSID_ZoltMuxPinPage);
    CoTaskMemFree(pages.pElems);
}

TEST_F(FilterTest, ASecondSeekingRequestReusesThePassThrough) {
    Microsoft::WRL::ComPtr<IMediaSeeking> first;
    Microsoft::WRL::ComPtr<IMediaSeeking> second;
    ASSERT_EQ(filter->NonDelegatingQueryInterface(IID_PPV_ARGS(&first)), S_OK);
    ASSERT_EQ(filter->GetPin(1)->QueryInterface(IID_PPV_ARGS(&second)), S_OK);
    EXPECT_EQ(first.Get(), second.Get());
}

}  // namespace
}  // namespace test
