// Recordings of FFmpeg's MPEG-4 Part 2 streams with B-VOPs, in the media types that sources offer
// for them, judged by FFmpeg.
#include <gmock/gmock.h>

#include <cmath>
#include <cstddef>
#include <optional>

#include "muxer/recording/Recording.h"
#include "streamparser/mpeg4/MPEG4VideoHeaders.h"
#include "support/Listing.h"
#include "support/Shell.h"
#include "support/TestBytes.h"

namespace test {
namespace {

using ZOLTMUX::WriterSettings;

const std::string kMpeg4 = "-c:v mpeg4 -bf 2 -g 12 ";
// One B-VOP after each P-VOP, as the sources that pack them deliver.
const std::string kMpeg4OneB = "-c:v mpeg4 -bf 1 -g 12 ";
// Groups of 12 s at 25 fps, longer than a stream holds: they are handed on in parts.
const std::string kMpeg4LongGroups = "-c:v mpeg4 -bf 2 -g 300 ";
const std::string kMpeg4LongGroupsOneB = "-c:v mpeg4 -bf 1 -g 300 ";
constexpr int32_t kWidth = 192;
constexpr int32_t kHeight = 108;
constexpr REFERENCE_TIME kFrameTime = kUnitsPerSecond / 25;
constexpr REFERENCE_TIME kTolerance = kUnitsPerSecond / 1000;

std::string Source(const std::string& rate, int seconds = 2) {
    return "-f lavfi -i testsrc2=size=192x108:rate=" + rate +
           ":duration=" + std::to_string(seconds) + " ";
}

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
            Feeding feeding = Feeding::kTimedPackets, const std::string& source = kVideoSource,
            const std::string& codec = kMpeg4, std::function<void(Elementary&)> prepare = {}) {
    return {"video", source + codec, "m4v", {}, std::move(prepare), std::move(media_type), feeding,
            ""};
}

// A source that gives each buffer its start time, and no stop time.
void StartTimesOnly(Elementary& stream) {
    for (Packet& packet : stream.packets) {
        packet.stop = kNoTime;
    }
}

// The header of the first VOP in a packet.
std::optional<VQS_MPEG4::MPEG4HdrVidObjPlane> FindVop(ByteView packet,
                                                      const VQS_MPEG4::MPEG4HdrVidObjLayer& vol) {
    const uint8_t vop_start[] = {0x00, 0x00, 0x01, 0xB6};
    const auto found = std::ranges::search(packet, vop_start);
    VQS_MPEG4::MPEG4HdrVidObjPlane vop;
    if (found.empty() ||
        !vop.Parse(packet.subspan(static_cast<size_t>(found.begin() - packet.begin())), vol)) {
        return std::nullopt;
    }
    return vop;
}

// A not-coded P-VOP (ISO/IEC 14496-2, 6.2.5) at the time of the VOP before it in decode order,
// whose increment it repeats, stuffed to a whole byte.
Bytes NotCodedVop(uint32_t increment, uint32_t increment_bits) {
    test::Bits bits;
    bits.U(32, 0x000001B6).U(2, VQS_MPEG4::kVopP).U(1, 0).U(1, 1);
    bits.U(increment_bits, increment).U(1, 1).U(1, 0);
    size_t count = 32 + 2 + 1 + 1 + increment_bits + 1 + 1;
    bits.U(1, 0);
    while (++count % 8 != 0) {
        bits.U(1, 1);
    }
    return bits.ToBytes();
}

// The stream as sources of packed B-VOPs deliver it: each P-VOP and the B-VOP after it in one
// buffer, and in the next buffer a not-coded VOP. An AVI source stamps its buffers with the times
// of their frame slots, which rise: the packed buffer takes the B-VOP's times, the not-coded VOP
// the P-VOP's. Other sources give the packed buffer the times of the VOP that it opens.
void PackBVops(Elementary& stream, bool slot_times) {
    // FFmpeg's layer is video_object_layer 0.
    const uint8_t vol_start[] = {0x00, 0x00, 0x01, 0x20};
    const ByteView headers =
        ByteView(stream.bytes)
            .subspan(static_cast<size_t>(std::ranges::search(stream.bytes, vol_start).begin() -
                                         stream.bytes.begin()));
    VQS_MPEG4::MPEG4HdrVidObjLayer vol;
    ASSERT_TRUE(vol.Parse(headers, nullptr));
    struct Piece {
        size_t offset;
        size_t size;
        REFERENCE_TIME start;
        REFERENCE_TIME stop;
    };
    Bytes bytes;
    std::vector<Piece> pieces;
    const auto append = [&](ByteView data, REFERENCE_TIME start, REFERENCE_TIME stop) {
        pieces.push_back({bytes.size(), data.size(), start, stop});
        bytes.insert(bytes.end(), data.begin(), data.end());
    };
    const std::vector<Packet>& packets = stream.packets;
    for (size_t i = 0; i < packets.size(); ++i) {
        const auto vop = FindVop(packets[i].bytes, vol);
        const auto next =
            i + 1 < packets.size() ? FindVop(packets[i + 1].bytes, vol) : std::nullopt;
        ASSERT_TRUE(vop.has_value());
        if (vop->codingType == VQS_MPEG4::kVopP && next && next->codingType == VQS_MPEG4::kVopB) {
            Bytes packed(packets[i].bytes.begin(), packets[i].bytes.end());
            packed.insert(packed.end(), packets[i + 1].bytes.begin(), packets[i + 1].bytes.end());
            const Packet& first = slot_times ? packets[i + 1] : packets[i];
            const Packet& second = slot_times ? packets[i] : packets[i + 1];
            append(packed, first.start, first.stop);
            append(NotCodedVop(vop->vop_time_increment, vol.timeIncrementBits), second.start,
                   second.stop);
            ++i;
        } else {
            append(packets[i].bytes, packets[i].start, packets[i].stop);
        }
    }
    stream.bytes = std::move(bytes);
    stream.packets.clear();
    for (const Piece& piece : pieces) {
        stream.packets.push_back(
            {ByteView(stream.bytes).subspan(piece.offset, piece.size), piece.start, piece.stop});
    }
}

void PackedInSlots(Elementary& stream) {
    PackBVops(stream, true);
}
void PackedAtPTimes(Elementary& stream) {
    PackBVops(stream, false);
}

// The judge compares the times of a track with those of its stream as sets; this also holds each
// sample to the time that the encoder gave its own VOP, so that a B-VOP shown where its P-VOP
// belongs fails.
void CheckMpeg4Recording(const Recording& recording) {
    SCOPED_TRACE(recording.name);
    const TempDir dir;
    Recorded recorded;
    Multiplex(dir, recording, &recorded);
    if (::testing::Test::HasFatalFailure()) {
        return;
    }
    Judge(recording, recorded);

    int64_t num = 1;
    int64_t den = 1;
    const std::vector<ListedPacket> encoded =
        ReadFrameCrc(LoadText(dir / (recording.inputs[0].name + ".crc")), &num, &den);
    std::vector<REFERENCE_TIME> shown;
    for (const std::string& line : Lines(Ffprobe(
             "-select_streams 0 -show_entries packet=pts_time -of csv=p=0 " + recorded.path))) {
        shown.push_back(std::llround(std::stod(Fields(line)[0]) * kUnitsPerSecond));
    }
    ASSERT_EQ(shown.size(), encoded.size());
    for (size_t k = 0; k < shown.size(); ++k) {
        EXPECT_NEAR(shown[k], encoded[k].pts * num * kUnitsPerSecond / den, kTolerance)
            << "sample " << k;
    }
}

// The media type's headers stay the only configuration.
WriterSettings SingleConfiguration(WriterSettings settings) {
    settings.multiple_decoder_configs = false;
    return settings;
}

TEST(Mpeg4Recording, ComesOutWholeAndOnTime) {
    const Recording recordings[] = {
        {"MPEG-4 Part 2 with B-VOPs", {Mpeg4(VideoInfo)}, SingleConfiguration(Mode(1))},
        {"MPEG-4 Part 2 fragmented", {Mpeg4(VideoInfo)}, SingleConfiguration(Fragmented())},
        // Untimed, every VOP is shown at the time that it carries.
        {"MPEG-4 Part 2 in pieces",
         {Mpeg4(VideoInfo, Feeding::kUntimedPieces)},
         SingleConfiguration(Mode(1))},
        {"MPEG-4 Part 2 in pieces at 29.97 fps, fragmented",
         {Mpeg4(VideoInfo, Feeding::kUntimedPieces, Source("30000/1001"))},
         SingleConfiguration(Fragmented())},
        {"MPEG-4 Part 2 in pieces at 15 fps, index first",
         {Mpeg4(VideoInfo, Feeding::kUntimedPieces, Source("15", 3))},
         SingleConfiguration(Mode(1, true))},
        {"MPEG-4 Part 2 in pieces at 1 fps",
         {Mpeg4(VideoInfo, Feeding::kUntimedPieces, Source("1", 8), "-c:v mpeg4 -bf 1 -g 4 ")},
         SingleConfiguration(Mode(1))},
        // The last VOP lasts what the stream says.
        {"MPEG-4 Part 2 with start times only",
         {Mpeg4(VideoInfo, Feeding::kTimedPackets, kVideoSource, kMpeg4, StartTimesOnly)},
         SingleConfiguration(Mode(1))},
        {"MPEG-4 Part 2 with start times only at 23.976 fps, fragmented",
         {Mpeg4(VideoInfo, Feeding::kTimedPackets, Source("24000/1001"), kMpeg4, StartTimesOnly)},
         SingleConfiguration(Fragmented())},
        {"MPEG-4 Part 2 with packed B-VOPs in frame slots",
         {Mpeg4(VideoInfo, Feeding::kTimedPackets, kVideoSource, kMpeg4OneB, PackedInSlots)},
         SingleConfiguration(Mode(1))},
        {"MPEG-4 Part 2 with packed B-VOPs in frame slots, fragmented",
         {Mpeg4(VideoInfo, Feeding::kTimedPackets, kVideoSource, kMpeg4OneB, PackedInSlots)},
         SingleConfiguration(Fragmented())},
        {"MPEG-4 Part 2 with packed B-VOPs at the times of the P-VOPs",
         {Mpeg4(VideoInfo, Feeding::kTimedPackets, kVideoSource, kMpeg4OneB, PackedAtPTimes)},
         SingleConfiguration(Mode(1))},
        {"MPEG-4 Part 2 with B-VOPs in groups of 300",
         {Mpeg4(VideoInfo, Feeding::kTimedPackets, Source("25", 14), kMpeg4LongGroups)},
         SingleConfiguration(Mode(1))},
        {"MPEG-4 Part 2 in pieces at 29.97 fps in groups of 300, fragmented",
         {Mpeg4(VideoInfo, Feeding::kUntimedPieces, Source("30000/1001", 14),
                kMpeg4LongGroupsOneB)},
         SingleConfiguration(Fragmented())},
        {"MPEG-4 Part 2 with packed B-VOPs in frame slots in groups of 300, fragmented",
         {Mpeg4(VideoInfo, Feeding::kTimedPackets, Source("25", 14), kMpeg4LongGroupsOneB,
                PackedInSlots)},
         SingleConfiguration(Fragmented())},
        // The stream repeats its headers at every I-VOP: they make the second configuration.
        {"MPEG-4 Part 2 with multiple configurations", {Mpeg4(VideoInfo)}, Mode(1)},
        {"MPEG-4 Part 2 as XVID in a VIDEOINFOHEADER2", {Mpeg4(VideoInfo2)}, Mode(1)},
        {"MPEG-4 Part 2 as DIVX in an MPEG2VIDEOINFO", {Mpeg4(Mpeg2VideoInfo)}, Mode(1)},
    };
    for (const Recording& recording : recordings) {
        CheckMpeg4Recording(recording);
    }
}

}  // namespace
}  // namespace test
