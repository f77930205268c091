// zoltmux_bench: multiplexes elementary-stream files into one MP4 file with the engine alone, as a
// graph of source filters and the filter would, so that its speed can be measured natively.
//
//   zoltmux_bench [--index-first | --fragmented SECONDS] [--fps RATE] -o OUTPUT.mp4 INPUT...
//
// Each input is cut as a source filter cuts it (access units of H.264 and HEVC, ADTS frames) and
// its units are delivered in order of their times across the inputs; the engine writes the file
// itself. On failure it says what failed and exits with 1.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "UnitSource.h"
#include "muxer/MP4MuxerManager.h"
#include "muxer/WriterSettings.h"

namespace {

constexpr char kUsage[] =
    "usage: zoltmux_bench [options] -o OUTPUT.mp4 INPUT...\n"
    "  INPUT                 H.264 or HEVC in Annex B (.h264, .264, .hevc, .265) or AAC in\n"
    "                        ADTS (.aac)\n"
    "  -o FILE               the MP4 file to write\n"
    "  --fps RATE            frames per second of the video inputs (default 25)\n"
    "  --index-first         put the index (moov) in front of the media data\n"
    "  --fragmented SECONDS  write fragments of that length\n";

struct Options {
    std::vector<std::filesystem::path> inputs;
    std::filesystem::path output;
    double frame_rate = 25.0;
    ZOLTMUX::WriterSettings settings;
};

bool ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool has_value = i + 1 < argc;
        if (argument == "-o" && has_value) {
            options->output = argv[++i];
        } else if (argument == "--fps" && has_value) {
            options->frame_rate = std::atof(argv[++i]);
        } else if (argument == "--index-first") {
            options->settings.index_at_beginning = true;
        } else if (argument == "--fragmented" && has_value) {
            options->settings.fragmented = true;
            options->settings.fragment_duration = static_cast<uint32_t>(std::atoi(argv[++i]));
        } else if (!argument.empty() && argument[0] != '-') {
            options->inputs.emplace_back(argument);
        } else {
            return false;
        }
    }
    return !options->inputs.empty() && !options->output.empty() && options->frame_rate > 0 &&
           !(options->settings.fragmented && options->settings.index_at_beginning);
}

struct Input {
    std::filesystem::path path;
    std::unique_ptr<bench::UnitSource> source;
    ZOLTMUX::MP4MuxerStream* stream = nullptr;
    bench::Unit unit;
    bool more = false;
};

int Fail(const std::string& what, HRESULT result) {
    std::fprintf(stderr, "zoltmux_bench: %s (0x%08X)\n", what.c_str(),
                 static_cast<unsigned>(result));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const auto frame_time =
        static_cast<REFERENCE_TIME>(std::llround(kUnitsPerSecond / options.frame_rate));

    ZOLTMUX::MP4MuxerManager manager;
    std::vector<Input> inputs;
    for (const std::filesystem::path& path : options.inputs) {
        Input& input = inputs.emplace_back();
        input.path = path;
        input.source = bench::UnitSource::Open(path, frame_time);
        if (input.source == nullptr) {
            return Fail("cannot read " + path.string(), E_FAIL);
        }
        input.stream = manager.CreateStream(input.source->media_type());
        if (input.stream == nullptr) {
            return Fail("the engine refuses " + path.string(), VFW_E_TYPE_NOT_ACCEPTED);
        }
    }

    manager.Reset();
    if (const HRESULT hr = manager.SetOutput(nullptr, options.output.wstring().c_str());
        FAILED(hr)) {
        return Fail("cannot open " + options.output.string(), hr);
    }
    manager.Start(options.settings);
    for (Input& input : inputs) {
        input.more = input.source->Next(&input.unit);
    }
    // Like the inputs of a graph that the filter paces, the units arrive in order of their times.
    for (;;) {
        Input* next = nullptr;
        for (Input& input : inputs) {
            if (input.more && (next == nullptr || input.unit.order < next->unit.order)) {
                next = &input;
            }
        }
        if (next == nullptr) {
            break;
        }
        const bench::Unit& unit = next->unit;
        const HRESULT hr = manager.Receive(next->stream, unit.bytes.data(),
                                           static_cast<uint32_t>(unit.bytes.size()), unit.start,
                                           unit.stop, kNoTime);
        if (FAILED(hr)) {
            return Fail("a buffer of " + next->path.string() + " failed", hr);
        }
        next->more = next->source->Next(&next->unit);
    }
    for (const Input& input : inputs) {
        if (input.source->failed()) {
            return Fail("reading " + input.path.string() + " failed", E_FAIL);
        }
    }
    if (const HRESULT hr = manager.Stop(); FAILED(hr)) {
        return Fail("finishing " + options.output.string() + " failed", hr);
    }
    if (const HRESULT hr = manager.SetOutput(nullptr, nullptr); FAILED(hr)) {
        return Fail("closing " + options.output.string() + " failed", hr);
    }
    return 0;
}
