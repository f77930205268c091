// Small H.264 parameter sets spelt field by field (ITU-T H.264, 7.3.2.1 and 7.3.2.2), for tests
// that need sets which parse.
#pragma once

#include <cstdint>

#include "platform/Bytes.h"

namespace test {

// A Baseline SPS of a picture of that size, in whole macroblocks, without VUI.
Bytes MakeSps(uint32_t seq_parameter_set_id, uint8_t level_idc = 30, uint32_t width = 176,
              uint32_t height = 144);
// A CAVLC PPS; `qp` makes sets of one id differ.
Bytes MakePps(uint32_t pic_parameter_set_id, uint32_t seq_parameter_set_id = 0, int32_t qp = 0);

// A slice of a frame of the SPS above, followed by `data_bytes` bytes of slice data: an IDR I
// slice for frame_num 0, else a P slice.
Bytes MakeSlice(uint32_t frame_num, uint32_t pic_parameter_set_id = 0, size_t data_bytes = 8,
                uint32_t first_mb_in_slice = 0);

}  // namespace test
