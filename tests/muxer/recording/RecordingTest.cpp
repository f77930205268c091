// Recordings of real encoders' streams, in every form that a source may deliver them, judged by
// FFmpeg. Each row is one recording.
#include <gmock/gmock.h>

#include "muxer/recording/Recording.h"
#include "support/Files.h"

namespace test {
namespace {

using ZOLTMUX::WriterSettings;

const std::string kX264 = "-c:v libx264 -preset veryfast -g 12 ";

MediaType AnnexBType(REFERENCE_TIME frame_time) {
    VIDEOINFOHEADER2 info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 192;
    info.bmiHeader.biHeight = 108;
    info.AvgTimePerFrame = frame_time;
    return MakeType(MEDIATYPE_Video, platform::FourCCSubtype("H264"), FORMAT_VideoInfo2, info);
}

MediaType AnnexB(const Elementary&) {
    return AnnexBType(kUnitsPerSecond / 25);
}

// The NAL units of an Annex B byte string, without their start codes (ITU-T H.264, B.2).
std::vector<ByteView> NalUnits(ByteView bytes) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= bytes.size(); ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
            starts.push_back(i + 3);
        }
    }
    std::vector<ByteView> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : bytes.size();
        while (end > starts[k] && bytes[end - 1] == 0) {
            --end;
        }
        units.push_back(bytes.subspan(starts[k], end - starts[k]));
    }
    return units;
}

// The stream as a source of length-prefixed samples delivers it: four-byte lengths, and the
// first parameter sets in the media type.
void ToLengthPrefixed(Elementary& stream) {
    Bytes bytes;
    std::vector<size_t> ends;
    for (const Packet& packet : stream.packets) {
        for (const ByteView unit : NalUnits(packet.bytes)) {
            const auto length = ToBigEndian(static_cast<uint32_t>(unit.size()));
            bytes.insert(bytes.end(), length.begin(), length.end());
            bytes.insert(bytes.end(), unit.begin(), unit.end());
        }
        ends.push_back(bytes.size());
    }
    stream.bytes = std::move(bytes);
    size_t begin = 0;
    for (size_t i = 0; i < stream.packets.size(); ++i) {
        stream.packets[i].bytes = ByteView(stream.bytes).subspan(begin, ends[i] - begin);
        begin = ends[i];
    }
}

MediaType LengthPrefixed(const Elementary& stream) {
    Bytes sequence_header;
    for (size_t offset = 0; offset + 4 <= stream.bytes.size();) {
        const size_t length = FromBigEndian(ByteView(stream.bytes).subspan(offset, 4));
        const uint8_t type = stream.bytes[offset + 4] & 0x1F;
        if (type == 7 || type == 8) {
            const auto prefix = ToBigEndian(static_cast<uint16_t>(length));
            sequence_header.insert(sequence_header.end(), prefix.begin(), prefix.end());
            sequence_header.insert(sequence_header.end(), stream.bytes.begin() + offset + 4,
                                   stream.bytes.begin() + offset + 4 + length);
        } else if (type == 5 || type == 1) {
            break;
        }
        offset += 4 + length;
    }
    MPEG2VIDEOINFO info{};
    info.hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.hdr.bmiHeader.biWidth = 192;
    info.hdr.bmiHeader.biHeight = 108;
    info.hdr.AvgTimePerFrame = kUnitsPerSecond / 25;
    info.dwFlags = 4;
    info.cbSequenceHeader = static_cast<DWORD>(sequence_header.size());
    // The sequence header begins inside the structure, at dwSequenceHeader.
    MediaType type = MakeType(MEDIATYPE_Video, platform::FourCCSubtype("AVC1"), FORMAT_MPEG2Video,
                              info, sequence_header);
    type.format.resize(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + sequence_header.size());
    std::ranges::copy(sequence_header,
                      type.format.begin() + offsetof(MPEG2VIDEOINFO, dwSequenceHeader));
    type.type.pbFormat = type.format.data();
    type.type.cbFormat = static_cast<ULONG>(type.format.size());
    return type;
}

MediaType Adts(const Elementary&) {
    return MakeType(MEDIATYPE_Audio, platform::WaveTagSubtype(0x00FF), FORMAT_WaveFormatEx,
                    Wave(0x00FF, 1, 48000, 16));
}

// The frames without their ADTS headers, as a source of raw AAC delivers them.
void ToRawAac(Elementary& stream) {
    Bytes bytes;
    std::vector<size_t> ends;
    for (const Packet& packet : stream.packets) {
        const size_t header = (packet.bytes[1] & 0x01) != 0 ? 7 : 9;
        bytes.insert(bytes.end(), packet.bytes.begin() + header, packet.bytes.end());
        ends.push_back(bytes.size());
    }
    const Bytes adts(stream.bytes.begin(), stream.bytes.begin() + 7);
    stream.bytes = std::move(bytes);
    stream.bytes.insert(stream.bytes.end(), adts.begin(), adts.end());
    size_t begin = 0;
    for (size_t i = 0; i < stream.packets.size(); ++i) {
        stream.packets[i].bytes = ByteView(stream.bytes).subspan(begin, ends[i] - begin);
        begin = ends[i];
    }
}

