// The start-code headers of an ISO/IEC 14496-2 visual elementary stream: the visual object
// sequence, visual object, video object, video object layer, group of VOP, user data and VOP
// headers, read into plain records that the consumer keeps and the engine copies.
#pragma once

#include <cstdint>

#include "platform/Bytes.h"
#include "streamparser/BaseHeader.h"
#include "streamparser/BitstreamReader.h"

namespace VQS_MPEG4 {

// Start code values (ISO/IEC 14496-2 Table 6-3), the byte after 00 00 01.
inline constexpr uint8_t kVideoObjectLast = 0x1F;
inline constexpr uint8_t kVideoObjectLayerFirst = 0x20;
inline constexpr uint8_t kVideoObjectLayerLast = 0x2F;
inline constexpr uint8_t kVisualObjectSequenceStart = 0xB0;
inline constexpr uint8_t kUserDataStart = 0xB2;
inline constexpr uint8_t kGroupOfVopStart = 0xB3;
inline constexpr uint8_t kVisualObjectStart = 0xB5;
inline constexpr uint8_t kVopStart = 0xB6;

// A start code and the byte after it.
inline constexpr size_t kStartCodeSize = 4;

// video_object_layer_shape (Table 6-14).
enum VolShape : uint8_t {
    kShapeRectangular = 0,
    kShapeBinary = 1,
    kShapeBinaryOnly = 2,
    kShapeGrayscale = 3
};

// sprite_enable (Table 6-15).
enum SpriteMode : uint8_t { kSpriteNone = 0, kSpriteStatic = 1, kSpriteGmc = 2 };

// vop_coding_type (Table 6-20).
enum VopCodingType : uint8_t { kVopI = 0, kVopP = 1, kVopB = 2, kVopS = 3 };

// aspect_ratio_info (Table 6-12): 15 is followed by par_width and par_height.
inline constexpr uint8_t kAspectExtendedPar = 15;
// video_object_type_indication of the fine granularity scalable object type (Table 6-10).
inline constexpr uint8_t kFineGranularityScalableType = 18;
// The largest no_of_sprite_warping_points of 6.3.3.
inline constexpr uint8_t kMaxSpriteWarpingPoints = 4;
// A quantiser matrix carries at most 64 coefficients (6.3.3).
inline constexpr uint32_t kQuantMatrixSize = 64;
// vop_id is at most 15 bits wide (6.3.5).
inline constexpr uint32_t kMaxVopIdBits = 15;

// True when `unit` opens with 00 00 01 and the given start code value.
bool HasStartCode(ByteView unit, uint8_t value);

// visual_object_sequence() start (6.2.2).
class MPEG4HdrVisObjSeqStart : public VQS::BaseHeaderSimple {
public:
    static bool IsStartCode(ByteView unit) {
        return HasStartCode(unit, kVisualObjectSequenceStart);
    }
    bool Parse(ByteView unit);

    uint8_t profile_and_level_indication = 0;
};

// VisualObject() up to its video_signal_type() (6.2.2).
class MPEG4HdrVisObjStart : public VQS::BaseHeaderSimple {
public:
    static bool IsStartCode(ByteView unit) { return HasStartCode(unit, kVisualObjectStart); }
    bool Parse(ByteView unit);

    uint8_t is_visual_object_identifier = 0;
    uint8_t visual_object_verid = 1;
    uint8_t visual_object_priority = 0;
    uint8_t visual_object_type = 0;
    uint8_t video_signal_type = 0;
    uint8_t video_format = 0;
    uint8_t video_range = 0;
    uint8_t colour_description = 0;
    uint8_t colour_primaries = 0;
    uint8_t transfer_characteristics = 0;
    uint8_t matrix_coefficients = 0;
};

// VideoObject() start (6.2.2): the start code alone.
class MPEG4HdrVidObj : public VQS::BaseHeaderSimple {
public:
    static bool IsStartCode(ByteView unit);
    bool Parse(ByteView unit);

    uint8_t video_object_id = 0;
};

// Pixel aspect ratio, width : height; 0 : 0 when the stream gives none that is defined.
struct MPEG4PixelAspect {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const MPEG4PixelAspect&) const = default;
};

