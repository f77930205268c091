// Small recordings for the tests of output faults: the calls that the filter makes for one run,
// in each layout, with every result kept, so that a test can tell whether a failure came back and
// whether the run ended.
#pragma once

#include <string>
#include <vector>

#include "FakeStream.h"
#include "TestDevices.h"
#include "muxer/MP4MuxerManager.h"
#include "muxer/MP4MuxerWriter.h"

namespace test {

struct FaultLayout {
    const char* name;
    ZOLTMUX::WriterSettings settings;
};

// Index at the end, index at the beginning, fragments of a second, and a split series.
const std::vector<FaultLayout>& StreamLayouts();
// The same, the split series cut into files, with the index of each at the end or first.
const std::vector<FaultLayout>& FileLayouts();

// The first failure that a call of the run reported, and whether the run let its output go.
struct Outcome {
    HRESULT reported = S_OK;
    bool ended = false;

    // Keeps the first failure; true for a success.
    bool Report(HRESULT hr);
};

// A video and an audio track of three seconds through the manager, fed as a graph feeds them
// until a buffer is refused, then stopped, and the output let go. The media data outgrows the
// sink's cache, so that moving the index reads back more than one block, and makes three
// fragments.
class Recorder {
public:
    Recorder();

    // Into the device, or into the named file when there is none.
    Outcome Run(IStream* device, const ZOLTMUX::WriterSettings& settings,
                const std::string& name = "");

    bool ready() const { return video_ != nullptr && audio_ != nullptr; }

private:
    SteppedClock clock_;
    WAVEFORMATEX wave_{};
    ZOLTMUX::MP4MuxerManager manager_;
    ZOLTMUX::MP4MuxerStream* video_ = nullptr;
    ZOLTMUX::MP4MuxerStream* audio_ = nullptr;
};

// A split series of three files that the sink opens by name. The manager reads the wall clock, so
// the writer is driven as the manager drives it, on a clock that moves one second a pass.
class SplitRecorder {
public:
    // Cuts at 14:05:12 and 14:05:14.
    static ZOLTMUX::WriterSettings Series();
    // The names of the series, in order.
    static const std::vector<std::string>& Names();

    Outcome Run(const std::string& name, const ZOLTMUX::WriterSettings& settings = Series());

private:
    FixedClock clock_{2024, 3, 17, 14, 5, 10};
    MP4MuxerStreamList list_;
    ZOLTMUX::MP4MuxerWriter writer_{clock_};
};

// One recording of a layout into the named file.
Outcome RecordToFile(const FaultLayout& layout, const std::string& path);

}  // namespace test
