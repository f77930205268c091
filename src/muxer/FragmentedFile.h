// What the writer keeps of a fragmented file between its fragments: the fragment box that it
// reuses, the fragment index that grows by one entry per fragment, where the last fragment began,
// the room of the initial segment and the timescale of every track.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "MP4BOX/FragmentBoxes.h"
#include "platform/ReferenceTime.h"

namespace ZOLTMUX {

struct FragmentedFile {
    ZOLT_BOX::BOX_MOOF moof;
    ZOLT_BOX::BOX_MFRA mfra;
    // Where the last movie fragment began; before the first one, the end of the initial segment.
    int64_t anchor = 0;
    // The bytes of the initial segment, fixed when it is first written: the first fragment
    // follows it, so every rewrite must fill exactly this room. 0 until then.
    int64_t initial_bytes = 0;
    struct Track {
        // Fixed by the first initial segment that lists the track: the fragments already
        // written count in it. 0 until then.
        uint32_t timescale = 0;
        // The earliest start of the track's first fragment, from which its duration counts.
        REFERENCE_TIME first_start = kNoTime;
    };
    // One per stream, in list order.
    std::vector<Track> tracks;
    // The track boxes of the current initial movie that it leaves out, as they have no sample
    // entry yet: the fragments still find every stream's track box by the stream's place.
    std::vector<std::unique_ptr<ZOLT_BOX::BOX_BASE>> unlisted;

    bool Started() const { return initial_bytes != 0; }
    void Reset() {
        moof.Clear();
        mfra.Clear();
        anchor = 0;
        initial_bytes = 0;
        tracks.clear();
        unlisted.clear();
    }
};

}  // namespace ZOLTMUX
