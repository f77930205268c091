/*
 * Drives whole recordings, feeding each until its first failure and then still closing it, so that
 * an Outcome tells both what failed and whether the output was released. Recorder sends single
 * buffers through the manager, while SplitRecorder queues batches for the writer and steps the
 * clock itself. RecordToFile picks between them by whether the layout crops.
 */
#include "FaultRecorders.h"

#include <algorithm>
#include <iterator>

#include "TestStreams.h"
#include "platform/MediaType.h"

namespace test {
namespace {

using ZOLTMUX::WriterSettings;

constexpr REFERENCE_TIME kFrameTime = 400'000;
constexpr REFERENCE_TIME kAudioTime = kFrameTime / 2;
// 75 frames of 40 ms last 3 s; with 150 audio buffers they carry 450,000 + 288,000 = 738,000
// bytes.
constexpr int kFrames = 75;
constexpr uint32_t kFrameBytes = 6000;
constexpr uint32_t kAudioBytes = 1920;  // 20 ms of 16-bit mono at 48 kHz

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

// Widens char by char without decoding, so it suits ASCII names only.
std::wstring Wide(const std::string& text) {
    return {text.begin(), text.end()};
}

}  // namespace

const std::vector<FaultLayout>& StreamLayouts() {
    static const std::vector<FaultLayout> layouts = {
        {"index at the end", IndexAt(false)},
        {"index at the beginning", IndexAt(true)},
        {"fragmented", Fragments()},
        // A downstream stream is one destination: the series stays one file, by the split pass.
        {"split series on a stream", SplitRecorder::Series()},
    };
    return layouts;
}

const std::vector<FaultLayout>& FileLayouts() {
    static const std::vector<FaultLayout> layouts = [] {
        // The split series of a stream gives way to the one cut into files.
        std::vector<FaultLayout> all;
        std::ranges::copy_if(
            StreamLayouts(), std::back_inserter(all),
            [](const FaultLayout& layout) { return !layout.settings.IsCropping(); });
        all.push_back({"split series", SplitRecorder::Series()});
        WriterSettings index_first = SplitRecorder::Series();
        index_first.index_at_beginning = true;
        all.push_back({"split series, index at the beginning", index_first});
        return all;
    }();
    return layouts;
}

bool Outcome::Report(HRESULT hr) {
    if (FAILED(hr) && SUCCEEDED(reported)) {
        reported = hr;
    }
    // Tells of this call alone: a later success returns true while the earlier failure stays in
    // reported.
    return SUCCEEDED(hr);
}

Recorder::Recorder() {
    // The factory must be set before CreateStream makes the video stream; with a FakeStream there,
    // the filler bytes that Run sends need not be real H.264.
    manager_.SetStreamFactory(ZOLTMUX::StreamClass::AVC, [](MP4MuxerStreamList* owner) {
        return std::make_unique<FakeStream>(owner, ZOLTMUX::CodecId::AVC,
                                            ZOLTMUX::MediaKind::Video);
    });
    AM_MEDIA_TYPE video_type{};
    video_type.majortype = MEDIATYPE_Video;
    video_type.subtype = platform::FourCCSubtype("H264");
    video_ = manager_.CreateStream(&video_type);

    wave_.wFormatTag = 1;
    wave_.nChannels = 1;
    wave_.nSamplesPerSec = 48000;
    wave_.wBitsPerSample = 16;
    // One channel of 2 bytes makes a block of 2, and 48,000 blocks a second make 96,000 bytes.
    wave_.nBlockAlign = 2;
    wave_.nAvgBytesPerSec = 96000;
    AM_MEDIA_TYPE audio_type{};
    audio_type.majortype = MEDIATYPE_Audio;
    audio_type.subtype = platform::WaveTagSubtype(1);
    audio_type.formattype = FORMAT_WaveFormatEx;
    audio_type.cbFormat = sizeof(wave_);
    audio_type.pbFormat = reinterpret_cast<BYTE*>(&wave_);
    audio_ = manager_.CreateStream(&audio_type);
    // A clock that stands still keeps both tracks active, whatever the speed of the run.
    if (ready()) {
        video_->SetClock(&clock_);
        audio_->SetClock(&clock_);
    }
}

Outcome Recorder::Run(IStream* device, const WriterSettings& settings, const std::string& name) {
    Outcome outcome;
    manager_.Reset();
    const std::wstring file = Wide(name);
    bool flowing =
        outcome.Report(manager_.SetOutput(device, device == nullptr ? file.c_str() : nullptr));
    manager_.Start(settings);
    const Bytes frame(kFrameBytes, 0x11);
    const Bytes sound(kAudioBytes, 0x22);
    // If the output was refused, flowing is already false and no buffer is sent, yet the closing
    // calls below still run.
    for (int i = 0; flowing && i < kFrames; ++i) {
        const REFERENCE_TIME at = i * kFrameTime;
        flowing = outcome.Report(
            manager_.Receive(video_, frame.data(), kFrameBytes, at, at + kFrameTime, kNoTime));
        // Two sounds of 20 ms cover each picture: for i = 1 they start at 400,000 and 600,000. A
        // failed picture or sound ends both loops.
        for (REFERENCE_TIME sound_at = at; flowing && sound_at < at + kFrameTime;
             sound_at += kAudioTime) {
            flowing = outcome.Report(manager_.Receive(audio_, sound.data(), kAudioBytes, sound_at,
                                                      sound_at + kAudioTime, kNoTime));
        }
    }
    outcome.Report(manager_.Stop());
    outcome.Report(manager_.SetOutput(nullptr, nullptr));
    // Read after the output is let go, since a device still held at this point means that the run
    // did not end.
    outcome.ended = !manager_.running() && !manager_.writer().sink().HasDevice();
    return outcome;
}

WriterSettings SplitRecorder::Series() {
    WriterSettings settings;
    // Any hour and minute, at seconds 12 and 14; Run moves the clock from second 10 to 16, so both
    // are passed once and three files result.
    settings.crop_time_template = L"*:*:12,14";
    return settings;
}

const std::vector<std::string>& SplitRecorder::Names() {
    static const std::vector<std::string> names = {"rec.mp4", "rec_1.mp4", "rec_2.mp4"};
    return names;
}

Outcome SplitRecorder::Run(const std::string& name, const WriterSettings& settings) {
    constexpr int kPasses = 7;
    constexpr int kFramesPerPass = 15;
    constexpr int kSyncInterval = 10;
    constexpr uint32_t kPictureBytes = 2000;

    Outcome outcome;
    // Each call adds two streams to list_ and does not remove them, so use a new recorder for
    // every run.
    TestStream* const video = AddTestStream(&list_, kVideo, &clock_);
    TestStream* const audio = AddTestStream(&list_, kAudio, &clock_);
    list_.SetSettings(settings);
    writer_.Reset();
    const std::wstring file = Wide(name);
    bool flowing = outcome.Report(writer_.Init(nullptr, &list_, file.c_str()));
    writer_.SetSettings(settings);
    for (int pass = 0; flowing && pass < kPasses; ++pass) {
        // The clock moves before the pass writes, so passes 2 and 4 are the ones that run at the
        // cut seconds 12 and 14.
        clock_.time.tm_sec = 10 + pass;
        const int first = pass * kFramesPerPass;
        video->Queue(kFramesPerPass, first * kFrameTime, kFrameTime, kPictureBytes);
        for (int k = 0; k < kFramesPerPass; ++k) {
            // Counts back from the end of the queue, because samples of earlier passes may still
            // be pending. Sync pictures follow the frame number of the whole run: pass 1 starts at
            // frame 15, so its only one is k = 5, frame 20.
            video->pending[video->pending.size() - kFramesPerPass + k].sync =
                (first + k) % kSyncInterval == 0;
        }
        // Twice as many samples of half the length keep the audio level with the video after each
        // pass.
        audio->Queue(2 * kFramesPerPass, first * kFrameTime, kAudioTime, kAudioBytes);
        flowing = outcome.Report(writer_.WriteStep(false));
    }
    if (flowing) {
        video->EndOfStream();
        audio->EndOfStream();
        // Both streams have ended before the last step, and Finish is called only if that step
        // succeeded.
        flowing = outcome.Report(writer_.WriteStep(true)) && outcome.Report(writer_.Finish());
    }
    // Runs after a failure too, so that the output is released before ended is read.
    outcome.Report(writer_.Init(nullptr, nullptr, nullptr));
    outcome.ended = !writer_.sink().HasDevice();
    return outcome;
}

Outcome RecordToFile(const FaultLayout& layout, const std::string& path) {
    // A cropping layout needs the stepped clock of SplitRecorder to reach its cuts at known
    // passes.
    if (layout.settings.IsCropping()) {
        SplitRecorder recorder;
        return recorder.Run(path, layout.settings);
    }
    Recorder recorder;
    return recorder.Run(nullptr, layout.settings, path);
}

}  // namespace test
