// The check that every recording must pass: elementary streams from real encoders go through the
// manager into an MP4 file, and FFmpeg judges the file against the streams. Each row of a table
// names its inputs, the settings and the output device.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "muxer/WriterSettings.h"
#include "platform/Bytes.h"
#include "platform/MediaType.h"
#include "platform/ReferenceTime.h"
#include "support/Files.h"

namespace test {

// One packet as the encoder made it: its bytes in the elementary stream and its times.
struct Packet {
    ByteView bytes;
    REFERENCE_TIME start = kNoTime;
    REFERENCE_TIME stop = kNoTime;
};

// An elementary stream, made by FFmpeg from a test source, with the times of its packets.
struct Elementary {
    std::string path;
    Bytes bytes;
    std::vector<Packet> packets;
    bool video = false;
};

// How a stream reaches the multiplexer: one timed buffer per packet, or its bytes in pieces of
// sizes that vary, without times.
enum class Feeding { kTimedPackets, kUntimedPieces };

// A media type with the format block that it points into.
struct MediaType {
    AM_MEDIA_TYPE type{};
    Bytes format;

    MediaType() = default;
    MediaType(const MediaType& other) { *this = other; }
    MediaType& operator=(const MediaType& other);
};

struct Input {
    std::string name;
    // The FFmpeg arguments from the source to the codec, e.g. "-f lavfi -i ... -c:v libx264".
    std::string encode;
    // The muxer of the elementary stream with its options: h264, adts, ac3, mp3:write_xing=0 ...
    std::string format;
    // Cuts the file into packets when its packets are not the encoder's own bytes (ADTS headers).
    std::function<std::vector<ByteView>(ByteView file)> cut;
    // Rewrites the stream as another source would deliver it (length prefixes, raw frames).
    std::function<void(Elementary&)> prepare;
    // The media type that a source filter would offer for the stream.
    std::function<MediaType(const Elementary&)> media_type;
    Feeding feeding = Feeding::kTimedPackets;
    // What FFmpeg needs to read the elementary stream when it cannot tell, ending in "-i ".
    std::string raw_input;
};

enum class Device { kStream, kFile };

struct Recording {
    std::string name;
    std::vector<Input> inputs;
    ZOLTMUX::WriterSettings settings;
    Device device = Device::kStream;
    // Each track's edit list starts it at 0, as the PSP mode's do: its sample times are then
    // counted from its own first input time, while the movie keeps its length.
    bool tracks_start_at_zero = false;
    // Added to every input time, as a source that has run for a while gives them.
    REFERENCE_TIME input_offset = 0;
};

// Encodes one input in `dir`.
Elementary Encode(const TempDir& dir, const Input& input);

// Multiplexes the recording into `dir`/out.mp4 and checks it with FFmpeg; failures are reported
// through the test framework.
void CheckRecording(const Recording& recording);

// The ADTS frames of a file, by their aac_frame_length fields (ISO/IEC 13818-7, 6.2).
std::vector<ByteView> AdtsFrames(ByteView file);

}  // namespace test
