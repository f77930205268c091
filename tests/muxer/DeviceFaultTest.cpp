// The output device goes wrong at each of its calls in turn, in every layout that writes to a
// downstream stream: a small recording first runs cleanly, counting the device's calls, then once
// for every call of every kind with that call failing. Whatever call it is, the failure must come
// back from the manager, the run must end, and the device must be let go; the sanitizers of the
// native build watch memory and leaks meanwhile.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FakeStream.h"
#include "TestDevices.h"
#include "TestStreams.h"
#include "muxer/MP4MuxerManager.h"
#include "muxer/MP4MuxerWriter.h"
#include "platform/MediaType.h"
#include "support/FileSizeLimit.h"
#include "support/Files.h"

namespace ZOLTMUX {
namespace {

using test::DeviceCall;
using test::DeviceFault;
using test::MemoryStream;

constexpr REFERENCE_TIME kFrameTime = 400'000;
constexpr REFERENCE_TIME kAudioTime = 200'000;
// Three seconds: three fragments of a second, and media data that outgrows the sink's cache, so
// that moving the index reads back more than one block.
constexpr int kFrames = 75;
constexpr uint32_t kFrameBytes = 6000;
constexpr uint32_t kAudioBytes = 1920;  // 20 ms of 16-bit mono at 48 kHz

struct Layout {
    const char* name;
    WriterSettings settings;
};

WriterSettings IndexAt(bool beginning) {
    WriterSettings settings;
    settings.index_at_beginning = beginning;
    return settings;
}

WriterSettings Fragments() {
    WriterSettings settings;
    settings.fragmented = true;
    settings.fragment_duration = 1;
    return settings;
}

const Layout kLayouts[] = {
    {"index at the end", IndexAt(false)},
    {"index at the beginning", IndexAt(true)},
    {"fragmented", Fragments()},
};

const char* Name(DeviceCall call) {
    switch (call) {
        case DeviceCall::kWrite:
            return "write";
        case DeviceCall::kSeek:
            return "seek";
        case DeviceCall::kRead:
            return "read";
    }
    return "?";
}

std::string Describe(const DeviceFault& fault) {
    return std::string(fault.short_write ? "short " : "") + Name(fault.call) + " " +
           std::to_string(fault.at) + (fault.lasting ? " and after" : "");
}

// What a run gave: the first failure that any manager call reported.
struct Outcome {
    HRESULT reported = S_OK;
    bool ended = false;
};

// A video and an audio track fed as a graph would feed them, through the calls that the filter
// makes: until a buffer is refused, then stop and let the output go.
class Recorder {
public:
    Recorder() {
        manager.SetStreamFactory(StreamClass::AVC, [](MP4MuxerStreamList* owner) {
            return std::make_unique<test::FakeStream>(owner, CodecId::AVC, MediaKind::Video);
        });
        AM_MEDIA_TYPE video_type{};
        video_type.majortype = MEDIATYPE_Video;
        video_type.subtype = platform::FourCCSubtype("H264");
        video = manager.CreateStream(&video_type);

        wave.wFormatTag = 1;
        wave.nChannels = 1;
        wave.nSamplesPerSec = 48000;
        wave.wBitsPerSample = 16;
        wave.nBlockAlign = 2;
        wave.nAvgBytesPerSec = 96000;
        AM_MEDIA_TYPE audio_type{};
        audio_type.majortype = MEDIATYPE_Audio;
        audio_type.subtype = platform::WaveTagSubtype(1);
        audio_type.formattype = FORMAT_WaveFormatEx;
        audio_type.cbFormat = sizeof(wave);
        audio_type.pbFormat = reinterpret_cast<BYTE*>(&wave);
        audio = manager.CreateStream(&audio_type);
        // A clock that stands still keeps both tracks active, whatever the speed of the run.
        if (video != nullptr && audio != nullptr) {
            video->SetClock(&clock);
            audio->SetClock(&clock);
        }
    }