// VideoObjectLayer() up to its scalability fields (6.2.3).
class MPEG4HdrVidObjLayer : public VQS::BaseHeaderSimple {
public:
    static bool IsStartCode(ByteView unit);
    // `visual_object` (or null) gives the verid when the layer does not carry its own.
    bool Parse(ByteView unit, const MPEG4HdrVisObjStart* visual_object);

    // Table 6-12, or par_width : par_height; 0 : 0 for forbidden and reserved codes.
    MPEG4PixelAspect GetPixelAspect() const;

    uint8_t video_object_layer_id = 0;
    uint8_t random_accessible_vol = 0;
    uint8_t video_object_type_indication = 0;
    uint8_t is_object_layer_identifier = 0;
    uint8_t video_object_layer_verid = 1;
    uint8_t video_object_layer_priority = 0;
    uint8_t aspect_ratio_info = 0;
    uint8_t par_width = 0;
    uint8_t par_height = 0;
    uint8_t vol_control_parameters = 0;
    uint8_t chroma_format = 0;
    uint8_t low_delay = 0;
    uint8_t vbv_parameters = 0;
    uint8_t video_object_layer_shape = 0;
    uint16_t vop_time_increment_resolution = 0;
    uint8_t fixed_vop_rate = 0;
    uint32_t timeIncrementBits = 0;
    uint32_t fixed_vop_time_increment = 0;
    uint32_t video_object_layer_width = 0;
    uint32_t video_object_layer_height = 0;
    uint8_t interlaced = 0;
    uint8_t obmc_disable = 0;
    uint8_t sprite_enable = 0;
    uint8_t sadct_disable = 0;
    uint8_t not_8_bit = 0;
    uint8_t quant_precision = 0;
    uint8_t bits_per_pixel = 0;
    uint8_t no_gray_quant_update = 0;
    uint8_t composition_method = 0;
    uint8_t linear_composition = 0;
    uint8_t quant_type = 0;
    uint8_t quarter_sample = 0;
    uint8_t complexity_estimation_disable = 0;
    uint8_t resync_marker_disable = 0;
    uint8_t data_partitioned = 0;
    uint8_t reversible_vlc = 0;
    uint8_t newpred_enable = 0;
    uint8_t scalability = 0;

    uint16_t first_half_bit_rate = 0;
    uint16_t latter_half_bit_rate = 0;
    uint16_t first_half_vbv_buffer_size = 0;
    uint8_t latter_half_vbv_buffer_size = 0;
    uint16_t first_half_vbv_occupancy = 0;
    uint16_t latter_half_vbv_occupancy = 0;

    uint8_t video_object_layer_shape_extension = 0;

    uint16_t sprite_width = 0;
    uint16_t sprite_height = 0;
    uint16_t sprite_left_coordinate = 0;
    uint16_t sprite_top_coordinate = 0;
    uint8_t no_of_sprite_warping_points = 0;
    uint8_t sprite_warping_accuracy = 0;
    uint8_t sprite_brightness_change = 0;
    uint8_t low_latency_sprite_enable = 0;

    uint8_t load_intra_quant_mat = 0;
    uint8_t load_nonintra_quant_mat = 0;

    uint8_t requested_upstream_message_type = 0;
    uint8_t newpred_segment_type = 0;
    uint8_t reduced_resolution_vop_enable = 0;

    // define_vop_complexity_estimation_header() (6.2.3).
    uint8_t estimation_method = 0;
    uint8_t shape_complexity_estimation_disable = 0;
    uint8_t texture_complexity_estimation_set_1_disable = 0;
    uint8_t texture_complexity_estimation_set_2_disable = 0;
    uint8_t motion_compensation_complexity_disable = 0;
    uint8_t version2_complexity_estimation_disable = 0;
    uint8_t opaque = 0;
    uint8_t transparent = 0;
    uint8_t intra_cae = 0;
    uint8_t inter_cae = 0;
    uint8_t no_update = 0;
    uint8_t upsampling = 0;
    uint8_t intra_blocks = 0;
    uint8_t inter_blocks = 0;
    uint8_t inter4v_blocks = 0;
    uint8_t not_coded_blocks = 0;
    uint8_t dct_coefs = 0;
    uint8_t dct_lines = 0;
    uint8_t vlc_symbols = 0;
    uint8_t vlc_bits = 0;
    uint8_t apm = 0;
    uint8_t npm = 0;
    uint8_t interpolate_mc_q = 0;
    uint8_t forw_back_mc_q = 0;
    uint8_t halfpel2 = 0;
    uint8_t halfpel4 = 0;
    uint8_t sadct = 0;
    uint8_t quarterpel = 0;

