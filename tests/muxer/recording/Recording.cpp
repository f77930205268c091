/*
 * Encodes test inputs with FFmpeg, multiplexes the streams into an MP4 file, and holds what FFmpeg
 * and ffprobe read from that file against the streams. Multiplex fills a Recorded with the streams
 * and the file's path, then Judge reads both, so the temporary directory and the Recorded must
 * outlive the two calls. Packets are views into the bytes of their Elementary, and the deliveries
 * made from them are views too. Times from listings are brought to units of 100 ns, apart from the
 * packet times whose order alone is checked. The remaining functions build media types, settings
 * and frame lists for the tables of tests.
 */
#include "muxer/recording/Recording.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "muxer/MP4MuxerManager.h"
#include "muxer/MP4MuxerStream.h"
#include "muxer/TestDevices.h"
#include "support/Listing.h"
#include "support/Shell.h"

namespace test {
namespace {

// The ADTS header without its optional CRC. The frame length field counts the header too, so a
// smaller length cannot belong to a frame.
constexpr size_t kAdtsHeaderBytes = 7;
// One millisecond, the tolerance of every time the check compares.
constexpr REFERENCE_TIME kTolerance = kUnitsPerSecond / 1000;
// The sizes of untimed pieces, in turn: single bytes, pieces that end inside a start code or a
// header, and pieces that hold several packets.
constexpr size_t kPieceSizes[] = {1, 7, 100, 4096, 33, 1500, 2, 65536, 5};

// The result of one decoding, for comparing a stream with its track. A listing without frames
// leaves no hashes and a duration of 0.
struct Decoded {
    // The frames' hashes, without their times.
    std::vector<std::string> hashes;
    // From the start of the first frame to the end of the last, in 100 ns.
    REFERENCE_TIME duration = 0;
};

// What FFmpeg decodes from one stream of a file. `input` is what opens the file: "-i path", with
// the options of a raw stream before it.
Decoded Decode(const std::string& input, const std::string& stream) {
    Decoded decoded;
    int64_t num = 1;
    int64_t den = 1;
    // Passthrough keeps FFmpeg from repeating or dropping frames to even out the rate, which would
    // change the list of hashes.
    const std::string listing =
        Ffmpeg(input + " -map 0:" + stream + " -fps_mode passthrough -f framemd5 -");
    // Opposite extremes, so that the first frame replaces both.
    long long first = LLONG_MAX;
    long long end = LLONG_MIN;
    for (const std::string& line : Lines(listing)) {
        if (!ReadTimeBase(line, &num, &den) && line[0] != '#') {
            // A framemd5 line holds stream, decode time, presentation time, duration, size and
            // hash, hence the indices 2 and 3 and the last field.
            const std::vector<std::string> fields = Fields(line);
            decoded.hashes.push_back(fields.back());
            first = std::min(first, std::stoll(fields[2]));
            end = std::max(end, std::stoll(fields[2]) + std::stoll(fields[3]));
        }
    }
    // Without a frame, first and end still hold their extremes, and the subtraction would
    // overflow.
    if (!decoded.hashes.empty()) {
        // Multiplies before it divides, to keep the fraction of a second: 50 ticks of 1/25 s give
        // 50 * 1 * 10,000,000 / 25 = 20,000,000, which is 2 s.
        decoded.duration = (end - first) * num * kUnitsPerSecond / den;
    }
    return decoded;
}

// The presentation times of one stream of the file, in decode order, in 100 ns.
std::vector<REFERENCE_TIME> PresentationTimes(const std::string& path, int stream) {
    std::vector<REFERENCE_TIME> times;
    for (const std::string& line :
         Lines(Ffprobe("-select_streams " + std::to_string(stream) +
                       " -show_entries packet=pts_time -of csv=p=0 " + path))) {
        // Takes the first field only, so that anything after the time is ignored, and rounds,
        // because the floating-point product can fall just below the whole unit.
        times.push_back(std::llround(std::stod(Fields(line)[0]) * kUnitsPerSecond));
    }
    return times;
}

// The decode and presentation times of one stream's packets, in decode order, in its time base.
struct PacketTimes {
    int64_t decode = 0;
    int64_t shown = 0;
};
std::vector<PacketTimes> PacketTimesOf(const std::string& path, int stream) {
    std::vector<PacketTimes> times;
    for (const std::string& line :
         Lines(Ffprobe("-select_streams " + std::to_string(stream) +
                       " -show_entries packet=dts,pts -of csv=p=0 " + path))) {
        // ffprobe prints the fields in its own order, not in that of the request: the presentation
        // time comes first, the decode time second.
        const std::vector<std::string> fields = Fields(line);
        // A packet that lacks either time is left out, since N/A is not a number that stoll could
        // read.
        if (fields.size() >= 2 && fields[0] != "N/A" && fields[1] != "N/A") {
            times.push_back({std::stoll(fields[1]), std::stoll(fields[0])});
        }
    }
    return times;
}

REFERENCE_TIME FileDuration(const std::string& path) {
    return std::llround(std::stod(Ffprobe("-show_entries format=duration -of csv=p=0 " + path)) *
                        kUnitsPerSecond);
}

// One call of the manager's Receive. The bytes stay owned by the Elementary that they came from.
struct Delivery {
    size_t input = 0;
    ByteView bytes;
    REFERENCE_TIME start = kNoTime;
    REFERENCE_TIME stop = kNoTime;
    // Orders the deliveries of all inputs as a graph's sources would deliver them.
    double order = 0;
};

// Cuts one stream into the buffers that the manager will receive. For packets, decode_times must
// hold an entry for each of them, in the same order.
std::vector<Delivery> Deliveries(size_t input, const Elementary& stream, Feeding feeding,
                                 const std::vector<double>& decode_times) {
    std::vector<Delivery> deliveries;
    if (feeding != Feeding::kUntimedPieces) {
        const bool stops = feeding == Feeding::kTimedPackets;
        for (size_t i = 0; i < stream.packets.size(); ++i) {
            const Packet& packet = stream.packets[i];
            deliveries.push_back({input, packet.bytes, packet.start, stops ? packet.stop : kNoTime,
                                  decode_times[i]});
        }
        return deliveries;
    }
    // Pieces have no times of their own, so their place among the other inputs follows from how
    // far into the stream they begin. If the last decode time is 1.96 s, a piece that begins
    // halfway through the bytes gets the order 0.98.
    const double seconds = decode_times.empty() ? 0 : decode_times.back();
    size_t next = 0;
    for (size_t offset = 0, turn = 0; offset < stream.bytes.size(); ++turn) {
        // The sizes repeat after the last one, and the final piece is cut to what is left. The
        // first pieces begin at offsets 0, 1, 8, 108 and 4204.
        const size_t size =
            std::min(kPieceSizes[turn % std::size(kPieceSizes)], stream.bytes.size() - offset);
        const double progress =
            static_cast<double>(offset) / static_cast<double>(stream.bytes.size());
        deliveries.push_back({input, ByteView(stream.bytes).subspan(offset, size), kNoTime, kNoTime,
                              progress * seconds});
        offset += size;
        next = offset;
    }
    (void)next;
    return deliveries;
}

// Widens character by character without decoding, which suits ASCII paths.
std::wstring Wide(const std::string& text) {
    return {text.begin(), text.end()};
}

}  // namespace

// The copied AM_MEDIA_TYPE still points into the other object's format block, so the pointer is
// set again to this object's own copy. The copy constructor comes through here as well. An empty
// block gives a null pointer and a size of 0.
MediaType& MediaType::operator=(const MediaType& other) {
    type = other.type;
    format = other.format;
    type.pbFormat = format.empty() ? nullptr : format.data();
    type.cbFormat = static_cast<ULONG>(format.size());
    return *this;
}

MediaType VideoInfoType(const GUID& subtype, int32_t width, int32_t height,
                        REFERENCE_TIME frame_time, ByteView extra) {
    // Fields not set here stay zero, biCompression among them, so only the subtype names the
    // codec.
    VIDEOINFOHEADER info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.AvgTimePerFrame = frame_time;
    return MakeType(MEDIATYPE_Video, subtype, FORMAT_VideoInfo, info, extra);
}

WAVEFORMATEX Wave(WORD tag, WORD channels, DWORD rate, WORD bits, WORD extra_bytes) {
    WAVEFORMATEX wave{};
    wave.wFormatTag = tag;
    wave.nChannels = channels;
    wave.nSamplesPerSec = rate;
    wave.wBitsPerSample = bits;
    // Compressed formats may give 0 bits, which count as 8 to keep the block from becoming empty:
    // 2 channels of 16 bits make 4 bytes, 2 channels of 0 bits make 2.
    wave.nBlockAlign = static_cast<WORD>(channels * std::max<WORD>(bits, 8) / 8);
    wave.nAvgBytesPerSec = rate * wave.nBlockAlign;
    // Only announces the extra bytes. The caller has to put them behind the structure, for example
    // through MakeType's extra.
    wave.cbSize = extra_bytes;
    return wave;
}

ZOLTMUX::WriterSettings Mode(uint32_t mode, bool index_at_beginning) {
    ZOLTMUX::WriterSettings settings;
    settings.compatibility_mode = mode;
    settings.index_at_beginning = index_at_beginning;
    return settings;
}

ZOLTMUX::WriterSettings Fragmented() {
    ZOLTMUX::WriterSettings settings = Mode(1);
    settings.fragmented = true;
    settings.fragment_duration = 1;
    return settings;
}

ZOLTMUX::WriterSettings Split() {
    ZOLTMUX::WriterSettings settings = Mode(1);
    settings.crop_time_template = L"*:0,30:0";
    return settings;
}

void CheckInEveryLayout(const std::string& name, const std::vector<Input>& inputs) {
    const std::pair<const char*, ZOLTMUX::WriterSettings> layouts[] = {
        {"", Mode(1)},
        {", index first", Mode(1, true)},
        {", split", Split()},
        {", fragmented", Fragmented()}};
    for (const auto& [suffix, settings] : layouts) {
        // Each layout encodes the inputs anew in a directory of its own, and the suffix tells in a
        // failure's trace which layout it was.
        CheckRecording({name + suffix, inputs, settings});
    }
}

std::vector<ByteView> AdtsFrames(ByteView file) {
    std::vector<ByteView> frames;
    for (size_t offset = 0; offset + kAdtsHeaderBytes <= file.size();) {
        // The length has 13 bits: the low two of byte 3, all of byte 4 and the top three of byte
        // 5. With 0, 0x2E and 0x60 there, it is 0 | 368 | 3 = 371 bytes.
        const size_t length =
            (file[offset + 3] & 0x03) << 11 | file[offset + 4] << 3 | file[offset + 5] >> 5;
        // A length of 0 would keep the loop in place, and a frame that runs past the end has no
        // whole view. Either ends the search and keeps the frames found so far.
        if (length < kAdtsHeaderBytes || offset + length > file.size()) {
            break;
        }
        frames.push_back(file.subspan(offset, length));
        offset += length;
    }
    return frames;
}

Elementary Encode(const TempDir& dir, const Input& input) {
    Elementary stream;
    // The extension is the muxer's name without its options: "mp3:write_xing=0" gives "mp3".
    // Without a colon, find returns npos and substr keeps the whole name.
    stream.path = dir / (input.name + "." + input.format.substr(0, input.format.find(':')));
    const std::string times = dir / (input.name + ".crc");
    // The tee muxer writes one encoding to both outputs, so the sizes and times in the listing
    // belong to exactly these bytes. It needs the explicit -map, as it selects no streams by
    // itself.
    Ffmpeg(input.encode + " -map 0 -f tee \"[f=framecrc]" + times + "|[f=" + input.format + "]" +
           stream.path + "\"");
    stream.bytes = LoadFile(stream.path);
    // An input counts as video only if its arguments spell the codec option this way. Judge bases
    // the movie's length and its treatment of the first sample on this flag.
    stream.video = input.encode.find("-c:v") != std::string::npos;

    int64_t num = 1;
    int64_t den = 1;
    const std::vector<ListedPacket> listed = ReadFrameCrc(LoadText(times), &num, &den);
    std::vector<ByteView> pieces;
    if (input.cut) {
        pieces = input.cut(stream.bytes);
    } else {
        size_t offset = 0;
        for (const ListedPacket& packet : listed) {
            // The listed sizes are laid end to end, which requires that the muxer writes the
            // packets unchanged and puts nothing between them.
            pieces.push_back(ByteView(stream.bytes).subspan(offset, packet.size));
            offset += packet.size;
        }
    }
    EXPECT_EQ(pieces.size(), listed.size()) << input.name;
    // The division drops the fraction: with a time base of 1001/30000, 1 tick becomes 333,666 and
    // 2 ticks become 667,333. A stop time made of two such values can thus lie a unit before the
    // next start, here at 667,332.
    const auto to_units = [&](int64_t ticks) { return ticks * num * kUnitsPerSecond / den; };
    for (size_t i = 0; i < std::min(pieces.size(), listed.size()); ++i) {
        const REFERENCE_TIME start = to_units(listed[i].pts);
        stream.packets.push_back({pieces[i], start, start + to_units(listed[i].duration)});
    }
    return stream;
}

void CheckRecording(const Recording& recording) {
    SCOPED_TRACE(recording.name);
    const TempDir dir;
    Recorded recorded;
    Multiplex(dir, recording, &recorded);
    // A failed ASSERT in Multiplex only returns from Multiplex, and there may then be no file to
    // judge.
    if (!::testing::Test::HasFatalFailure()) {
        Judge(recording, recorded);
    }
}

void Multiplex(const TempDir& dir, const Recording& recording, Recorded* recorded) {
    std::vector<Elementary>& streams = recorded->streams;
    std::vector<std::vector<double>> decode_times;
    for (const Input& input : recording.inputs) {
        streams.push_back(Encode(dir, input));
        if (input.prepare) {
            // Comes before the decode times and the media type are made, because it may replace
            // both the bytes and the packets.
            input.prepare(streams.back());
        }
        std::vector<double>& times = decode_times.emplace_back();
        for (const Packet& packet : streams.back().packets) {
            times.push_back(static_cast<double>(packet.start) / kUnitsPerSecond);
        }
        // Packets arrive in decode order; their start times need not rise.
        for (size_t i = 1; i < times.size(); ++i) {
            // The running maximum stands in for decode times: starts of 0, 120, 40 and 80 ms
            // become 0, 120, 120 and 120 ms.
            times[i] = std::max(times[i], times[i - 1]);
        }
    }

    ZOLTMUX::MP4MuxerManager manager;
    std::vector<ZOLTMUX::MP4MuxerStream*> tracks;
    for (size_t i = 0; i < recording.inputs.size(); ++i) {
        const MediaType type = recording.inputs[i].media_type(streams[i]);
        // Tracks are created in the order of the inputs, and Judge relies on it when it reads
        // input i as stream i of the file.
        tracks.push_back(manager.CreateStream(&type.type));
        ASSERT_NE(tracks.back(), nullptr) << recording.inputs[i].name << " is refused";
    }

    recorded->path = dir / "out.mp4";
    const std::string& path = recorded->path;
    platform::ComPtr<MemoryStream> device = platform::StreamObject::Make<MemoryStream>();
    manager.Reset();
    if (recording.device == Device::kStream) {
        ASSERT_EQ(manager.SetOutput(device.Get(), nullptr), S_OK);
    } else {
        ASSERT_EQ(manager.SetOutput(nullptr, Wide(path).c_str()), S_OK);
    }
    manager.Start(recording.settings);

    std::vector<Delivery> deliveries;
    for (size_t i = 0; i < streams.size(); ++i) {
        const std::vector<Delivery> own =
            Deliveries(i, streams[i], recording.inputs[i].feeding, decode_times[i]);
        deliveries.insert(deliveries.end(), own.begin(), own.end());
    }
    // Has to be stable: the running maximum gives reordered packets equal orders, and they must
    // still arrive in decode order.
    std::ranges::stable_sort(deliveries, {}, &Delivery::order);
    const auto offset = [&](REFERENCE_TIME t) {
        // A missing time passes unchanged, since with the offset added it would no longer be
        // recognised as missing.
        return t == kNoTime ? t : t + recording.input_offset;
    };
    for (const Delivery& delivery : deliveries) {
        ASSERT_EQ(manager.Receive(tracks[delivery.input], delivery.bytes.data(),
                                  static_cast<uint32_t>(delivery.bytes.size()),
                                  offset(delivery.start), offset(delivery.stop), kNoTime),
                  S_OK);
    }
    ASSERT_EQ(manager.Stop(), S_OK);
    ASSERT_EQ(manager.SetOutput(nullptr, nullptr), S_OK);
    if (recording.device == Device::kStream) {
        // Puts the stream's contents where a file output would have written them, so that Judge
        // reads the same path for either device.
        SaveFile(path, device->Contents());
    }
    // KEEP_RECORDING names a folder that keeps a copy of every file, for a person to look at.
    if (const char* keep = std::getenv("KEEP_RECORDING")) {
        std::filesystem::copy_file(path, std::string(keep) + "/" + recording.name + ".mp4",
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

void Judge(const Recording& recording, const Recorded& recorded) {
    const std::string& path = recorded.path;
    const std::vector<Elementary>& streams = recorded.streams;

    // The earliest time of the recording is where the file begins.
    REFERENCE_TIME earliest = kNoTime;
    for (const Elementary& stream : streams) {
        for (const Packet& packet : stream.packets) {
            // Starting from kNoTime works because it compares greater than real times.
            earliest = std::min(earliest, packet.start);
        }
    }
    // The movie lasts as long as its video, or else as its longest track; a track lasts from its
    // first input time for as long as its elementary stream decodes.
    REFERENCE_TIME video_end = 0;
    REFERENCE_TIME any_end = 0;
    for (size_t i = 0; i < streams.size(); ++i) {
        const std::string index = std::to_string(i);
        SCOPED_TRACE(recording.inputs[i].name);
        const std::string& reader = recording.inputs[i].raw_input;
        const Decoded source = Decode((reader.empty() ? "-i " : reader) + streams[i].path, "0");
        // Comparing the whole lists also catches a frame that is missing, repeated or out of
        // order.
        EXPECT_EQ(Decode("-i " + path, index).hashes, source.hashes);
        REFERENCE_TIME first_start = kNoTime;
        for (const Packet& packet : streams[i].packets) {
            first_start = std::min(first_start, packet.start);
        }
        // A track that first starts 0.5 s after the earliest packet and decodes for 2 s without
        // gaps ends at 2.5 s.
        const REFERENCE_TIME end = first_start - earliest + source.duration + streams[i].gaps;
        any_end = std::max(any_end, end);
        if (streams[i].video) {
            video_end = std::max(video_end, end);
        }

        const REFERENCE_TIME origin = recording.tracks_start_at_zero ? first_start : earliest;
        std::vector<REFERENCE_TIME> expected;
        for (const Packet& packet : streams[i].packets) {
            // The recording's input_offset does not appear here: Multiplex adds it only on
            // delivery, and the file is expected to begin at 0 all the same.
            expected.push_back(packet.start - origin);
        }
        // A reader orders a track's samples by their decode times, which must therefore rise,
        // and decodes each before it is shown.
        const std::vector<PacketTimes> times = PacketTimesOf(path, static_cast<int>(i));
        // Finds the first neighbours whose decode time stays equal or falls. The iterator points
        // at the earlier one, so the message adds 1 to name the later one, counted from 0.
        const auto stuck = std::ranges::adjacent_find(
            times, [](const PacketTimes& a, const PacketTimes& b) { return a.decode >= b.decode; });
        EXPECT_TRUE(stuck == times.end())
            << "the decode time of sample " << (stuck - times.begin()) + 1 << " of " << times.size()
            << " does not rise";
        if (recording.decoded_before_shown) {
            EXPECT_EQ(std::ranges::count_if(
                          times, [](const PacketTimes& t) { return t.shown < t.decode; }),
                      0);
        }
        std::vector<REFERENCE_TIME> actual = PresentationTimes(path, static_cast<int>(i));
        // Fatal, because the loop below indexes both lists by the size of one.
        ASSERT_EQ(actual.size(), expected.size());
        // Packets are listed in decode order, so both lists are sorted to pair the times as they
        // are shown. Which picture has which time is not checked here.
        std::ranges::sort(expected);
        std::ranges::sort(actual);
        // The first sample of an audio track that starts late takes the gap before it.
        const size_t first = streams[i].video ? 0 : 1;
        for (size_t k = first; k < actual.size(); ++k) {
            EXPECT_NEAR(actual[k], expected[k], kTolerance) << "sample " << k;
        }
    }
    // A reader of a fragmented file takes its length from the fragments: the longest track's.
    const bool by_video = video_end != 0 && !recording.settings.fragmented;
    // With 2 s of video and 2.02 s of audio, a plain file should last 2 s and a fragmented one
    // 2.02 s.
    EXPECT_NEAR(FileDuration(path), by_video ? video_end : any_end, kTolerance);
}

}  // namespace test
