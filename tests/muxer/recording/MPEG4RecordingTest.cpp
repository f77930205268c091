// Recordings of FFmpeg's MPEG-4 Part 2 streams with B-VOPs, in the media types that sources offer
// for them, judged by FFmpeg.
#include <gmock/gmock.h>

#include <cstddef>

#include "muxer/recording/Recording.h"

namespace test {
namespace {

using ZOLTMUX::WriterSettings;

const std::string kMpeg4 = "-c:v mpeg4 -bf 2 -g 12 ";
// At 30 frames a second untimed VOPs, which follow one another by 1/30 s, keep their times.
const std::string kSource30 = "-f lavfi -i testsrc2=size=192x108:rate=30:duration=2 ";
constexpr int32_t kWidth = 192;
constexpr int32_t kHeight = 108;
constexpr REFERENCE_TIME kFrameTime = kUnitsPerSecond / 25;

// The headers in front of the first VOP (ISO/IEC 14496-2, 6.2.2): what a source's format block
// carries.
ByteView Headers(const Elementary& stream) {
    const uint8_t vop_start[] = {0x00, 0x00, 0x01, 0xB6};
    const auto found = std::ranges::search(stream.bytes, vop_start);
    return ByteView(stream.bytes).first(static_cast<size_t>(found.begin() - stream.bytes.begin()));
}

MediaType VideoInfo(const Elementary& stream) {
    return VideoInfoType(platform::FourCCSubtype("MP4V"), kWidth, kHeight, kFrameTime,
                         Headers(stream));
}

MediaType VideoInfo2(const Elementary& stream) {
    VIDEOINFOHEADER2 info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = kHeight;
    info.AvgTimePerFrame = kFrameTime;
    return MakeType(MEDIATYPE_Video, platform::FourCCSubtype("XVID"), FORMAT_VideoInfo2, info,
                    Headers(stream));
}

MediaType Mpeg2VideoInfo(const Elementary& stream) {
    const ByteView headers = Headers(stream);
    MPEG2VIDEOINFO info{};
    info.hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.hdr.bmiHeader.biWidth = kWidth;
    info.hdr.bmiHeader.biHeight = kHeight;
    info.hdr.AvgTimePerFrame = kFrameTime;
    info.cbSequenceHeader = static_cast<DWORD>(headers.size());
    // The sequence header begins inside the structure, at dwSequenceHeader.
    constexpr size_t kOffset = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
    MediaType type =
        MakeType(MEDIATYPE_Video, platform::FourCCSubtype("DIVX"), FORMAT_MPEG2Video, info);
    type.format.resize(kOffset);
    type.format.insert(type.format.end(), headers.begin(), headers.end());
    type.type.pbFormat = type.format.data();
    type.type.cbFormat = static_cast<ULONG>(type.format.size());
    return type;
}

Input Mpeg4(std::function<MediaType(const Elementary&)> media_type,
            Feeding feeding = Feeding::kTimedPackets) {
    const std::string& source = feeding == Feeding::kTimedPackets ? kVideoSource : kSource30;
    return {"video", source + kMpeg4, "m4v", {}, {}, std::move(media_type), feeding, ""};
}

// The media type's headers stay the only configuration.
WriterSettings SingleConfiguration(WriterSettings settings) {
    settings.multiple_decoder_configs = false;
    return settings;
}

TEST(Mpeg4Recording, ComesOutWholeAndOnTime) {
    const Recording recordings[] = {
        {"MPEG-4 Part 2 with B-VOPs", {Mpeg4(VideoInfo)}, SingleConfiguration(Mode(1))},
        {"MPEG-4 Part 2 in pieces",
         {Mpeg4(VideoInfo, Feeding::kUntimedPieces)},
         SingleConfiguration(Mode(1))},
        {"MPEG-4 Part 2 fragmented", {Mpeg4(VideoInfo)}, SingleConfiguration(Fragmented())},
        {"MPEG-4 Part 2 in pieces, fragmented",
         {Mpeg4(VideoInfo, Feeding::kUntimedPieces)},
         SingleConfiguration(Fragmented())},
        // The stream repeats its headers at every I-VOP: they make the second configuration.
        {"MPEG-4 Part 2 with multiple configurations", {Mpeg4(VideoInfo)}, Mode(1)},
        {"MPEG-4 Part 2 as XVID in a VIDEOINFOHEADER2", {Mpeg4(VideoInfo2)}, Mode(1)},
        {"MPEG-4 Part 2 as DIVX in an MPEG2VIDEOINFO", {Mpeg4(Mpeg2VideoInfo)}, Mode(1)},
    };
    for (const Recording& recording : recordings) {
        CheckRecording(recording);
    }
}

}  // namespace
}  // namespace test
