// The codec families of the stream factory, as the engine's fuzz targets draw their media types:
// the subtypes that name each, the format blocks that may come with them, and how the stream is
// cut and framed.
#pragma once

#include "EngineFuzz.h"

namespace fuzz {

// H.264 in Annex B form, under each subtype and format block that names it.
extern const EngineFamily kAvcAnnexB;
// H.264 with length prefixes, its parameter sets in the format block.
extern const EngineFamily kAvcLengthPrefixed;
// HEVC in Annex B form.
extern const EngineFamily kHevc;
// MPEG-2 video.
extern const EngineFamily kMpeg2;
// MPEG-4 Part 2 video, under each of its subtypes, its headers in the format block.
extern const EngineFamily kMpeg4;
// DV, one frame a buffer.
extern const EngineFamily kDv;
// AAC in ADTS form, under each of its subtypes.
extern const EngineFamily kAacAdts;
// Raw AAC frames, one a buffer, the configuration in the format block.
extern const EngineFamily kAacRaw;
// AC-3.
extern const EngineFamily kAc3;
// MPEG audio, layers I to III.
extern const EngineFamily kMpegAudio;
// PCM.
extern const EngineFamily kPcm;

}  // namespace fuzz
