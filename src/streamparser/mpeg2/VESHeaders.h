// The headers of an ISO/IEC 13818-2 video elementary stream, each parsed from one start-code unit
// into a plain record, with the values that the multiplexer derives from them: frame rate and
// duration, picture type and the repeat flags.
#pragma once

#include <cstdint>

#include "platform/Bytes.h"
#include "streamparser/BaseHeader.h"

namespace VQS_VES {

// start_code values (13818-2 Table 6-1) after the prefix 00 00 01.
inline constexpr uint8_t kPictureStartCode = 0x00;
inline constexpr uint8_t kFirstSliceStartCode = 0x01;
inline constexpr uint8_t kLastSliceStartCode = 0xAF;
inline constexpr uint8_t kUserDataStartCode = 0xB2;
inline constexpr uint8_t kSequenceHeaderCode = 0xB3;
inline constexpr uint8_t kExtensionStartCode = 0xB5;
inline constexpr uint8_t kGroupStartCode = 0xB8;

// extension_start_code_identifier values (Table 6-2).
inline constexpr uint8_t kSequenceExtensionId = 1;
inline constexpr uint8_t kSequenceDisplayExtensionId = 2;
inline constexpr uint8_t kPictureCodingExtensionId = 8;

// picture_coding_type (Table 6-12).
enum PictureType : uint32_t {
    kPictureNone = 0,
    kPictureI = 1,
    kPictureP = 2,
    kPictureB = 3,
    kPictureD = 4,
};

// sequence_header (6.2.2.1). Only the fields up to load_non_intra_quantiser_matrix are read.
class VESSeqHdr : public VQS::BaseHeaderSimple {
public:
    static bool Matches(ByteView unit);
    // Strict: marker_bit is 1 and aspect_ratio_information is 1 to 14.
    bool Parse(ByteView unit, bool strict);

    uint16_t horizontal_size_value = 0;
    uint16_t vertical_size_value = 0;
    uint8_t aspect_ratio_information = 0;
    uint8_t frame_rate_code = 0;
    uint32_t bit_rate_value = 0;
    uint16_t vbv_buffer_size_value = 0;
    uint8_t constrained_parameters_flag = 0;
    uint8_t marker_bit = 0;
    uint8_t load_intra_quantiser_matrix = 0;
    uint8_t load_non_intra_quantiser_matrix = 0;

    uint16_t width = 0;
    uint16_t height = 0;
    double frame_rate = 0;        // frames per second
    double pixel_aspect = 0;      // width of a pel over its height
    uint64_t frame_duration = 0;  // in 100 ns
    uint32_t bit_rate = 0;        // bits per second
};

// The profile codes that sequence_extension gives.
enum ProfileCode : uint32_t {
    kProfileOther = 0,
    kProfileSimple = 1,
    kProfileMain = 2,
    kProfileSnrScalable = 3,
    kProfileSpatiallyScalable = 4,
    kProfileHigh = 5,
    kProfileEscape = 6,
};

enum LevelCode : uint32_t {
    kLevelOther = 0,
    kLevelLow = 1,
    kLevelMain = 2,
    kLevelHigh1440 = 3,
    kLevelHigh = 4,
    kLevelFive = 5,  // the low nibble 5, which is taken as a Main profile
};

// sequence_extension (6.2.2.3).
class VESSeqExt : public VQS::BaseHeaderSimple {
public:
    static bool Matches(ByteView unit);
    // Strict: marker_bit is 1.
    bool Parse(ByteView unit, bool strict);

