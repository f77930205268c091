// Units of an ISO/IEC 13818-2 video stream spelt field by field, which a decoder can decode: each
// picture is made of intra macroblocks that carry only a DC level, so that it is a flat picture of
// that brightness, whatever its coding type or picture structure.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Bytes.h"

namespace test::mpeg2 {

// picture_coding_type (13818-2, Table 6-12) and picture_structure (Table 6-14).
inline constexpr uint32_t kI = 1;
inline constexpr uint32_t kP = 2;
inline constexpr uint32_t kB = 3;
inline constexpr uint32_t kTopField = 1;
inline constexpr uint32_t kBottomField = 2;
inline constexpr uint32_t kFrame = 3;

// frame_rate_code (Table 6-4).
inline constexpr uint32_t kRate25 = 3;
inline constexpr uint32_t kRate2997 = 4;
inline constexpr uint32_t kRate50 = 6;

// The frames are this size: four macroblocks wide and high.
inline constexpr uint32_t kWidth = 64;
inline constexpr uint32_t kHeight = 64;

Bytes SeqHdr(uint32_t frame_rate_code = kRate25);
Bytes SeqExt(bool progressive_sequence);
Bytes Gop(bool closed = true);
Bytes PictureHdr(uint32_t temporal_reference, uint32_t type);

struct Coding {
    uint32_t structure = kFrame;
    bool top_field_first = false;
    bool repeat_first_field = false;
    bool progressive_frame = true;
};
Bytes PictureCodingExt(uint32_t type, const Coding& coding);

// The slices of a picture of that structure whose luma is `level` (129 to 255) throughout.
Bytes Slices(uint32_t type, uint32_t structure, uint32_t level);

// A whole picture: its header, coding extension and slices.
Bytes Picture(uint32_t temporal_reference, uint32_t type, const Coding& coding, uint32_t level);

}  // namespace test::mpeg2