    // Into the device, or into the named file when there is none.
    Outcome Run(IStream* device, const WriterSettings& settings, const std::string& name = "") {
        Outcome outcome;
        const auto report = [&outcome](HRESULT hr) {
            if (FAILED(hr) && SUCCEEDED(outcome.reported)) {
                outcome.reported = hr;
            }
            return SUCCEEDED(hr);
        };
        manager.Reset();
        const std::wstring wide(name.begin(), name.end());
        bool flowing =
            report(manager.SetOutput(device, device == nullptr ? wide.c_str() : nullptr));
        manager.Start(settings);
        const Bytes frame(kFrameBytes, 0x11);
        const Bytes sound(kAudioBytes, 0x22);
        for (int i = 0; flowing && i < kFrames; ++i) {
            const REFERENCE_TIME at = i * kFrameTime;
            flowing = report(
                manager.Receive(video, frame.data(), kFrameBytes, at, at + kFrameTime, kNoTime));
            for (int k = 0; flowing && k < 2; ++k) {
                const REFERENCE_TIME sound_at = at + k * kAudioTime;
                flowing = report(manager.Receive(audio, sound.data(), kAudioBytes, sound_at,
                                                 sound_at + kAudioTime, kNoTime));
            }
        }
        report(manager.Stop());
        report(manager.SetOutput(nullptr, nullptr));
        outcome.ended = !manager.running();
        return outcome;
    }

    test::SteppedClock clock;
    WAVEFORMATEX wave{};
    MP4MuxerManager manager;
    MP4MuxerStream* video = nullptr;
    MP4MuxerStream* audio = nullptr;
};

TEST(DeviceFaults, EveryFailingCallOfTheDeviceIsReportedInEveryLayoutOfAStream) {
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        std::array<int, std::size(test::kDeviceCalls)> clean_calls{};
        {
            const auto device = platform::StreamObject::Make<MemoryStream>();
            Recorder recorder;
            ASSERT_TRUE(recorder.video != nullptr && recorder.audio != nullptr);
            const Outcome outcome = recorder.Run(device.Get(), layout.settings);
            ASSERT_EQ(outcome.reported, S_OK);
            clean_calls = device->calls;
            ASSERT_GT(device->Calls(DeviceCall::kWrite), 3);
        }
        if (layout.settings.index_at_beginning) {
            // The media data is read back in more than one block.
            EXPECT_GT(clean_calls[static_cast<size_t>(DeviceCall::kRead)], 1);
        }

        std::vector<DeviceFault> faults;
        for (const DeviceCall call : test::kDeviceCalls) {
            for (int at = 0; at < clean_calls[static_cast<size_t>(call)]; ++at) {
                for (const bool lasting : {false, true}) {
                    faults.push_back({call, at, false, lasting});
                    if (call == DeviceCall::kWrite) {
                        faults.push_back({call, at, true, lasting});
                    }
                }
            }
        }
        for (const DeviceFault& fault : faults) {
            SCOPED_TRACE(Describe(fault));
            const auto device = platform::StreamObject::Make<MemoryStream>();
            device->fault = fault;
            Outcome outcome;
            {
                Recorder recorder;
                outcome = recorder.Run(device.Get(), layout.settings);
                EXPECT_EQ(device->OtherReferences(), 0u);
            }
            EXPECT_TRUE(outcome.ended);
            // The faulty call was made, so the failure must have come back.
            ASSERT_GT(device->Calls(fault.call), fault.at);
            EXPECT_TRUE(FAILED(outcome.reported));
            EXPECT_EQ(device->OtherReferences(), 0u);
        }
    }
}

// A split series of three files, which the sink opens by name: the writer driven as the manager
// drives it, on a clock that moves one second a pass, so that the template cuts twice.
class SplitRecorder {
public:
    // Cuts at 14:05:12 and 14:05:14.
    static WriterSettings Series() {
        WriterSettings settings;
        settings.crop_time_template = L"*:*:12,14";
        return settings;
    }

    static constexpr int kPasses = 7;
    static constexpr int kFramesPerPass = 15;
    static constexpr int kSyncInterval = 10;