// AudioSpecificConfig (ISO/IEC 14496-3, 1.6.2.1) of the ADTS header kept behind the frames.
MediaType RawAac(const Elementary& stream) {
    const ByteView adts = ByteView(stream.bytes).last(7);
    const uint8_t object_type = static_cast<uint8_t>((adts[2] >> 6) + 1);
    const uint8_t frequency_index = (adts[2] >> 2) & 0x0F;
    const uint8_t channels = static_cast<uint8_t>((adts[2] & 0x01) << 2 | adts[3] >> 6);
    const Bytes config = {static_cast<uint8_t>(object_type << 3 | frequency_index >> 1),
                          static_cast<uint8_t>((frequency_index & 1) << 7 | channels << 3)};
    return MakeType(MEDIATYPE_Audio, platform::WaveTagSubtype(0x00FF), FORMAT_WaveFormatEx,
                    Wave(0x00FF, channels, 48000, 16, 2), config);
}

MediaType Ac3(const Elementary&) {
    return MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3, FORMAT_WaveFormatEx,
                    Wave(0x2000, 1, 48000, 16));
}

MediaType MpegAudio(const Elementary&) {
    return MakeType(MEDIATYPE_Audio, platform::WaveTagSubtype(0x0055), FORMAT_WaveFormatEx,
                    Wave(0x0055, 1, 48000, 0));
}

MediaType Pcm16(const Elementary&) {
    return MakeType(MEDIATYPE_Audio, platform::WaveTagSubtype(0x0001), FORMAT_WaveFormatEx,
                    Wave(1, 1, 48000, 16));
}

Input H264(const std::string& name, const std::string& options,
           Feeding feeding = Feeding::kTimedPackets) {
    return {name, kVideoSource + kX264 + options, "h264", {}, {}, AnnexB, feeding, ""};
}

Input Aac(Feeding feeding = Feeding::kTimedPackets) {
    return {"aac", kAudioSource + "-c:a aac", "adts", AdtsFrames, {}, Adts, feeding, ""};
}

// `seconds` of H.264 at `num`/`den` pictures a second, from a source whose media type states
// that rate.
Input H264At(int num, int den, int seconds, const std::string& options,
             Feeding feeding = Feeding::kTimedPackets) {
    const REFERENCE_TIME frame_time = kUnitsPerSecond * den / num;
    Input input = H264("video", options, feeding);
    input.encode = "-f lavfi -i testsrc2=size=192x108:rate=" + std::to_string(num) + "/" +
                   std::to_string(den) + ":duration=" + std::to_string(seconds) + " " + kX264 +
                   options;
    input.media_type = [frame_time](const Elementary&) { return AnnexBType(frame_time); };
    return input;
}

// So that a long recording has a few hundred fragments rather than thousands.
WriterSettings LongFragments() {
    WriterSettings settings = Fragmented();
    settings.fragment_duration = 60;
    return settings;
}

constexpr REFERENCE_TIME kOneHour = 3600 * kUnitsPerSecond;
constexpr REFERENCE_TIME kSecond = kUnitsPerSecond;

// Three seconds of H.264 with B-frames from a source that paused for `length` at `at` into the
// stream: every picture presented from then on comes that much later.
Input PausedH264(REFERENCE_TIME at, REFERENCE_TIME length,
                 Feeding feeding = Feeding::kTimedPackets) {
    Input input = H264("video", "-bf 2", feeding);
    input.encode = "-f lavfi -i testsrc2=size=192x108:rate=25:duration=3 " + kX264 + "-bf 2";
    input.prepare = [=](Elementary& stream) {
        for (Packet& packet : stream.packets) {
            if (packet.start >= at) {
                packet.start += length;
                packet.stop += length;
            }
        }
        stream.gaps = length;
    };
    return input;
}

// H.264 with B pyramids whose source ended, or whose graph stopped, after the first `count`
// packets in decode order, inside a group of pictures.
Input H264EndingAfter(size_t count) {
    Input input = H264("video", "-bf 3 -x264-params b-pyramid=normal:open-gop=1");
    input.prepare = [count](Elementary& stream) {
        stream.packets.resize(count);
        REFERENCE_TIME first = kNoTime;
        REFERENCE_TIME end = 0;
        REFERENCE_TIME shown = 0;
        for (const Packet& packet : stream.packets) {
            first = std::min(first, packet.start);
            end = std::max(end, packet.stop);
            shown += packet.stop - packet.start;
        }
        // The pictures between the ones sent that were cut off.
        stream.gaps = end - first - shown;
        const ByteView last = stream.packets.back().bytes;
        stream.bytes.resize(static_cast<size_t>(last.data() + last.size() - stream.bytes.data()));
        // FFmpeg judges the stream as it was sent.
        test::SaveFile(stream.path, stream.bytes);
    };
    return input;
}

