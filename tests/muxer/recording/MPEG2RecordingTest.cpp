// Recordings of MPEG-2 video from FFmpeg's encoder, in the forms that a source may deliver them,
// judged by FFmpeg.
#include <gmock/gmock.h>

#include <cstddef>

#include "muxer/recording/Recording.h"

namespace test {
namespace {

const std::string kMpeg2 = "-c:v mpeg2video -bf 2 -g 12 ";

// start_code values (ISO/IEC 13818-2, Table 6-1).
constexpr uint8_t kPictureStartCode = 0x00;
constexpr uint8_t kGroupStartCode = 0xB8;

// The stream's first sequence header and its extensions: everything before the first GOP header
// or picture.
Bytes SequenceHeader(ByteView stream) {
    // The search starts past the four bytes of the sequence header's own start code, and the bound
    // keeps stream[i + 3] inside the view. Extensions have another start code value, so they are
    // passed over and stay in the result: with the first GOP header at byte 22, bytes 0 to 21 are
    // returned.
    for (size_t i = 4; i + 4 <= stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 &&
            (stream[i + 3] == kGroupStartCode || stream[i + 3] == kPictureStartCode)) {
            return {stream.begin(), stream.begin() + static_cast<ptrdiff_t>(i)};
        }
    }
    // Without a GOP header or picture the result is empty, and Mpeg2VideoInfo then makes a block
    // that ends where dwSequenceHeader would begin.
    return {};
}

// An MPEG2VIDEOINFO block that carries the sequence header, which begins inside the structure,
// at dwSequenceHeader.
MediaType Mpeg2VideoInfo(const Elementary& stream) {
    const Bytes header = SequenceHeader(stream.bytes);
    // Zeroed, and the frame time is left at zero: this type gives the rate only through the
    // sequence header that it carries.
    MPEG2VIDEOINFO info{};
    info.hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.hdr.bmiHeader.biWidth = 192;
    info.hdr.bmiHeader.biHeight = 108;
    // Counts the header's bytes alone, not the structure in front of them.
    info.cbSequenceHeader = static_cast<DWORD>(header.size());
    MediaType type = MakeType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, info);
    constexpr size_t kOffset = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
    // The header overlays dwSequenceHeader instead of following the whole structure, so the size
    // counts from that member's offset: a 22-byte header gives kOffset + 22 bytes. A short header
    // can make the block smaller than the structure.
    type.format.resize(kOffset + header.size());
    std::ranges::copy(header, type.format.begin() + kOffset);
    // Resizing may have moved the buffer and has changed its length, so the pointer and size in
    // the type are set again afterwards.
    type.type.pbFormat = type.format.data();
    type.type.cbFormat = static_cast<ULONG>(type.format.size());
    return type;
}

// The reverse of Mpeg2VideoInfo: a frame time but no sequence header, which is then to be found
// only in the stream itself.
MediaType VideoInfo(const Elementary&) {
    return VideoInfoType(MEDIASUBTYPE_MPEG2_VIDEO, 192, 108, kUnitsPerSecond / 25);
}

// The options come after kMpeg2 on the command line, so a repeated one overrides the value there.
Input Mpeg2(const std::string& options, Feeding feeding = Feeding::kTimedPackets,
            const std::function<MediaType(const Elementary&)>& type = Mpeg2VideoInfo,
            const std::string& source = kVideoSource) {
    return {"video", source + kMpeg2 + options, "mpeg2video", {}, {}, type, feeding, ""};
}

TEST(Mpeg2Recording, ComesOutWholeAndOnTime) {
    const std::string ntsc_rate = "-f lavfi -i testsrc2=size=192x108:rate=30000/1001:duration=2 ";
    const Recording recordings[] = {
        {"MPEG-2 with B pictures", {Mpeg2("")}, Mode(1)},
        {"MPEG-2 in pieces", {Mpeg2("", Feeding::kUntimedPieces)}, Mode(1)},
        {"MPEG-2 fragmented", {Mpeg2("")}, Fragmented()},
        {"MPEG-2 fragmented in pieces", {Mpeg2("", Feeding::kUntimedPieces)}, Fragmented()},
        {"MPEG-2 interlaced", {Mpeg2("-flags +ildct+ilme -top 1")}, Mode(1)},
        {"MPEG-2 interlaced in pieces",
         {Mpeg2("-flags +ildct+ilme -top 1", Feeding::kUntimedPieces)},
         Mode(1)},
        {"MPEG-2 at 30000/1001",
         {Mpeg2("", Feeding::kTimedPackets, Mpeg2VideoInfo, ntsc_rate)},
         Mode(1)},
        {"MPEG-2 at 30000/1001 in pieces",
         {Mpeg2("", Feeding::kUntimedPieces, Mpeg2VideoInfo, ntsc_rate)},
         Mode(1)},
        {"MPEG-2 with a VIDEOINFOHEADER", {Mpeg2("", Feeding::kTimedPackets, VideoInfo)}, Mode(1)},
    };
    for (const Recording& recording : recordings) {
        CheckRecording(recording);
    }
}

TEST(Mpeg2Recording, GroupsLongerThanAnInputHoldsComeOutWholeAndOnTime) {
    // Groups of 300 pictures, as a long keyframe interval gives them, and a last one cut short.
    const auto source = [](const std::string& rate) {
        // At 25 pictures a second, 14 s give 350 pictures: one group of 300 and one of 50. At
        // 30000/1001 they give about 420, so the second group has about 120.
        return "-f lavfi -i testsrc2=size=192x108:rate=" + rate + ":duration=14 ";
    };
    // These follow the -g 12 and -bf 2 of kMpeg2, and FFmpeg takes the last value given.
    const std::string long_groups = "-g 300 -bf 3 ";
    const Recording recordings[] = {
        {"MPEG-2 with 300-picture groups",
         {Mpeg2(long_groups, Feeding::kTimedPackets, Mpeg2VideoInfo, source("25"))},
         Mode(1)},
        {"MPEG-2 interlaced at 30000/1001 with 300-picture groups in pieces, fragmented",
         {Mpeg2(long_groups + "-flags +ildct+ilme -top 1", Feeding::kUntimedPieces, Mpeg2VideoInfo,
                source("30000/1001"))},
         Fragmented()},
    };
    for (const Recording& recording : recordings) {
        CheckRecording(recording);
    }
}

}  // namespace
}  // namespace test