    uint8_t hierarchy_type = 0;
    uint8_t ref_layer_id = 0;
    uint8_t ref_layer_sampling_direc = 0;
    uint8_t hor_sampling_factor_n = 0;
    uint8_t hor_sampling_factor_m = 0;
    uint8_t vert_sampling_factor_n = 0;
    uint8_t vert_sampling_factor_m = 0;
    uint8_t enhancement_type = 0;
    uint8_t use_ref_shape = 0;
    uint8_t use_ref_texture = 0;
    uint8_t shape_hor_sampling_factor_n = 0;
    uint8_t shape_hor_sampling_factor_m = 0;
    uint8_t shape_vert_sampling_factor_n = 0;
    uint8_t shape_vert_sampling_factor_m = 0;

private:
    bool ParseRectangularSize(VQS::BitstreamReader& reader);
    void ParseSprite(VQS::BitstreamReader& reader);
    bool ParseQuantMatrices(VQS::BitstreamReader& reader);
    void ParseComplexityEstimationHeader(VQS::BitstreamReader& reader);
    void ParseScalability(VQS::BitstreamReader& reader);
};

// Group_of_VideoObjectPlane() (6.2.4).
class MPEG4HdrGOV : public VQS::BaseHeaderSimple {
public:
    static bool IsStartCode(ByteView unit) { return HasStartCode(unit, kGroupOfVopStart); }
    bool Parse(ByteView unit);

    uint8_t time_code_hours = 0;
    uint8_t time_code_minutes = 0;
    uint8_t time_code_seconds = 0;
    uint8_t closed_gov = 0;
    uint8_t broken_link = 0;
};

// user_data() (6.2.2.1): the start code alone.
class MPEG4HdrUD : public VQS::BaseHeaderSimple {
public:
    static bool IsStartCode(ByteView unit) { return HasStartCode(unit, kUserDataStart); }
    bool Parse(ByteView unit);
};

// VideoObjectPlane() up to intra_dc_vlc_thr (6.2.5), read against the VOL that governs it.
class MPEG4HdrVidObjPlane : public VQS::BaseHeaderSimple {
public:
    enum ParseResult : int32_t { kParsed = 0, kNoVop = -1, kDataEnded = -2 };

    static bool IsStartCode(ByteView unit) { return HasStartCode(unit, kVopStart); }
    bool Parse(ByteView unit, const MPEG4HdrVidObjLayer& vol);
    // kNoVop for another start code, an invalid VOL, a zero marker or a VOP not coded (the
    // header is then valid); kDataEnded when the data end within modulo_time_base.
    int32_t ParseWithVOL(ByteView unit, const MPEG4HdrVidObjLayer& vol);
    // The start code and vop_coding_type alone.
    bool ParseCodingType(ByteView unit);

    uint8_t vop_coding_type = 0;
    uint32_t codingType = 0;
    uint32_t vop_time_increment = 0;
    uint32_t modulo_time_base = 0;
    uint8_t vop_coded = 0;
    int8_t vop_rounding_type = -1;
    int8_t intra_dc_vlc_thr = -1;
    uint16_t vop_id = 0;
    uint8_t vop_id_for_prediction_indication = 0;
    uint16_t vop_id_for_prediction = 0;
    uint8_t vop_reduced_resolution = 0;
    uint16_t vop_width = 0;
    uint16_t vop_height = 0;
    uint16_t vop_horizontal_mc_spatial_ref = 0;
    uint16_t vop_vertical_mc_spatial_ref = 0;
    uint8_t background_composition = 0;
    uint8_t change_conv_ratio_disable = 0;
    uint8_t vop_constant_alpha = 0;
    uint8_t vop_constant_alpha_value = 0;
    // Not read from the VOP: its time in 100 ns on the stream's own clock, which the consumer
    // counts (MPEG4VopClock) for coded and not-coded VOPs alike.
    int64_t displayTime = 0;

private:
    void ResetFields();
};

}  // namespace VQS_MPEG4