// Raw AAC and PCM keep one buffer a sample, so they come only as timed packets.
constexpr Feeding kTimed = Feeding::kTimedPackets;
const Input kRawAac = {
    "raw-aac", kAudioSource + "-c:a aac", "adts", AdtsFrames, ToRawAac, RawAac, kTimed, ""};
const Input kAc3 = {"ac3", kAudioSource + "-c:a ac3", "ac3", {}, {}, Ac3, kTimed, ""};
const Input kMp3 = {"mp3",
                    kAudioSource + "-c:a libmp3lame",
                    "mp3:write_xing=0:id3v2_version=0",
                    {},
                    {},
                    MpegAudio,
                    kTimed,
                    ""};
const Input kPcm = {"pcm",  kAudioSource + "-c:a pcm_s16le", "s16le", {}, {}, Pcm16,
                    kTimed, "-f s16le -ar 48000 -ac 1 -i "};

TEST(Recording, ComesOutWholeAndOnTime) {
    const Recording recordings[] = {
        {"H.264 with B pyramids and open GOPs",
         {H264("video", "-bf 3 -x264-params b-pyramid=normal:open-gop=1")},
         Mode(1)},
        {"H.264 in pieces", {H264("video", "-bf 2", Feeding::kUntimedPieces)}, Mode(1)},
        {"H.264 length-prefixed",
         {{"video",
           kVideoSource + kX264 + "-bf 2",
           "h264",
           {},
           ToLengthPrefixed,
           LengthPrefixed,
           kTimed,
           ""}},
         Mode(1)},
        {"H.264 in several slices", {H264("video", "-slices 4")}, Mode(1)},
        {"H.264 interlaced", {H264("video", "-flags +ildct+ilme -x264-params tff=1")}, Mode(1)},
        {"AAC as ADTS", {Aac()}, Mode(1)},
        {"AAC as ADTS in pieces", {Aac(Feeding::kUntimedPieces)}, Mode(1)},
        {"raw AAC", {kRawAac}, Mode(1)},
        {"AC-3", {kAc3}, Mode(1)},
        {"MPEG audio", {kMp3}, Mode(1)},
        {"PCM", {kPcm}, Mode(1)},
        {"H.264 and AAC, index at the end", {H264("video", "-bf 2"), Aac()}, Mode(1)},
        {"H.264 and AAC, index first", {H264("video", "-bf 2"), Aac()}, Mode(1, true)},
        {"ISMA", {H264("video", ""), Aac()}, Mode(2)},
        {"IPOD", {H264("video", ""), Aac()}, Mode(3)},
        {"PSP", {H264("video", ""), Aac()}, Mode(4), Device::kStream, true},
        {"3GPP", {H264("video", ""), Aac()}, Mode(5)},
        {"to a file", {H264("video", "-bf 2"), Aac()}, Mode(1), Device::kFile},
        {"fragmented H.264 with open GOPs",
         {H264("video", "-bf 3 -x264-params b-pyramid=normal:open-gop=1")},
         Fragmented()},
        {"fragmented H.264 and AAC", {H264("video", "-bf 2"), Aac()}, Fragmented()},
        {"fragmented AAC", {Aac()}, Fragmented()},
        // Beyond the 6.6 hours after which a plain file's video timescale turns coarser.
        {"fragmented, seven hours and more",
         {{"video",
           "-f lavfi -i testsrc2=size=16x16:rate=1:duration=25300 " + kX264 + "-g 600 -bf 2",
           "h264",
           {},
           {},
           AnnexB,
           kTimed,
           ""}},
         LongFragments()},
        {"fragmented, one group of pictures",
         {{"video",
           "-f lavfi -i testsrc2=size=192x108:rate=25:duration=5 -c:v libx264 -preset veryfast",
           "h264",
           {},
           {},
           AnnexB,
           kTimed,
           ""}},
         Fragmented()},
        {"fragmented, intra refresh",
         {H264("video", "-x264-params intra-refresh=1")},
         Fragmented()},
        {"fragmented, input times from one hour",
         {H264("video", "-bf 2"), Aac()},
         Fragmented(),
         Device::kStream,
         false,
         kOneHour},
    };
    for (const Recording& recording : recordings) {
        CheckRecording(recording);
    }
}