    Outcome Run(const std::string& name, WriterSettings settings = Series()) {
        Outcome outcome;
        const auto report = [&outcome](HRESULT hr) {
            if (FAILED(hr) && SUCCEEDED(outcome.reported)) {
                outcome.reported = hr;
            }
            return SUCCEEDED(hr);
        };
        test::TestStream* const video = test::AddTestStream(&list, test::kVideo, &clock);
        test::TestStream* const audio = test::AddTestStream(&list, test::kAudio, &clock);
        list.SetSettings(settings);
        writer.Reset();
        bool flowing =
            report(writer.Init(nullptr, &list, std::wstring(name.begin(), name.end()).c_str()));
        writer.SetSettings(settings);
        for (int pass = 0; flowing && pass < kPasses; ++pass) {
            clock.time.tm_sec = 10 + pass;
            const int first = pass * kFramesPerPass;
            video->Queue(kFramesPerPass, first * kFrameTime, kFrameTime, 2000);
            for (int k = 0; k < kFramesPerPass; ++k) {
                video->pending[video->pending.size() - kFramesPerPass + k].sync =
                    (first + k) % kSyncInterval == 0;
            }
            audio->Queue(2 * kFramesPerPass, first * kFrameTime, kAudioTime, kAudioBytes);
            flowing = report(writer.WriteStep(false));
        }
        if (flowing) {
            video->EndOfStream();
            audio->EndOfStream();
            flowing = report(writer.WriteStep(true)) && report(writer.Finish());
        }
        report(writer.Init(nullptr, nullptr, nullptr));
        outcome.ended = !writer.sink().HasDevice();
        return outcome;
    }

    test::FixedClock clock{2024, 3, 17, 14, 5, 10};
    MP4MuxerStreamList list;
    MP4MuxerWriter writer{clock};
};

const char* const kSeries[] = {"rec.mp4", "rec_1.mp4", "rec_2.mp4"};

TEST(DeviceFaults, AFileOfASplitSeriesThatCannotBeOpenedIsReported) {
    const test::TempDir dir;
    {
        SplitRecorder clean;
        ASSERT_EQ(clean.Run(dir / "rec.mp4").reported, S_OK);
    }
    for (const char* name : kSeries) {
        ASSERT_TRUE(std::filesystem::exists(dir / name)) << name;
    }
    for (const char* taken : kSeries) {
        SCOPED_TRACE(taken);
        const test::TempDir series;
        // A folder of the same name is in the way.
        std::filesystem::create_directory(series / taken);
        SplitRecorder recorder;
        const Outcome outcome = recorder.Run(series / "rec.mp4");
        EXPECT_TRUE(FAILED(outcome.reported));
        EXPECT_TRUE(outcome.ended);
    }
}

// The one recording of a layout into the named file: a split series, or a file of a stream layout.
Outcome RecordToFile(const Layout& layout, const std::string& path) {
    if (layout.settings.IsCropping()) {
        SplitRecorder recorder;
        return recorder.Run(path, layout.settings);
    }
    Recorder recorder;
    return recorder.Run(nullptr, layout.settings, path);
}

// The writes of a file that the sink opens itself fail only where the process's file size is
// limited: at each limit, the first file that grows beyond it fails there, and a file that the
// index moves in reads back what a failed write left.
TEST(DeviceFaults, AFailingWriteToAFileIsReportedInEveryLayout) {
    if (!test::FileSizeLimit::Supported()) {
        GTEST_SKIP() << "no file size limit here";
    }
    std::vector<Layout> layouts(std::begin(kLayouts), std::end(kLayouts));
    layouts.push_back({"split series", SplitRecorder::Series()});
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const test::TempDir dir;
        ASSERT_EQ(RecordToFile(layout, dir / "rec.mp4").reported, S_OK);
        int64_t smallest = INT64_MAX;
        for (const auto& file : std::filesystem::directory_iterator(dir.Path())) {
            smallest = std::min(smallest, static_cast<int64_t>(file.file_size()));
        }
        std::vector<int64_t> limits = {0, 1, 24, 4095, 4096, 65536, smallest - 1};
        constexpr int kSteps = 16;
        for (int step = 1; step < kSteps; ++step) {
            limits.push_back(smallest * step / kSteps);
        }
        for (const int64_t limit : limits) {
            SCOPED_TRACE(limit);
            const test::TempDir limited_dir;
            Outcome outcome;
            {
                // Nothing else may write while the limit holds, the test's own report included.
                const test::FileSizeLimit limited(limit);
                outcome = RecordToFile(layout, limited_dir / "rec.mp4");
            }
            EXPECT_TRUE(FAILED(outcome.reported));
            EXPECT_TRUE(outcome.ended);
        }
    }
}

}  // namespace
}  // namespace ZOLTMUX
