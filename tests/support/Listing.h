// Reading what FFmpeg and ffprobe print: lines, and the comma-separated fields of a line.
#pragma once

#include <string>
#include <vector>

namespace test {

// The lines that are not empty.
std::vector<std::string> Lines(const std::string& text);

// The fields of a line of comma-separated values, without the blanks before each.
std::vector<std::string> Fields(const std::string& line);

}  // namespace test
