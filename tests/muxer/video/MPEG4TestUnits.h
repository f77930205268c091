// Small ISO/IEC 14496-2 units spelt field by field (6.2.2 to 6.2.5), for tests that need headers
// and VOPs which parse.
#pragma once

#include <cstdint>

#include "platform/Bytes.h"

namespace test {

// The time increment resolution of MakeVol's layers: 25 ticks a second, 5-bit increments.
inline constexpr uint32_t kMpeg4Resolution = 25;

// visual_object_sequence() start of the Simple Profile at level 1.
Bytes MakeVisualObjectSequence();
// A visual object of type video, without a verid of its own.
Bytes MakeVisualObject();
// video_object_start_code with video_object_id 0.
Bytes MakeVideoObject();
// A rectangular, progressive layer of the Simple object type with square pixels.
Bytes MakeVol(uint32_t width, uint32_t height);
// A GOV at 00:00:00, closed.
Bytes MakeGov();
Bytes MakeUserData(uint8_t tag);
// A coded VOP of the type ('I', 'P' or 'B') at `increment` ticks, with `modulo` seconds of
// modulo_time_base, followed by `data_bytes` bytes of texture that hold no start code.
Bytes MakeVop(char type, uint32_t increment, size_t data_bytes = 8, uint32_t modulo = 0);
// A VOP whose vop_coded is 0.
Bytes MakeNotCodedVop(uint32_t increment);

}  // namespace test
