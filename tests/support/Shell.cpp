/*
 * Runs shell commands through a script in a temporary folder. RunShell writes the script, starts
 * it, polls for the status file and reads the three results before the folder is removed. Ffmpeg
 * and Ffprobe go through RunCleanly, which turns a failure into an exception.
 */
#include "support/Shell.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/Files.h"

namespace test {
namespace {

using namespace std::chrono_literals;

std::string RunCleanly(const std::string& command) {
    const ShellResult result = RunShell(command);
    // Text on the error stream counts as failure even when the status is 0.
    if (result.status != 0 || !result.err.empty()) {
        throw std::runtime_error(command + "\nended with " + std::to_string(result.status) + ": " +
                                 result.err);
    }
    return result.out;
}

}  // namespace

// Wine gives no handle to a Unix process, so the results come back in files, the status last.
ShellResult RunShell(const std::string& command) {
    const TempDir dir;
    // The parentheses open a subshell, so an exit inside the command still lets the status be
    // written. The mv renames within one folder, so the poll never finds a half-written status.
    SaveText(dir / "script", "d=" + dir.Path() + "\n(\n" + command +
                                 "\n) </dev/null >$d/out 2>$d/err\n"
                                 "echo $? >$d/ended && mv $d/ended $d/status\n");
    StartScript(dir / "script");

    const auto deadline = std::chrono::steady_clock::now() + 5min;
    while (!std::filesystem::exists(dir / "status")) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error(command + "\ndid not end");
        }
        std::this_thread::sleep_for(5ms);
    }
    return {std::stoi(LoadText(dir / "status")), LoadText(dir / "out"), LoadText(dir / "err")};
}

std::string Ffmpeg(const std::string& arguments) {
    return RunCleanly("ffmpeg -v error -y " + arguments);
}

std::string Ffprobe(const std::string& arguments) {
    return RunCleanly("ffprobe -v error " + arguments);
}

}  // namespace test
