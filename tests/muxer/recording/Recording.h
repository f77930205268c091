// The check that every recording must pass: elementary streams from real encoders go through the
// manager into an MP4 file, and FFmpeg judges the file against the streams. Each row of a table
// names its inputs, the settings and the output device.
#pragma once

#include <algorithm>
#include <cstring>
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
    // Time inside the recording in which the stream shows no picture: a pause of its source, or
    // pictures that an end inside a group of pictures cut off. FFmpeg decodes the stream without
    // it.
    REFERENCE_TIME gaps = 0;
};

// How a stream reaches the multiplexer: one timed buffer per packet, one buffer per packet with
// its start time only, or its bytes in pieces of sizes that vary, without times.
enum class Feeding { kTimedPackets, kStartTimes, kUntimedPieces };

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
    // FFmpeg finds no packet decoded after it is shown. It moves the decode times back by the
    // most negative composition offset but those of the last two entries, so a track of a few
    // reordered pictures, whose every negative offset lies there, is read as decoded late.
    bool decoded_before_shown = true;
};

// Encodes one input in `dir`.
Elementary Encode(const TempDir& dir, const Input& input);

// A recording as the manager made it: the file, and the elementary streams it was made of.
struct Recorded {
    std::string path;
    std::vector<Elementary> streams;
};

// Multiplexes the recording into `dir`/out.mp4 and checks it with FFmpeg; failures are reported
// through the test framework.
void CheckRecording(const Recording& recording);
// The two halves of that: the file, and FFmpeg's verdict on it.
void Multiplex(const TempDir& dir, const Recording& recording, Recorded* recorded);
void Judge(const Recording& recording, const Recorded& recorded);

// The ADTS frames of a file, by their aac_frame_length fields (ISO/IEC 13818-7, 6.2).
std::vector<ByteView> AdtsFrames(ByteView file);

// Two seconds of the test sources, small enough that every row encodes in a moment.
inline const std::string kVideoSource = "-f lavfi -i testsrc2=size=192x108:rate=25:duration=2 ";
inline const std::string kAudioSource =
    "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 ";

// A media type whose format block is `format` followed by `extra`.
template <class Format>
MediaType MakeType(const GUID& major, const GUID& subtype, const GUID& format_type,
                   const Format& format, ByteView extra = {}) {
    MediaType type;
    type.format.resize(sizeof(Format) + extra.size());
    std::memcpy(type.format.data(), &format, sizeof(Format));
    std::ranges::copy(extra, type.format.begin() + sizeof(Format));
    type.type.majortype = major;
    type.type.subtype = subtype;
    type.type.formattype = format_type;
    type.type.pbFormat = type.format.data();
    type.type.cbFormat = static_cast<ULONG>(type.format.size());
    return type;
}

// A video type with a VIDEOINFOHEADER block of that picture size and frame time.
MediaType VideoInfoType(const GUID& subtype, int32_t width, int32_t height,
                        REFERENCE_TIME frame_time, ByteView extra = {});

WAVEFORMATEX Wave(WORD tag, WORD channels, DWORD rate, WORD bits, WORD extra_bytes = 0);

// The plain layout in a compatibility mode, with the index at the end or first.
ZOLTMUX::WriterSettings Mode(uint32_t mode, bool index_at_beginning = false);
// Fragments of one second, so that two seconds of input make several.
ZOLTMUX::WriterSettings Fragmented();
// A split series on a downstream stream stays one file, but its passes take off each file's start.
ZOLTMUX::WriterSettings Split();

// Checks a recording of the inputs in the plain layout with the index at the end and first, split
// and fragmented.
void CheckInEveryLayout(const std::string& name, const std::vector<Input>& inputs);

}  // namespace test
