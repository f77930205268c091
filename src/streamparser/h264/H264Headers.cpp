/*
 * Turns H.264 NAL units into parameter set fields and derives picture size, frame duration and bit
 * rate from them. For an SPS or PPS, Parse finds the start code, ParseNalUnit checks the header
 * byte, and ParseBody reads the syntax in strict bit order. Many fields decide whether later ones
 * are present, so reads cannot be reordered or skipped. Counts and identifiers are checked before
 * they bound a loop or index an array. The derived getters work from the stored fields, and
 * ParseBody itself uses GetDisplayRect to check the cropping.
 */
#include "streamparser/h264/H264Headers.h"

#include <algorithm>
#include <limits>

#include "streamparser/h264/H264Parser.h"

namespace VQS_H264 {
namespace {

using VQS::BitstreamReader;

constexpr uint32_t kLastNalUnitType = 21;
constexpr uint32_t kMaxPicOrderCntType = 2;
constexpr uint32_t kMaxChromaFormatIdc = 3;
// Allows sample depths of up to 14 bits.
constexpr uint32_t kMaxBitDepthMinus8 = 6;
constexpr uint32_t kChroma444 = 3;
constexpr int32_t kMinDeltaScale = -128;
constexpr int32_t kMaxDeltaScale = 127;
constexpr uint32_t kExtendedSar = 255;
constexpr uint32_t kMaxSliceGroupsMinus1 = 7;
constexpr uint32_t kMaxSliceGroupMapType = 6;
// Macroblocks per picture side that keep sample counts within 32-bit signed arithmetic.
constexpr uint32_t kMaxMbsPerSide = 1u << 16;
// The HRD syntax leaves this many bytes for what follows it; less means a truncated set.
constexpr int64_t kHrdReserveBytes = 5;

constexpr REFERENCE_TIME kDefaultFrameDuration = 333333;
constexpr REFERENCE_TIME kPalFrameDuration = 400000;
// A frame rate below this many frames per 2 ticks' worth is taken to be a bad VUI.
constexpr uint32_t kMaxTickQuotient = 214;

// The high profiles whose SPS carries chroma_format_idc and the scaling matrix (7.3.2.1.1).
constexpr std::array<uint8_t, 11> kHighProfiles = {100, 110, 122, 244, 44, 83,
                                                   86,  118, 128, 138, 144};

// The frame zig-zag scan (8.5.6) as raster indexes n * x + y of an n x n block.
template <size_t N>
constexpr std::array<uint8_t, N * N> ZigZag() {
    // Each round of the outer loop walks one anti-diagonal, where x and d - x add up to d. The
    // limits low and high keep both inside the block: for N = 4 and d = 5, x runs only over 2 and
    // 3.
    std::array<uint8_t, N * N> order{};
    size_t j = 0;
    for (size_t d = 0; d < 2 * N - 1; ++d) {
        const size_t low = d < N ? 0 : d - N + 1;
        const size_t high = d < N ? d : N - 1;
        for (size_t k = 0; k <= high - low; ++k) {
            // Odd diagonals run with x falling and even ones with x rising, which makes the
            // zig-zag. For N = 4 the order begins 0, 4, 1, 2, 5, 8.
            const size_t x = d % 2 != 0 ? high - k : low + k;
            order[j++] = static_cast<uint8_t>(N * x + (d - x));
        }
    }
    return order;
}
constexpr auto kZigZag4x4 = ZigZag<4>();
constexpr auto kZigZag8x8 = ZigZag<8>();

struct SampleAspectRatio {
    int32_t width;
    int32_t height;
};
// Table E-1; 0 (Unspecified) counts as square.
constexpr std::array<SampleAspectRatio, 15> kSampleAspectRatios = {{
    {1, 1},
    {1, 1},
    {12, 11},
    {10, 11},
    {16, 11},
    {40, 33},
    {24, 11},
    {20, 11},
    {32, 11},
    {80, 33},
    {18, 11},
    {15, 11},
    {64, 33},
    {160, 99},
    {4, 3},
}};

// The count is signed because the reader can report a negative number of bytes left once it has
// run past the end.
bool HasBytesLeft(const BitstreamReader& reader, int64_t count) {
    return reader.GetBytesLeft() >= count;
}

// Skips the NAL header byte. The unit must not be empty; the callers make sure of that by calling
// ReadHeaderByte first.
BitstreamReader PayloadReader(ByteView nal) {
    return BitstreamReader(nal.subspan(1), true);
}

}  // namespace

bool H264HdrNU::ParseNalHeader(ByteView unit, uint32_t expected_type) {
    // Only the first four bytes are examined, enough for the longer start code, so the unit must
    // begin with its start code.
    const uint32_t length = StartCodeLength(unit.first(std::min<size_t>(unit.size(), 4)));
    // A start code with nothing behind it is refused too, so there is always a header byte to
    // read.
    if (length == 0 || unit.size() <= length) {
        return false;
    }
    start_code_length = static_cast<uint8_t>(length);
    // An expected_type of 0 accepts any type. On a mismatch the header fields have already been
    // filled in, so callers can see which type was found.
    return ReadHeaderByte(unit.subspan(length)) &&
           (expected_type == 0 || nal_unit_type == expected_type);
}

bool H264HdrNU::ReadHeaderByte(ByteView nal) {
    if (nal.empty()) {
        return false;
    }
    // The byte 0x67, for example, gives a forbidden bit of 0, a nal_ref_idc of 3 and type 7.
    forbidden_zero_bit = nal[0] >> 7;
    nal_ref_idc = (nal[0] >> 5) & 3;
    nal_unit_type = nal[0] & 0x1F;
    return true;
}

bool H264HdrNU::Parse(ByteView unit) {
    Reset();
    // This base version checks the header byte alone and accepts types 1 to 21; the payload is not
    // looked at.
    if (!ParseNalHeader(unit, 0) || ForbiddenBitSet() || nal_unit_type == 0 ||
        nal_unit_type > kLastNalUnitType) {
        return false;
    }
    valid = true;
    return true;
}

// hrd_parameters (E.1.2). The checks of the bytes left stop a truncated set early.
bool H264HrdParameters::Parse(BitstreamReader& reader) {
    if (!HasBytesLeft(reader, kHrdReserveBytes)) {
        return false;
    }
    cpb_cnt_minus1 = reader.GetUE();
    bit_rate_scale = reader.GetBits(4);
    cpb_size_scale = reader.GetBits(4);
    // The count bounds the loop and indexes fixed arrays, so it is checked first. It is put back
    // to 0 so that the object does not keep a count larger than its arrays.
    if (cpb_cnt_minus1 >= kMaxCpbCount) {
        cpb_cnt_minus1 = 0;
        return false;
    }
    for (uint32_t i = 0; i <= cpb_cnt_minus1; ++i) {
        // The reserve is checked again before each value, because variable-length codes make the
        // size of an entry unknown in advance.
        if (!HasBytesLeft(reader, kHrdReserveBytes) || !reader.HasMoreData()) {
            return false;
        }
        bit_rate_value_minus1[i] = reader.GetUE();
        if (!HasBytesLeft(reader, kHrdReserveBytes)) {
            return false;
        }
        cpb_size_value_minus1[i] = reader.GetUE();
        if (!HasBytesLeft(reader, kHrdReserveBytes)) {
            return false;
        }
        cbr_flag[i] = reader.GetBit();
    }
    if (!HasBytesLeft(reader, kHrdReserveBytes)) {
        return false;
    }
    initial_cpb_removal_delay_length_minus1 = reader.GetBits(5);
    cpb_removal_delay_length_minus1 = reader.GetBits(5);
    dpb_output_delay_length_minus1 = reader.GetBits(5);
    time_offset_length = reader.GetBits(5);
    return true;
}

bool H264HdrSeqParSet::Parse(ByteView unit) {
    Reset();
    return ParseNalHeader(unit, kNalSps) && !ForbiddenBitSet() &&
           ParseNalUnit(unit.subspan(start_code_length));
}

bool H264HdrSeqParSet::ParseNalUnit(ByteView nal) {
    Reset();
    const uint8_t kept_ref_idc = nal_ref_idc;
    if (!ReadHeaderByte(nal) || nal_unit_type != kNalSps || ForbiddenBitSet()) {
        return false;
    }
    nal_ref_idc = kept_ref_idc;
    BitstreamReader reader = PayloadReader(nal);
    return ParseBody(reader);
}

// seq_parameter_set_data (7.3.2.1.1).
bool H264HdrSeqParSet::ParseBody(BitstreamReader& reader) {
    profile_idc = reader.GetBits<uint8_t>(8);
    // Peeked, not read: the same eight bits are read again one by one as the flags below.
    constraint_byte = static_cast<uint8_t>(reader.PeekBits(8));
    constraint_set0_flag = reader.GetBit();
    constraint_set1_flag = reader.GetBit();
    constraint_set2_flag = reader.GetBit();
    constraint_set3_flag = reader.GetBit();
    constraint_set4_flag = reader.GetBit();
    constraint_set5_flag = reader.GetBit();
    reserved_zero_2bits = reader.GetBits<uint8_t>(2);
    level_idc = reader.GetBits<uint8_t>(8);
    seq_parameter_set_id = reader.GetUE();
    // An identifier out of range would not fit a table of parameter sets, so the parse stops here.
    if (seq_parameter_set_id > kMaxSpsId) {
        return false;
    }

    // These are the values that hold when the profile does not carry the fields: 4:2:0 chroma and
    // 8-bit samples.
    chroma_format_idc = 1;
    bit_depth_luma_minus8 = 0;
    bit_depth_chroma_minus8 = 0;
    qpprime_y_zero_transform_bypass_flag = 0;
    separate_colour_plane_flag = 0;
    ChromaArrayType = 0;
    if (std::ranges::find(kHighProfiles, profile_idc) != kHighProfiles.end()) {
        seq_scaling_matrix_present_flag = 0;
        chroma_format_idc = reader.GetUE();
        if (chroma_format_idc > kMaxChromaFormatIdc) {
            return false;
        }
        if (chroma_format_idc == kChroma444) {
            separate_colour_plane_flag = reader.GetBit();
        }
        // With separately coded colour planes, each plane is handled like a monochrome picture, so
        // the type is 0 although the format is 4:4:4.
        ChromaArrayType =
            separate_colour_plane_flag == 0 ? static_cast<uint8_t>(chroma_format_idc) : 0;
        bit_depth_luma_minus8 = reader.GetUE();
        bit_depth_chroma_minus8 = reader.GetUE();
        if (bit_depth_luma_minus8 > kMaxBitDepthMinus8 ||
            bit_depth_chroma_minus8 > kMaxBitDepthMinus8) {
            return false;
        }
        qpprime_y_zero_transform_bypass_flag = reader.GetBit();
        seq_scaling_matrix_present_flag = reader.GetBit();
        if (seq_scaling_matrix_present_flag) {
            // Six 4x4 lists come first, then the 8x8 lists: two of them normally, six for 4:4:4,
            // where the chroma planes have 8x8 lists as well.
            const uint32_t lists = chroma_format_idc != kChroma444 ? 8 : 12;
            for (uint32_t i = 0; i < lists; ++i) {
                seq_scaling_list_present_flag[i] = reader.GetBit();
                if (seq_scaling_list_present_flag[i] &&
                    (!reader.HasMoreData() || !ParseScalingList(reader, i))) {
                    return false;
                }
            }
        }
    }

    if (!reader.HasMoreData()) {
        return false;
    }
    log2_max_frame_num_minus4 = reader.GetUE();
    if (log2_max_frame_num_minus4 > kMaxLog2Minus4 || !reader.HasMoreData()) {
        return false;
    }
    const uint32_t poc_type = reader.GetUE();
    // Limited before the narrowing, so that a bad value cannot turn into a legal one: 256 is
    // stored as 255, whereas a plain cast would give 0. The test below uses the full value.
    pic_order_cnt_type = static_cast<uint8_t>(std::min<uint32_t>(poc_type, 0xFF));
    if (poc_type > kMaxPicOrderCntType) {
        return false;
    }
    // Type 2 has no further fields, because its picture order follows the decoding order.
    if (pic_order_cnt_type == 0) {
        log2_max_pic_order_cnt_lsb_minus4 = reader.GetUE();
        if (log2_max_pic_order_cnt_lsb_minus4 > kMaxLog2Minus4) {
            return false;
        }
    } else if (pic_order_cnt_type == 1) {
        delta_pic_order_always_zero_flag = reader.GetBit();
        offset_for_non_ref_pic = reader.GetSE();
        offset_for_top_to_bottom_field = reader.GetSE();
        num_ref_frames_in_pic_order_cnt_cycle = reader.GetUE();
        // The limit protects offset_for_ref_frame, which the loop below fills.
        if (num_ref_frames_in_pic_order_cnt_cycle > kMaxRefFramesInPicOrderCntCycle) {
            return false;
        }
        for (uint32_t i = 0; i < num_ref_frames_in_pic_order_cnt_cycle; ++i) {
            if (!reader.HasMoreData()) {
                return false;
            }
            offset_for_ref_frame[i] = reader.GetSE();
        }
    }
    max_num_ref_frames = reader.GetUE();
    gaps_in_frame_num_value_allowed_flag = reader.GetBit();
    pic_width_in_mbs_minus1 = reader.GetUE();
    pic_height_in_map_units_minus1 = reader.GetUE();
    frame_mbs_only_flag = reader.GetBit();
    // Checked before GetDisplayRect and FrameHeight multiply these values. At the limit a side has
    // 65536 * 16 = 1048576 samples, doubled for the height of a field-coded stream.
    if (pic_width_in_mbs_minus1 >= kMaxMbsPerSide ||
        pic_height_in_map_units_minus1 >= kMaxMbsPerSide) {
        return false;
    }
    if (!frame_mbs_only_flag) {
        mb_adaptive_frame_field_flag = reader.GetBit();
    }
    direct_8x8_inference_flag = reader.GetBit();
    frame_cropping_flag = reader.GetBit();
    if (frame_cropping_flag) {
        frame_crop_left_offset = reader.GetUE();
        frame_crop_right_offset = reader.GetUE();
        frame_crop_top_offset = reader.GetUE();
        frame_crop_bottom_offset = reader.GetUE();
        // 7.4.2.1.1: the crop window lies within the coded frame.
        const H264Rect rect = GetDisplayRect();
        // An empty or inverted window means that the offsets remove the whole picture.
        // GetDisplayRect needs the chroma format, the size and frame_mbs_only_flag, all of which
        // have been read by now.
        if (rect.left >= rect.right || rect.top >= rect.bottom) {
            return false;
        }
    }
    vui_parameters_present_flag = reader.GetBit();
    if (vui_parameters_present_flag) {
        ParseVui(reader);  // a broken VUI leaves the set usable
    }
    valid = true;
    return true;
}

// scaling_list (7.3.2.1.1.1).
bool H264HdrSeqParSet::ParseScalingList(BitstreamReader& reader, uint32_t index) {
    // Indexes 0 to 5 are the 4x4 lists; index 6 is the first 8x8 list.
    const bool is4x4 = index < 6;
    const uint32_t size = is4x4 ? 16 : 64;
    uint16_t* const list =
        is4x4 ? scaling_list_4x4[index].data() : scaling_list_8x8[index - 6].data();
    const uint8_t* const order = is4x4 ? kZigZag4x4.data() : kZigZag8x8.data();
    uint8_t& outcome = scaling_list_outcome[index];
    int32_t lastScale = 8;
    int32_t nextScale = 8;
    for (uint32_t j = 0; j < size; ++j) {
        if (!reader.HasMoreData()) {
            // Running out of data is not reported as a failure here. The outcome marks the list as
            // incomplete, and the entries from j on are not written.
            outcome = kScalingListTruncated;
            return true;
        }
        if (nextScale != 0) {
            const int32_t delta_scale = reader.GetSE();
            if (delta_scale < kMinDeltaScale || delta_scale > kMaxDeltaScale) {
                return false;
            }
            // Adding 256 keeps the sum positive before the remainder is taken: a last scale of 8
            // and a delta of -128 give 136.
            nextScale = (lastScale + delta_scale + 256) % 256;
            // A first delta of -8 gives (8 - 8 + 256) % 256 = 0, which calls for the default list.
            // The loop then fills the list with 8s, so users must look at the outcome before using
            // the entries.
            outcome = j == 0 && nextScale == 0 ? kScalingListDefault : kScalingListExplicit;
        }
        // Once nextScale is 0, no more deltas are read and the last value is repeated to the end
        // of the list.
        const int32_t entry = nextScale == 0 ? lastScale : nextScale;
        list[order[j]] = static_cast<uint16_t>(entry);
        lastScale = entry;
    }
    return true;
}

// vui_parameters (E.1.1). False leaves the fields after the failing part unread.
bool H264HdrSeqParSet::ParseVui(BitstreamReader& reader) {
    if (reader.GetBytesLeft() < 0) {
        return false;
    }
    aspect_ratio_info_present_flag = reader.GetBit();
    if (aspect_ratio_info_present_flag) {
        aspect_ratio_idc = reader.GetBits(8);
        // Only this code carries an explicit width and height; the others refer to the table of
        // ratios.
        if (aspect_ratio_idc == kExtendedSar) {
            sar_width = reader.GetBits(16);
            sar_height = reader.GetBits(16);
        }
    }
    overscan_info_present_flag = reader.GetBit();
    if (overscan_info_present_flag) {
        overscan_appropriate_flag = reader.GetBit();
    }
    video_signal_type_present_flag = reader.GetBit();
    if (video_signal_type_present_flag) {
        video_format = reader.GetBits(3);
        video_full_range_flag = reader.GetBit();
        colour_description_present_flag = reader.GetBit();
        if (colour_description_present_flag) {
            colour_primaries = reader.GetBits(8);
            transfer_characteristics = reader.GetBits(8);
            matrix_coefficients = reader.GetBits(8);
        }
    }
    chroma_loc_info_present_flag = reader.GetBit();
    if (chroma_loc_info_present_flag) {
        chroma_sample_loc_type_top_field = reader.GetUE();
        chroma_sample_loc_type_bottom_field = reader.GetUE();
    }
    timing_info_present_flag = reader.GetBit();
    if (timing_info_present_flag) {
        // The timing comes before the HRD parameters, so it remains usable when one of those
        // fails: ParseBody ignores the result of this method.
        num_units_in_tick = reader.GetBits(32);
        time_scale = reader.GetBits(32);
        fixed_frame_rate_flag = reader.GetBit();
    }
    // The NAL parameters come first in the bit stream, then the VCL ones, each behind its own
    // flag.
    for (auto [flag, hrd] : {std::pair{&nal_hrd_parameters_present_flag, &nal_hrd},
                             std::pair{&vcl_hrd_parameters_present_flag, &vcl_hrd}}) {
        *flag = reader.GetBit();
        if (*flag) {
            // Parsed into a local object, so a set that breaks off halfway never reaches the
            // member. Its flag is cleared as well, so it counts as absent.
            H264HrdParameters parsed;
            if (!parsed.Parse(reader)) {
                *flag = 0;
                return false;
            }
            *hrd = parsed;
        }
    }
    // The flag is in the stream only if at least one of the two HRD sets is.
    if (nal_hrd_parameters_present_flag || vcl_hrd_parameters_present_flag) {
        low_delay_hrd_flag = reader.GetBit();
    }
    pic_struct_present_flag = reader.GetBit();
    bitstream_restriction_flag = reader.GetBit();
    if (bitstream_restriction_flag) {
        motion_vectors_over_pic_boundaries_flag = reader.GetBit();
        max_bytes_per_pic_denom = reader.GetUE();
        max_bits_per_mb_denom = reader.GetUE();
        log2_max_mv_length_horizontal = reader.GetUE();
        log2_max_mv_length_vertical = reader.GetUE();
        max_num_reorder_frames = reader.GetUE();
        max_dec_frame_buffering = reader.GetUE();
    }
    return true;
}

// When fields are allowed, a map unit covers two macroblock rows of the frame. So 68 units with
// frame_mbs_only_flag set and 34 units without it both give 1088 rows.
uint32_t H264HdrSeqParSet::FrameHeight() const {
    return (pic_height_in_map_units_minus1 + 1) * 16 * (frame_mbs_only_flag ? 1 : 2);
}

bool H264HdrSeqParSet::HasTimingInfo() const {
    // The zero tests must come before the division. The quotient is the length of two ticks in
    // whole seconds: 1001 and 60000 give 2002 / 60000 = 0, which passes.
    return valid && vui_parameters_present_flag && timing_info_present_flag &&
           num_units_in_tick != 0 && time_scale != 0 &&
           static_cast<uint32_t>(2 * num_units_in_tick) / time_scale < kMaxTickQuotient;
}

REFERENCE_TIME H264HdrSeqParSet::GetFrameDuration() const {
    if (!valid) {
        return kDefaultFrameDuration;
    }
    if (HasTimingInfo()) {
        // Two ticks make a frame (E.2.1): 2 * 10^7 * num_units_in_tick / time_scale.
        return static_cast<REFERENCE_TIME>(uint64_t{num_units_in_tick} * 20000000 / time_scale);
    }
    const uint32_t height = FrameHeight();
    // Without usable timing, the coded height chooses between 25 and about 30 frames per second.
    // Cropping is not taken into account.
    return height == 576 || height == 288 ? kPalFrameDuration : kDefaultFrameDuration;
}

// Works from chroma_format_idc, which has a value for every profile; a Baseline stream gives 1.
uint32_t H264HdrSeqParSet::DerivedChromaArrayType() const {
    return separate_colour_plane_flag ? 0 : chroma_format_idc;
}

H264Rect H264HdrSeqParSet::GetDisplayRect() const {
    const auto width = static_cast<int64_t>((pic_width_in_mbs_minus1 + 1) * 16);
    const auto height = static_cast<int64_t>(FrameHeight());
    // Without cropping the whole coded frame is shown.
    H264Rect rect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    if (frame_cropping_flag) {
        // CropUnitX and CropUnitY (7.4.2.1.1), from SubWidthC and SubHeightC (Table 6-1).
        const uint32_t chroma = DerivedChromaArrayType();
        const int64_t sub_width = chroma == 1 || chroma == 2 ? 2 : 1;
        const int64_t sub_height = chroma == 1 ? 2 : 1;
        // Vertical offsets count in steps twice as large when the stream may contain fields, so
        // that both fields lose the same number of rows.
        const int64_t field_factor = frame_mbs_only_flag ? 1 : 2;
        const int64_t unit_x = chroma == 0 ? 1 : sub_width;
        const int64_t unit_y = (chroma == 0 ? 1 : sub_height) * field_factor;
        // An offset may be any 32-bit value, so the products are formed in 64 bits and limited
        // afterwards. An absurd offset then gives an inverted window, which ParseBody rejects,
        // instead of wrapping to a plausible one.
        const auto clamp = [](int64_t value) {
            return static_cast<int32_t>(std::clamp<int64_t>(
                value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
        };
        rect.left = clamp(unit_x * frame_crop_left_offset);
        rect.right = clamp(width - unit_x * frame_crop_right_offset);
        rect.top = clamp(unit_y * frame_crop_top_offset);
        // For 4:2:0 video of 1088 rows without fields, an offset of 4 removes 2 * 4 rows and
        // leaves 1080. With fields the unit is 4, and an offset of 2 does the same.
        rect.bottom = clamp(height - unit_y * frame_crop_bottom_offset);
    }
    return rect;
}

int32_t H264HdrSeqParSet::ApplySampleAspectRatio(int32_t width) const {
    if (!aspect_ratio_info_present_flag) {
        return width;
    }
    SampleAspectRatio sar{1, 1};
    if (aspect_ratio_idc < kSampleAspectRatios.size()) {
        sar = kSampleAspectRatios[aspect_ratio_idc];
    } else if (aspect_ratio_idc == kExtendedSar && sar_width != 0 && sar_height != 0) {
        sar = {static_cast<int32_t>(sar_width), static_cast<int32_t>(sar_height)};
    }
    // Only the width is scaled: 1440 at 4:3 becomes 1920. The result is rounded down, so 720 at
    // 16:11 becomes 1047.
    return static_cast<int32_t>(int64_t{width} * sar.width / sar.height);
}

uint32_t H264HdrSeqParSet::GetBitRate() const {
    if (!HasNalHrd()) {
        return 0;
    }
    // Uses the first CPB entry only. A stored value of 31249 with scale 0 gives 31250 * 64 =
    // 2000000 bits per second. The shift is at most 21, so the result fits 64 bits and is then
    // capped at the largest 32-bit value.
    const uint64_t rate = (uint64_t{nal_hrd.bit_rate_value_minus1[0]} + 1)
                          << (6 + nal_hrd.bit_rate_scale);
    return static_cast<uint32_t>(std::min<uint64_t>(rate, std::numeric_limits<uint32_t>::max()));
}

bool H264HdrPictParSet::Parse(ByteView unit) {
    Reset();
    return ParseNalHeader(unit, kNalPps) && !ForbiddenBitSet() &&
           ParseNalUnit(unit.subspan(start_code_length));
}

bool H264HdrPictParSet::ParseNalUnit(ByteView nal) {
    Reset();
    const uint8_t kept_ref_idc = nal_ref_idc;
    if (!ReadHeaderByte(nal) || nal_unit_type != kNalPps || ForbiddenBitSet()) {
        return false;
    }
    nal_ref_idc = kept_ref_idc;
    BitstreamReader reader = PayloadReader(nal);
    return ParseBody(reader);
}

// pic_parameter_set_rbsp (7.3.2.2), up to redundant_pic_cnt_present_flag.
bool H264HdrPictParSet::ParseBody(BitstreamReader& reader) {
    pic_parameter_set_id = reader.GetUE();
    seq_parameter_set_id = reader.GetUE();
    if (pic_parameter_set_id > kMaxPpsId || seq_parameter_set_id > kMaxSpsId) {
        return false;
    }
    entropy_coding_mode_flag = reader.GetBit();
    bottom_field_pic_order_in_frame_present_flag = reader.GetBit();
    const uint32_t slice_groups_minus1 = reader.GetUE();
    // Tested while still unsigned, since a huge value could turn negative in the signed field and
    // slip past the limit.
    if (slice_groups_minus1 > kMaxSliceGroupsMinus1) {
        return false;
    }
    num_slice_groups_minus1 = static_cast<int32_t>(slice_groups_minus1);
    if (num_slice_groups_minus1 > 0 && !ParseSliceGroups(reader)) {
        return false;
    }
    num_ref_idx_l0_default_active_minus1 = reader.GetUE();
    num_ref_idx_l1_default_active_minus1 = reader.GetUE();
    if (num_ref_idx_l0_default_active_minus1 >= kMaxRefIdxActive ||
        num_ref_idx_l1_default_active_minus1 >= kMaxRefIdxActive) {
        return false;
    }
    weighted_pred_flag = reader.GetBit();
    weighted_bipred_idc = reader.GetBits<uint8_t>(2);
    pic_init_qp_minus26 = reader.GetSE();
    pic_init_qs_minus26 = reader.GetSE();
    chroma_qp_index_offset = reader.GetSE();
    deblocking_filter_control_present_flag = reader.GetBit();
    constrained_intra_pred_flag = reader.GetBit();
    redundant_pic_cnt_present_flag = reader.GetBit();
    // Must stay the last read, because MoreRbspData consumes bits while it looks for the end of
    // the unit.
    more_data_flag = MoreRbspData(reader);
    valid = true;
    return true;
}

// The slice group part of pic_parameter_set_rbsp; its maps are read past, not kept.
bool H264HdrPictParSet::ParseSliceGroups(BitstreamReader& reader) {
    const uint32_t map_type = reader.GetUE();
    if (map_type > kMaxSliceGroupMapType) {
        return false;
    }
    slice_group_map_type = static_cast<uint8_t>(map_type);
    const auto groups = static_cast<uint32_t>(num_slice_groups_minus1) + 1;
    // Type 1 has no fields of its own and takes the default branch.
    switch (slice_group_map_type) {
        case 0:
            for (uint32_t i = 0; i < groups; ++i) {
                reader.GetUE();  // run_length_minus1
            }
            break;
        case 2:
            // One rectangle fewer than there are groups: the last group takes what the rectangles
            // leave over.
            for (uint32_t i = 0; i + 1 < groups; ++i) {
                reader.GetUE();  // top_left
                reader.GetUE();  // bottom_right
            }
            break;
        case 3:
        case 4:
        case 5:
            slice_group_change_direction_flag = reader.GetBit();
            slice_group_change_rate_minus1 = reader.GetUE();
            break;
        case 6: {
            pic_size_in_map_units_minus1 = reader.GetUE();
            // One slice_group_id per map unit: the ids must fit the bits that are left.
            const uint64_t bits = (uint64_t{pic_size_in_map_units_minus1} + 1) * CeilLog2(groups);
            // The negative case is tested first, since the cast would turn it into a huge number
            // that any size would fit.
            if (reader.GetBitsLeft() < 0 || bits > static_cast<uint64_t>(reader.GetBitsLeft())) {
                return false;
            }
            reader.SkipBits(bits);
            break;
        }
        default:
            break;
    }
    return true;
}

// Tells whether syntax follows redundant_pic_cnt_present_flag, allowing for the zero bytes and
// the start code that may end the unit when it was cut from a byte stream.
uint8_t H264HdrPictParSet::MoreRbspData(BitstreamReader& reader) {
    // The first bit after the flags is either the stop bit, which is 1, or the start of more
    // syntax. A 0 therefore settles the question.
    if (!reader.GetBit()) {
        return 1;  // not the stop bit
    }
    int64_t left = reader.GetBitsLeft();
    // Here the unit ends within the current byte. Only zero bits may follow a stop bit, so any 1
    // among them means that the first bit was data.
    if (left < 8) {
        return left > 0 && reader.PeekBits(static_cast<uint32_t>(left)) != 0 ? 1 : 0;
    }
    // These are the bits that complete the byte holding the supposed stop bit; they must be zero
    // too.
    const auto alignment = static_cast<uint32_t>(left % 8);
    if (reader.GetBits(alignment) != 0) {
        return 1;
    }
    left -= alignment;
    if (left < 24) {
        return 1;
    }
    const uint32_t b0 = reader.GetBits(8);
    const uint32_t b1 = reader.GetBits(8);
    const uint32_t b2 = reader.GetBits(8);
    if (b0 != 0 || b1 != 0) {
        return 1;
    }
    if (b2 != 0) {
        // The bytes 00 00 01 are the next start code, so the unit ended at the stop bit.
        return b2 == 1 ? 0 : 1;
    }
    if (reader.GetBitsLeft() < 8) {
        return 1;
    }
    // After three zero bytes, a 01 completes the longer start code. Anything else counts as more
    // data.
    return reader.GetBits(8) == 1 ? 0 : 1;
}

// The smallest k with 2^k >= n, but at least 1: n = 2 gives 1, 3 gives 2 and 8 gives 3, while 0
// and 1 also give 1. The 64-bit shift and the limit of 32 make the loop end for any n.
uint32_t CeilLog2(uint32_t n) {
    uint32_t k = 1;
    while (k < 32 && (uint64_t{1} << k) < n) {
        ++k;
    }
    return k;
}

}  // namespace VQS_H264
