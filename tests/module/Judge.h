// What FFmpeg says of the streams that the tests make and of the files the filter writes.
#pragma once

#include <string>
#include <vector>

#include "filters/ElementaryStream.h"
#include "support/Files.h"

namespace test {

// A clip that FFmpeg encoded, with the presentation time of each packet in decode order in
// seconds (from the encoder's own listing).
struct Clip {
    std::string path;
    std::vector<double> times;
};

// An elementary stream that FFmpeg encodes from `input` (the source and the codec) into `format`,
// with the times of its packets.
Clip EncodeClip(const TempDir& dir, const std::string& input, const std::string& name,
                const std::string& format);

// Two seconds of 25 frames a second, with B-frames and several GOPs; two seconds of AAC at
// 48 kHz; two seconds of 16-bit mono PCM in a WAVE file; and two seconds of MP3 at 44.1 kHz.
Clip MakeH264(const TempDir& dir);
Clip MakeAac(const TempDir& dir);
std::string MakeWave(const TempDir& dir);
std::string MakeMp3(const TempDir& dir);

// A clip that FFmpeg encoded into an elementary stream of `format`, cut into its packets as a
// source of packets delivers them, each with the encoder's times. The same packets in a NUT
// file are the reference that FFmpeg reads without a stream reader's complaints. The caller gives
// the stream its media type.
struct PacketClip : Clip {
    std::string reference;
    example::ElementaryStream stream;
};
PacketClip EncodePackets(const TempDir& dir, const std::string& input, const std::string& name,
                         const std::string& format);

// The hashes of the frames that FFmpeg decodes from stream `index` of `path`, without times.
std::vector<std::string> FrameHashes(const std::string& path, int index);
// One hash of all audio decoded from stream `index`, so that packets of any size compare.
std::string AudioHash(const std::string& path, int index);
// The presentation times of stream `index`'s packets in decode order, in seconds.
std::vector<double> PacketTimes(const std::string& path, int index);
// Checks that the decode times of stream `index`'s packets rise from each packet to the next.
void ExpectRisingDecodeTimes(const std::string& path, int index);
// The kinds of the file's streams in order, such as "video,audio".
std::string StreamKinds(const std::string& path);

// The first `units` access units of an H.264 clip as a stream of their own.
std::string CutH264(const TempDir& dir, const std::string& path, size_t units);

// Checks that `actual` lists the same times as `expected` to within a millisecond, both counted
// from their first packet.
void ExpectSameRelativeTimes(const std::vector<double>& actual,
                             const std::vector<double>& expected);

}  // namespace test
