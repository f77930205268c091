// A split series through the filter on the system's clock: a template that cuts every other
// second gives a series of files while the input flows for a few seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "FilterFixture.h"
#include "muxer/MP4MuxerStream.h"
#include "muxer/MP4MuxerStreamFactory.h"
#include "support/Files.h"
#include "zoltmux.h"

namespace test {
namespace {

using dshow::MakeComObject;

constexpr long kBufferBytes = 4800;
constexpr REFERENCE_TIME kBufferTime = 400'000;
// The input flows in real time for five seconds.
constexpr int kBuffers = 125;
constexpr auto kBufferPause = std::chrono::milliseconds(40);

// Takes each buffer as one picture that a player may start at, so that a due cut is made at the
// next write pass.
class PictureStream final : public ZOLTMUX::MP4MuxerStream {
public:
    explicit PictureStream(MP4MuxerStreamList* owner)
        : MP4MuxerStream("Pictures", owner, ZOLTMUX::CodecId::MPEG4, ZOLTMUX::MediaKind::Video) {}

    HRESULT Receive(const uint8_t*, uint32_t length, REFERENCE_TIME start, REFERENCE_TIME stop,
                    REFERENCE_TIME) override {
        ZOLTMUX::PendingSampleRecord sample;
        sample.ranges.push_back({0, length, 0});
        sample.start = start;
        sample.end = stop;
        sample.sync = true;
        return QueueSample(sample);
    }
    HRESULT WriteSampleData(ZOLTCOMMON::MP4BoxIO* io,
                            ZOLTMUX::PendingSampleRecord* sample) override {
        sample->size = sample->ranges.front().size;
        return io->Write(Bytes(sample->size, 0));
    }
};

// Whether a file's top-level boxes (ISO/IEC 14496-12: 32-bit size, then type) open with 'ftyp'
// and include 'moov'.
bool IsFinishedFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    bool file_type = false;
    for (size_t at = 0; at + 8 <= bytes.size();) {
        const uint32_t size = uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 |
                              uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
        const std::string type(bytes.begin() + static_cast<ptrdiff_t>(at + 4),
                               bytes.begin() + static_cast<ptrdiff_t>(at + 8));
        if (at == 0) {
            file_type = type == "ftyp";
        } else if (type == "moov") {
            return file_type;
        }
        if (size < 8) {
            return false;
        }
        at += size;
    }
    return false;
}

TEST_F(FilterTest, ATemplateOfEveryOtherSecondCutsTheRecordingIntoASeries) {
    const TempDir dir;
    const std::string name = dir / "rec.mp4";
    std::wstring every_other_second = L"*:*:0";
    for (int second = 2; second < 60; second += 2) {
        every_other_second += L"," + std::to_wstring(second);
    }
    ASSERT_EQ(SetSetting(config(), ZOLTMUX_FileName,
                         TextValue(std::wstring(name.begin(), name.end()).c_str())),
              S_OK);
    ASSERT_EQ(SetSetting(config(), ZOLTMUX_CropTimeTemplate, TextValue(every_other_second.c_str())),
              S_OK);
    filter->manager().SetStreamFactory(ZOLTMUX::StreamClass::PCM, [](auto* owner) {
        return std::make_unique<PictureStream>(owner);
    });
    auto source = MakeComObject<TestSource>(nullptr);
    Connect(source.get(), nullptr);
    ASSERT_EQ(filter->Run(0), S_OK);
    ASSERT_EQ(source->Run(0), S_OK);
    for (int i = 0; i < kBuffers; ++i) {
        ASSERT_EQ(source->Send(kBufferBytes, i * kBufferTime, (i + 1) * kBufferTime), S_OK);
        std::this_thread::sleep_for(kBufferPause);
    }
    ASSERT_EQ(source->EndOfStream(), S_OK);
    ASSERT_EQ(graph.Count(EC_COMPLETE), 1);
    ASSERT_EQ(filter->Stop(), S_OK);

    // The name repeats, so the later files of the series carry a counter.
    std::vector<std::string> series = {name};
    for (int counter = 1;
         std::filesystem::exists(dir / ("rec_" + std::to_string(counter) + ".mp4")); ++counter) {
        series.push_back(dir / ("rec_" + std::to_string(counter) + ".mp4"));
    }
    EXPECT_GE(series.size(), 2u);
    uintmax_t media_bytes = 0;
    for (const std::string& file : series) {
        EXPECT_TRUE(IsFinishedFile(file)) << file;
        media_bytes += std::filesystem::file_size(file);
    }
    // Every buffer is in one file of the series.
    EXPECT_GE(media_bytes, uintmax_t{kBuffers} * kBufferBytes);
}

}  // namespace
}  // namespace test