    uint32_t profile = kProfileOther;
    uint32_t level = kLevelOther;
    uint32_t chroma = 0;  // 1 4:2:0, 2 4:2:2, 3 4:4:4, 0 none
    uint8_t progressive_sequence = 0;
    uint8_t profile_and_level_indication = 0;
    uint8_t chroma_format = 0;
    uint8_t horizontal_size_extension = 0;
    uint8_t vertical_size_extension = 0;
    uint16_t bit_rate_extension = 0;
    uint8_t vbv_buffer_size_extension = 0;
    uint8_t marker_bit = 0;
    uint8_t low_delay = 0;
    uint8_t frame_rate_extension_n = 0;
    uint8_t frame_rate_extension_d = 0;
};

// group_of_pictures_header (6.2.2.6); the marker bit in time_code is checked, not kept.
class VESGop : public VQS::BaseHeaderSimple {
public:
    static bool Matches(ByteView unit);
    // Strict: marker_bit is 1 and each part of the time code is in its range (Table 6-11).
    bool Parse(ByteView unit, bool strict);

    // The time code in 100 ns, with `frame_duration` for each of its pictures.
    int64_t GetTimeCode(int64_t frame_duration) const;

    uint8_t drop_frame_flag = 0;
    uint8_t time_code_hours = 0;
    uint8_t time_code_minutes = 0;
    uint8_t time_code_seconds = 0;
    uint8_t time_code_pictures = 0;
    uint8_t closed_gop = 0;
    uint8_t broken_link = 0;
};

// picture_header (6.2.3). Valid only for a picture_coding_type of 1 to 4.
class VESPictureHdr : public VQS::BaseHeaderSimple {
public:
    static bool Matches(ByteView unit);
    bool Parse(ByteView unit);

    uint32_t picture_type = kPictureNone;
    uint16_t temporal_reference = 0;
    uint16_t vbv_delay = 0;
    uint8_t full_pel_forward_vector = 0;
    uint8_t full_pel_backward_vector = 0;
    uint8_t backward_f_code = 0;
    uint8_t forward_f_code = 0;
};

// picture_coding_extension (6.2.3.1).
class VESPictureCodingExt : public VQS::BaseHeaderSimple {
public:
    static bool Matches(ByteView unit);
    // Fails for an f_code of 0 or 10 to 14, or picture_structure 0, which 6.3.10 forbids or
    // reserves.
    bool Parse(ByteView unit);

    uint8_t f_code[2][2] = {};  // [forward, backward][horizontal, vertical]
    uint8_t intra_dc_precision = 0;
    uint8_t picture_structure = 0;
    uint8_t top_field_first = 0;
    uint8_t frame_pred_frame_dct = 0;
    uint8_t concealment_motion_vectors = 0;
    uint8_t q_scale_type = 0;
    uint8_t intra_vlc_format = 0;
    uint8_t alternate_scan = 0;
    uint8_t repeat_first_field = 0;
    uint8_t chroma_420_type = 0;
    uint8_t progressive_frame = 0;
    uint8_t composite_display_flag = 0;
    uint8_t v_axis = 0;
    uint8_t field_sequence = 0;
    uint8_t sub_carrier = 0;
    uint8_t burst_amplitude = 0;
    uint8_t sub_carrier_phase = 0;
};

// sequence_display_extension (6.2.2.4).
class VESHdrSeqDisplayExt : public VQS::BaseHeaderSimple {
public:
    static bool Matches(ByteView unit);
    // Strict: marker_bit is 1.
    bool Parse(ByteView unit, bool strict);

    uint8_t video_format = 0;
    uint8_t colour_description = 0;
    uint8_t colour_primaries = 0;
    uint8_t transfer_characteristics = 0;
    uint8_t matrix_coefficients = 0;
    uint16_t display_horizontal_size = 0;
    uint16_t display_vertical_size = 0;
    uint8_t marker_bit = 0;
};

// user_data (6.2.2.2.2): only the start code is recognised.
class VESHdrUserData : public VQS::BaseHeaderSimple {
public:
    static bool Matches(ByteView unit);
    bool Parse(ByteView unit);
};

// slice (6.2.4): only the start code is recognised.
class VESSliceHdr : public VQS::BaseHeaderSimple {
public:
    static bool Matches(ByteView unit);
    bool Parse(ByteView unit);
};

}  // namespace VQS_VES
