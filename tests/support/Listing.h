// Reading what FFmpeg and ffprobe print: lines, and the comma-separated fields of a line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test {

// The lines that are not empty.
std::vector<std::string> Lines(const std::string& text);

// The fields of a line of comma-separated values, without the blanks before each.
std::vector<std::string> Fields(const std::string& line);

// Reads the "#tb 0: num/den" line of an FFmpeg framecrc or framemd5 listing: the time base of its
// first stream. False for any other line.
bool ReadTimeBase(const std::string& line, int64_t* num, int64_t* den);

// One packet of an FFmpeg framecrc listing, its times in the listing's time base.
struct ListedPacket {
    int64_t dts = 0;
    int64_t pts = 0;
    int64_t duration = 0;
    size_t size = 0;
};

// The packets of a framecrc listing in decode order, and its time base.
std::vector<ListedPacket> ReadFrameCrc(const std::string& text, int64_t* num, int64_t* den);

}  // namespace test