TEST(Recording, APausedSourceKeepsEveryPictureAtItsTime) {
    // Inside a group of pictures, between two B pictures; in the fragmented layout inside the
    // second fragment. 300 s no longer fit 32 bits of 100 ns.
    constexpr REFERENCE_TIME kAt = 1'520 * kSecond / 1000;
    constexpr REFERENCE_TIME kLong = 300 * kSecond;
    const Recording recordings[] = {
        {"paused for 2 s", {PausedH264(kAt, 2 * kSecond)}, Mode(1)},
        {"paused for 300 s, index first, start times only",
         {PausedH264(kAt, kLong, Feeding::kStartTimes)},
         Mode(1, true)},
        {"paused for 300 s, split", {PausedH264(kAt, kLong)}, Split()},
        // B37 is shown before the pause, P39 after it, and P39 is decoded first.
        {"paused for an hour", {PausedH264(kAt, 3600 * kSecond)}, Mode(1)},
        {"paused for 2 s, fragmented", {PausedH264(kAt, 2 * kSecond)}, Fragmented()},
        {"paused for 300 s, fragmented", {PausedH264(kAt, kLong)}, Fragmented()},
        {"paused for 300 s, fragmented, start times only",
         {PausedH264(kAt, kLong, Feeding::kStartTimes)},
         Fragmented()},
        {"paused for an hour, fragmented", {PausedH264(kAt, 3600 * kSecond)}, Fragmented()},
        {"paused for an hour, split, start times only",
         {PausedH264(kAt, 3600 * kSecond, Feeding::kStartTimes)},
         Split()},
    };
    for (const Recording& recording : recordings) {
        CheckRecording(recording);
    }
}

TEST(Recording, AStreamThatEndsInsideAGroupOfPicturesEndsOnTime) {
    const Recording recordings[] = {
        {"ending after 16 packets", {H264EndingAfter(16)}, Mode(1)},
        {"ending after 22 packets, index first", {H264EndingAfter(22)}, Mode(1, true)},
        {"ending after 41 packets", {H264EndingAfter(41)}, Mode(1)},
    };
    for (const Recording& recording : recordings) {
        CheckRecording(recording);
    }
    CheckInEveryLayout("ending after 22 packets", {H264EndingAfter(22)});
}

TEST(Recording, EveryFrameRateComesOutOnTime) {
    // Rates of cameras, films, television and screen capture, each fed as some source feeds it.
    const Recording in_two_layouts[] = {
        {"1 fps", {H264At(1, 1, 12, "-g 6 -bf 2")}, Mode(1)},
        // One group of pictures, which the audio outlasts in delivery: fragmented, the first
        // fragment is cut before the video has a time.
        {"15 fps in pieces with AAC",
         {H264At(15, 1, 2, "-g 30 -bf 2", Feeding::kUntimedPieces), Aac()},
         Mode(1)},
        {"50 fps in pieces",
         {H264At(50, 1, 2, "-g 50 -bf 3", Feeding::kUntimedPieces)},
         Mode(1, true)},
    };
    for (const Recording& recording : in_two_layouts) {
        CheckRecording(recording);
        CheckRecording({recording.name + ", fragmented", recording.inputs, Fragmented()});
    }
    CheckInEveryLayout("12.5 fps, start times only",
                       {H264At(25, 2, 4, "-bf 2", Feeding::kStartTimes)});
    CheckInEveryLayout("23.976 fps with AAC",
                       {H264At(24000, 1001, 2, "-bf 3 -x264-params b-pyramid=normal"), Aac()});
    CheckInEveryLayout("59.94 fps, start times only",
                       {H264At(60000, 1001, 2, "-g 60 -bf 2", Feeding::kStartTimes)});
}

TEST(Recording, DeepReorderingComesOutOnTime) {
    // Pyramids of 16 B pictures, the most that H.264 encoders put between two references.
    CheckInEveryLayout("16 B pictures in pyramids",
                       {H264At(25, 1, 4, "-g 50 -bf 16 -x264-params b-pyramid=normal:b-adapt=0")});
}

TEST(Recording, AVideoInputThatEndsLastComesOutWhole) {
    // The audio input is made first and ends first; the video's last group of pictures is long
    // and still held then.
    Input audio = Aac();
    audio.encode = "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=5 -c:a aac";
    const Input video = H264At(25, 1, 5, "-g 50 -bf 2");
    WriterSettings long_fragments = Fragmented();
    long_fragments.fragment_duration = 10;
    const Recording recordings[] = {
        {"audio created first", {audio, video}, Mode(1)},
        {"audio created first, 10 s fragments", {audio, video}, long_fragments},
    };
    for (const Recording& recording : recordings) {
        CheckRecording(recording);
    }
}

}  // namespace
}  // namespace test
