// Recordings of more than 4 GiB in every layout, followed by FFmpeg to their last sample. The
// tracks place their samples without writing the payload, and the device keeps only the pages that
// hold a byte other than zero, so that a file of several GiB costs a few megabytes of memory and
// none of disk: what the device holds goes into a sparse file, whose holes read as zeros.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "TestDevices.h"
#include "TestStreams.h"
#include "muxer/MP4MuxerWriter.h"
#include "support/Files.h"
#include "support/Listing.h"
#include "support/Shell.h"

namespace {

using ZOLTMUX::MP4MuxerWriter;
using ZOLTMUX::WriterSettings;

constexpr int64_t k4GiB = int64_t{1} << 32;
constexpr int64_t kLargestBox32 = 0xFFFFFFFF;
constexpr REFERENCE_TIME kVideoFrame = 400'000;  // 25 frames a second
constexpr REFERENCE_TIME kAudioFrame = 200'000;  // 20 ms
constexpr uint32_t kAudioSampleBytes = 1920;     // 20 ms of 16-bit mono at 48 kHz
constexpr int kFramesPerSecond = 25;
constexpr int kAudioPerSecond = 50;
// A sync picture opens each second; it takes twice the bytes of the others.
constexpr int kGroupOfPictures = 25;
constexpr int kSeconds = 120;
constexpr int64_t kOver4GiB = int64_t{4'500'000'000};

// Keeps only the pages that hold a byte other than zero; every other byte reads as zero, as the
// holes of a sparse file do.
class PageStream final : public platform::StreamObject {
public:
    static constexpr int64_t kPageBytes = 4096;

    HRESULT STDMETHODCALLTYPE Read(void* data, ULONG count, ULONG* read) override {
        const auto available = static_cast<ULONG>(std::clamp<int64_t>(size_ - position_, 0, count));
        auto* bytes = static_cast<uint8_t*>(data);
        std::memset(bytes, 0, available);
        ForEachPiece(available, [&](int64_t page, size_t offset, size_t done, size_t n) {
            if (const auto found = pages_.find(page); found != pages_.end()) {
                std::memcpy(bytes + done, found->second.data() + offset, n);
            }
        });
        position_ += available;
        if (read != nullptr) {
            *read = available;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG count, ULONG* written) override {
        static const Bytes kZeros(kPageBytes);
        const auto* bytes = static_cast<const uint8_t*>(data);
        ForEachPiece(count, [&](int64_t page, size_t offset, size_t done, size_t n) {
            auto found = pages_.find(page);
            // Zeros over a missing page change nothing that can be read.
            if (found == pages_.end() && std::memcmp(bytes + done, kZeros.data(), n) != 0) {
                found = pages_.emplace(page, Bytes(kPageBytes)).first;
            }
            if (found != pages_.end()) {
                std::memcpy(found->second.data() + offset, bytes + done, n);
            }
        });
        writes_astray += astray_ ? 1 : 0;
        position_ += count;
        size_ = std::max(size_, position_);
        if (written != nullptr) {
            *written = count;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                   ULARGE_INTEGER* new_position) override {
        if (origin != STREAM_SEEK_SET || move.QuadPart < 0) {
            return E_INVALIDARG;
        }
        position_ = keeps_32_bit_seeks ? move.QuadPart & 0xFFFFFFFF : move.QuadPart;
        astray_ = position_ != move.QuadPart;
        if (new_position != nullptr) {
            new_position->QuadPart = static_cast<uint64_t>(position_);
        }
        return S_OK;
    }

    uint8_t At(int64_t at) const {
        const auto found = pages_.find(at / kPageBytes);
        return found == pages_.end() ? 0 : found->second[static_cast<size_t>(at % kPageBytes)];
    }
    Bytes Range(int64_t at, int64_t count) const {
        Bytes bytes(static_cast<size_t>(count));
        for (int64_t i = 0; i < count; ++i) {
            bytes[static_cast<size_t>(i)] = At(at + i);
        }
        return bytes;
    }
    // A sparse file of the same size with the same bytes.
    void Save(const std::string& path) const {
        std::ofstream file(path, std::ios::binary);
        const std::map<int64_t, const Bytes*> ordered = [this] {
            std::map<int64_t, const Bytes*> pages;
            for (const auto& [page, bytes] : pages_) {
                pages.emplace(page, &bytes);
            }
            return pages;
        }();
        for (const auto& [page, bytes] : ordered) {
            const int64_t at = page * kPageBytes;
            file.seekp(at);
            file.write(reinterpret_cast<const char*>(bytes->data()),
                       std::min(kPageBytes, size_ - at));
        }
        // The last byte gives the file its size when no page holds it.
        file.seekp(size_ - 1);
        file.put(static_cast<char>(At(size_ - 1)));
        ASSERT_TRUE(file.good()) << path;
    }
    int64_t size() const { return size_; }

    // Keeps only the low 32 bits of a seek's target, and reports where it went, as some file
    // streams do.
    bool keeps_32_bit_seeks = false;
    // Writes that landed where a seek went astray.
    int writes_astray = 0;

private:
    // Cuts `count` bytes from the position into pieces that each lie in one page.
    template <class Visit>
    void ForEachPiece(size_t count, Visit visit) const {
        for (size_t done = 0; done < count;) {
            const int64_t at = position_ + static_cast<int64_t>(done);
            const auto offset = static_cast<size_t>(at % kPageBytes);
            const size_t n = std::min(static_cast<size_t>(kPageBytes) - offset, count - done);
            visit(at / kPageBytes, offset, done, n);
            done += n;
        }
    }

    std::unordered_map<int64_t, Bytes> pages_;
    int64_t position_ = 0;
    int64_t size_ = 0;
    bool astray_ = false;
};

struct TopBox {
    std::string type;
    int64_t offset = 0;
    int64_t size = 0;
    int64_t header_bytes = 0;
};

// The top-level boxes, read by their sizes from the start of the device to its end.
std::vector<TopBox> TopLevelBoxes(const PageStream& device) {
    std::vector<TopBox> boxes;
    for (int64_t at = 0; at < device.size();) {
        const Bytes header = device.Range(at, 16);
        TopBox box{std::string(header.begin() + 4, header.begin() + 8), at,
                   static_cast<int64_t>(FromBigEndian(ByteView(header).first(4))), 8};
        if (box.size == 1) {
            box.size = static_cast<int64_t>(FromBigEndian(ByteView(header).subspan(8, 8)));
            box.header_bytes = 16;
        }
        if (box.size < box.header_bytes) {
            ADD_FAILURE() << "a box of " << box.size << " bytes at " << at;
            break;
        }
        boxes.push_back(box);
        at += box.size;
    }
    return boxes;
}

struct Packet {
    int64_t pts = 0;
    int64_t pos = 0;
    int64_t size = 0;

    bool operator==(const Packet&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Packet& packet) {
    return out << "pts " << packet.pts << " at " << packet.pos << ", " << packet.size << " bytes";
}

// Every packet that FFmpeg reads, by stream, without decoding.
std::vector<std::vector<Packet>> ProbePackets(const std::string& path, size_t streams) {
    std::vector<std::vector<Packet>> packets(streams);
    // ffprobe prints the fields in its own order: stream_index, pts, size, pos.
    for (const std::string& line : test::Lines(
             test::Ffprobe("-show_entries packet=stream_index,pts,pos,size -of csv=p=0 " + path))) {
        const std::vector<std::string> fields = test::Fields(line);
        packets.at(std::stoul(fields.at(0)))
            .push_back(
                {std::stoll(fields.at(1)), std::stoll(fields.at(3)), std::stoll(fields.at(2))});
    }
    return packets;
}

// One track of the recording: where and what each of its samples should be.
struct Track {
    test::TestStream* stream = nullptr;
    REFERENCE_TIME duration = 0;
    uint32_t timescale = 0;
    std::vector<uint32_t> sizes;
    std::vector<bool> sync;
};

struct Layout {
    const char* name;
    bool index_at_beginning;
    bool fragmented;
    uint32_t fragment_seconds;
    // The payload of every sample together.
    int64_t sample_bytes;
    // The chunk offsets reach 4 GiB only once the index goes in front of the media data.
    bool beyond_4GiB_by_the_move;
};

struct LargeRecording : ::testing::Test {
    // A new run on a new device.
    void Start(const WriterSettings& settings) {
        list.DeleteAll();
        device = platform::StreamObject::Make<PageStream>();
        writer.Reset();
        ASSERT_EQ(writer.Init(device.Get(), &list, nullptr), S_OK);
        list.SetSettings(settings);
        writer.SetSettings(settings);
    }
    // Two minutes of video at 25 frames a second and PCM audio in 20 ms samples, whose samples
    // together take `sample_bytes`; the video gets what the audio leaves. The first failure of the
    // passes or of ending the run is returned.
    HRESULT Record(int64_t sample_bytes) {
        video = {test::AddTestStream(&list, test::kVideo, &clock), kVideoFrame, 90000, {}, {}};
        audio = {test::AddTestStream(&list, test::kAudio, &clock), kAudioFrame, 48000, {}, {}};
        constexpr int kFrames = kSeconds * kFramesPerSecond;
        constexpr int kSyncFrames = kFrames / kGroupOfPictures;
        const int64_t video_bytes =
            sample_bytes - int64_t{kAudioSampleBytes} * kSeconds * kAudioPerSecond;
        const int64_t unit = video_bytes / (kFrames + kSyncFrames);
        for (int i = 0; i < kFrames; ++i) {
            const bool sync = i % kGroupOfPictures == 0;
            video.sizes.push_back(static_cast<uint32_t>(sync ? 2 * unit : unit));
            video.sync.push_back(sync);
        }
        video.sizes.back() += static_cast<uint32_t>(video_bytes - unit * (kFrames + kSyncFrames));
        audio.sizes.assign(kSeconds * kAudioPerSecond, kAudioSampleBytes);
        audio.sync.assign(audio.sizes.size(), true);

        // A second of each track at a time, as the inputs deliver them, with a pass after each.
        for (Track* track : {&video, &audio}) {
            track->stream->skip_sample_bytes = true;
        }
        for (int second = 0; second < kSeconds; ++second) {
            for (Track* track : {&video, &audio}) {
                const size_t per_second = track->sizes.size() / kSeconds;
                for (size_t i = second * per_second; i < (second + 1) * per_second; ++i) {
                    track->stream->Queue(1, static_cast<REFERENCE_TIME>(i) * track->duration,
                                         track->duration, track->sizes[i]);
                    track->stream->pending.back().sync = track->sync[i];
                }
            }
            if (const HRESULT hr = writer.WriteStep(false); FAILED(hr)) {
                return hr;
            }
        }
        return test::EndRun(&list, &writer);
    }

    test::FixedClock clock{2024, 3, 17, 14, 5, 9};
    MP4MuxerStreamList list;
    MP4MuxerWriter writer{clock};
    platform::ComPtr<PageStream> device = platform::StreamObject::Make<PageStream>();
    Track video;
    Track audio;
};

TEST_F(LargeRecording, FFmpegFollowsEveryLayoutsOffsetsBeyond4GiBToTheLastSample) {
    // The media data ends 1000 bytes short of 4 GiB, and its last chunk 1920 bytes before that,
    // where an index of more than 2920 bytes in front of it moves it beyond.
    constexpr int64_t kUpTo4GiB = k4GiB - 1000 - 24 - 16;  // after ftyp and the mdat header
    const Layout layouts[] = {
        {"index at the end", false, false, 0, kOver4GiB, false},
        {"index at the beginning", true, false, 0, kOver4GiB, false},
        {"index at the beginning, beyond 4 GiB by the move", true, false, 0, kUpTo4GiB, true},
        // A minute of this recording takes more than 2 GiB, beyond the reach of a track run.
        {"fragmented", false, true, 60, kOver4GiB, false},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        WriterSettings settings;
        settings.index_at_beginning = layout.index_at_beginning;
        settings.fragmented = layout.fragmented;
        settings.fragment_duration = layout.fragment_seconds;
        Start(settings);
        ASSERT_EQ(Record(layout.sample_bytes), S_OK);

        // The boxes follow each other to the end of the file, the media data in the 64-bit form
        // where it passes 4 GiB.
        const std::vector<TopBox> boxes = TopLevelBoxes(*device.Get());
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().offset + boxes.back().size, device->size());
        std::vector<std::string> types;
        for (const TopBox& box : boxes) {
            if (types.empty() || box.type != "mdat" || types.back() != "mdat") {
                types.push_back(box.type);
            }
        }
        int64_t shift = 0;
        if (layout.fragmented) {
            ASSERT_GE(types.size(), 5u);
            EXPECT_EQ(types.front(), "ftyp");
            EXPECT_EQ(types[1], "moov");
            EXPECT_EQ(types.back(), "mfra");
            // Fragments of media data and movie fragment box, and the closing movie fragment
            // box without samples.
            for (size_t i = 2; i + 2 < types.size(); ++i) {
                EXPECT_EQ(types[i], i % 2 == 0 ? "mdat" : "moof") << i;
            }
            EXPECT_EQ(types[types.size() - 2], "moof");
            // Assembled in memory, a fragment's media data stays far below 4 GiB.
            EXPECT_TRUE(std::ranges::none_of(boxes, [](const TopBox& box) {
                return box.type == "mdat" && box.header_bytes != 8;
            }));
        } else {
            const std::vector<std::string> order =
                layout.index_at_beginning ? std::vector<std::string>{"ftyp", "moov", "mdat"}
                                          : std::vector<std::string>{"ftyp", "mdat", "moov"};
            ASSERT_EQ(types, order);
            const TopBox& mdat = boxes[layout.index_at_beginning ? 2 : 1];
            // The room for a 64-bit size is always there, and used once the size needs it.
            EXPECT_EQ(mdat.size, 16 + layout.sample_bytes);
            EXPECT_EQ(mdat.header_bytes, mdat.size > kLargestBox32 ? 16 : 8);
            if (layout.index_at_beginning) {
                shift = boxes[1].size;
            }
        }

        // Where the writer placed each sample, moved by the index in front of it.
        const int64_t last_placed =
            std::max(video.stream->placed.back(), audio.stream->placed.back());
        if (layout.beyond_4GiB_by_the_move) {
            EXPECT_LT(last_placed, k4GiB);
            EXPECT_GE(last_placed + shift, k4GiB);
        } else {
            EXPECT_GE(last_placed, k4GiB);
        }

        const test::TempDir dir;
        const std::string path = dir / "large.mp4";
        device->Save(path);
        const std::vector<std::vector<Packet>> probed = ProbePackets(path, 2);
        for (size_t index = 0; index < 2; ++index) {
            const Track& track = index == 0 ? video : audio;
            SCOPED_TRACE(index == 0 ? "video" : "audio");
            const std::vector<Packet>& packets = probed[index];
            ASSERT_EQ(packets.size(), track.sizes.size());
            ASSERT_EQ(track.stream->placed.size(), track.sizes.size());
            const int64_t ticks = track.duration * track.timescale / kUnitsPerSecond;
            for (size_t i = 0; i < packets.size(); ++i) {
                const Packet expected{static_cast<int64_t>(i) * ticks,
                                      track.stream->placed[i] + shift, track.sizes[i]};
                const Packet& packet = packets[i];
                // The sample's own last byte, its number, is where FFmpeg takes it to end.
                const bool ends_with_it =
                    device->At(packet.pos + packet.size - 1) == static_cast<uint8_t>(i + 1);
                const bool in_media_data = std::ranges::any_of(boxes, [&](const TopBox& box) {
                    return box.type == "mdat" && packet.pos >= box.offset + box.header_bytes &&
                           packet.pos + packet.size <= box.offset + box.size;
                });
                if (packet != expected || !ends_with_it || !in_media_data) {
                    ADD_FAILURE() << "sample " << i << " of " << packets.size() << ": " << packet
                                  << " where " << expected << " was written"
                                  << (ends_with_it ? "" : "; its last byte differs")
                                  << (in_media_data ? "" : "; outside the media data");
                    break;
                }
            }
        }
    }
}

TEST_F(LargeRecording, ADeviceThatCannotSeekBeyond4GiBFailsTheRecordingAndTakesNoWriteAstray) {
    Start(WriterSettings());
    device->keeps_32_bit_seeks = true;
    EXPECT_TRUE(FAILED(Record(kOver4GiB)));
    EXPECT_TRUE(FAILED(writer.GetFailure()));
    EXPECT_EQ(device->writes_astray, 0);
}

}  // namespace
