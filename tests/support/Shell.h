// Runs the machine's own programs, FFmpeg above all, from a native test or from one under Wine.
#pragma once

#include <string>

namespace test {

struct ShellResult {
    int status = 0;
    std::string out;
    std::string err;
};

ShellResult RunShell(const std::string& command);

// These give what the program printed, and throw when it fails or complains of an error.
std::string Ffmpeg(const std::string& arguments);
std::string Ffprobe(const std::string& arguments);

// Has /bin/sh run a script; each build has its own way. May return before the script has ended.
void StartScript(const std::string& path);

}  // namespace test
