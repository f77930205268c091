/*
 * Reads the headers of a visual stream from single start-code units into the fields of the header
 * types. A parse resets the header, tests the start code, reads the fields in stream order and
 * sets valid once what it needs was read, so a header refused midway is not marked valid. Later
 * headers depend on earlier ones: a layer may take its verid from a visual object, and a VOP needs
 * a valid layer, whose increment width, shape, sprite and scalability fields decide which bits are
 * there to read.
 */
#include "streamparser/mpeg4/MPEG4VideoHeaders.h"

#include <algorithm>
#include <array>
#include <bit>

namespace VQS_MPEG4 {
namespace {

using VQS::BitstreamReader;

// Sample aspect ratios of aspect_ratio_info 1 to 5 (Table 6-12).
constexpr std::array<MPEG4PixelAspect, 6> kAspectTable{{
    {0, 0},
    {1, 1},
    {12, 11},
    {10, 11},
    {16, 11},
    {40, 33},
}};

// Auxiliary components of each video_object_layer_shape_extension (Table V2-1); the reserved
// extensions 13 to 15 have none.
constexpr std::array<uint8_t, 16> kAuxComponentCount{1, 1, 2, 2, 3, 1, 2, 1,
                                                     1, 2, 3, 2, 3, 0, 0, 0};

// The two object types whose header goes on with video_signal_type.
constexpr uint32_t kVisualObjectTypeVideo = 1;
constexpr uint32_t kVisualObjectTypeStillTexture = 2;

// Skips a quantiser matrix (6.2.3): up to 64 8-bit values, the first 0 ending it early.
// False when the data end within it.
bool SkipQuantMatrix(BitstreamReader& reader) {
    for (uint32_t i = 0; i < kQuantMatrixSize; ++i) {
        const uint32_t value = reader.GetBits(8);
        // Tested before the value, because bits past the end read as 0: a matrix cut short would
        // otherwise pass for one that its 0 ended early.
        if (reader.IsPastEnd()) {
            return false;
        }
        // The ending 0 is already consumed, so the reader stands right after the matrix: the
        // values 8, 16, 0 take 24 bits.
        if (value == 0) {
            break;
        }
    }
    return true;
}

}  // namespace

bool HasStartCode(ByteView unit, uint8_t value) {
    // The size test comes first, so a unit too short for a start code is refused before its bytes
    // are looked at.
    return unit.size() >= kStartCodeSize && unit[0] == 0 && unit[1] == 0 && unit[2] == 1 &&
           unit[3] == value;
}

// visual_object_sequence() start (6.2.2).
bool MPEG4HdrVisObjSeqStart::Parse(ByteView unit) {
    // Comes before the start code test, so a unit of another kind resets the header as well.
    Reset();
    if (!IsStartCode(unit)) {
        return false;
    }
    BitstreamReader reader(unit.subspan(kStartCodeSize));
    // A unit that ends with its start code is accepted too, and the indication then reads as 0.
    profile_and_level_indication = reader.GetBits<uint8_t>(8);
    valid = true;
    return true;
}

// VisualObject() and video_signal_type() (6.2.2).
bool MPEG4HdrVisObjStart::Parse(ByteView unit) {
    Reset();
    if (!IsStartCode(unit)) {
        return false;
    }
    *this = MPEG4HdrVisObjStart{};
    // The fields are back at their defaults by now, so whatever a flag of 0 leaves out holds its
    // default and not the value of an earlier unit.
    BitstreamReader reader(unit.subspan(kStartCodeSize));
    is_visual_object_identifier = reader.GetBits<uint8_t>(1);
    // Without the identifier the verid keeps its default, which a following layer without a verid
    // of its own then takes over.
    if (is_visual_object_identifier != 0) {
        visual_object_verid = reader.GetBits<uint8_t>(4);
        visual_object_priority = reader.GetBits<uint8_t>(3);
    }
    visual_object_type = reader.GetBits<uint8_t>(4);
    // For other types the header ends here and is still accepted, with the signal fields at their
    // defaults.
    if (visual_object_type == kVisualObjectTypeVideo ||
        visual_object_type == kVisualObjectTypeStillTexture) {
        video_signal_type = reader.GetBits<uint8_t>(1);
        if (video_signal_type != 0) {
            video_format = reader.GetBits<uint8_t>(3);
            video_range = reader.GetBits<uint8_t>(1);
            colour_description = reader.GetBits<uint8_t>(1);
            if (colour_description != 0) {
                colour_primaries = reader.GetBits<uint8_t>(8);
                transfer_characteristics = reader.GetBits<uint8_t>(8);
                matrix_coefficients = reader.GetBits<uint8_t>(8);
            }
        }
    }
    valid = true;
    return true;
}

bool MPEG4HdrVidObj::IsStartCode(ByteView unit) {
    // The fourth byte is unsigned and the range starts at 0, so the upper bound is the only one to
    // test.
    return unit.size() >= kStartCodeSize && unit[0] == 0 && unit[1] == 0 && unit[2] == 1 &&
           unit[3] <= kVideoObjectLast;
}

bool MPEG4HdrVidObj::Parse(ByteView unit) {
    Reset();
    if (!IsStartCode(unit)) {
        return false;
    }
    // The ID is part of the start code itself: 00 00 01 05 gives 5. Nothing after the code is
    // read.
    video_object_id = unit[3];
    valid = true;
    return true;
}

bool MPEG4HdrVidObjLayer::IsStartCode(ByteView unit) {
    return unit.size() >= kStartCodeSize && unit[0] == 0 && unit[1] == 0 && unit[2] == 1 &&
           unit[3] >= kVideoObjectLayerFirst && unit[3] <= kVideoObjectLayerLast;
}

MPEG4PixelAspect MPEG4HdrVidObjLayer::GetPixelAspect() const {
    // An info of 2 gives 12:11 from the table, while the extended one gives the layer's own pair,
    // say 4:3. An info past the table, or an extended pair with a 0 in it, gives a
    // default-constructed aspect.
    if (aspect_ratio_info == kAspectExtendedPar) {
        // par_width and par_height of 0 are forbidden (6.3.3).
        if (par_width == 0 || par_height == 0) {
            return {};
        }
        return {par_width, par_height};
    }
    return aspect_ratio_info < kAspectTable.size() ? kAspectTable[aspect_ratio_info]
                                                   : MPEG4PixelAspect{};
}

// VideoObjectLayer() (6.2.3) up to and including its scalability fields.
bool MPEG4HdrVidObjLayer::Parse(ByteView unit, const MPEG4HdrVisObjStart* visual_object) {
    Reset();
    if (!IsStartCode(unit)) {
        return false;
    }
    *this = MPEG4HdrVidObjLayer{};
    BitstreamReader reader(unit.subspan(kStartCodeSize));
    // The ID is the offset within the range of layer codes: the first code gives 0, the next one
    // 1.
    video_object_layer_id = static_cast<uint8_t>(unit[3] - kVideoObjectLayerFirst);
    random_accessible_vol = reader.GetBits<uint8_t>(1);
    video_object_type_indication = reader.GetBits<uint8_t>(8);
    if (video_object_type_indication == kFineGranularityScalableType) {
        // Its layer follows another syntax (ISO/IEC 14496-2 Amd 2), which this library does
        // not read: such a layer is not taken for one that it could describe.
        return false;
    }
    is_object_layer_identifier = reader.GetBits<uint8_t>(1);
    if (is_object_layer_identifier != 0) {
        video_object_layer_verid = reader.GetBits<uint8_t>(4);
        video_object_layer_priority = reader.GetBits<uint8_t>(3);
    } else {
        // With neither its own verid nor a visual object to take one from, the layer counts as
        // version 1.
        video_object_layer_verid =
            visual_object != nullptr ? visual_object->visual_object_verid : uint8_t{1};
    }
    // Decides below which fields are present or how wide they are. A wrong verid would shift the
    // reading of what follows: sprite_enable, for one, takes 1 bit in version 1 and 2 bits
    // otherwise.
    const bool version1 = video_object_layer_verid == 1;
    aspect_ratio_info = reader.GetBits<uint8_t>(4);
    if (aspect_ratio_info == kAspectExtendedPar) {
        par_width = reader.GetBits<uint8_t>(8);
        par_height = reader.GetBits<uint8_t>(8);
    }
    vol_control_parameters = reader.GetBits<uint8_t>(1);
    if (vol_control_parameters != 0) {
        chroma_format = reader.GetBits<uint8_t>(2);
        low_delay = reader.GetBits<uint8_t>(1);
        vbv_parameters = reader.GetBits<uint8_t>(1);
        if (vbv_parameters != 0) {
            first_half_bit_rate = reader.GetBits<uint16_t>(15);
            // The marker bits among these values are passed over without a test; they only have to
            // be counted for the next value to start at the right bit.
            reader.SkipBits(1);
            latter_half_bit_rate = reader.GetBits<uint16_t>(15);
            reader.SkipBits(1);
            first_half_vbv_buffer_size = reader.GetBits<uint16_t>(15);
            reader.SkipBits(1);
            latter_half_vbv_buffer_size = reader.GetBits<uint8_t>(3);
            first_half_vbv_occupancy = reader.GetBits<uint16_t>(11);
            reader.SkipBits(1);
            latter_half_vbv_occupancy = reader.GetBits<uint16_t>(15);
            reader.SkipBits(1);
        }
    }
    video_object_layer_shape = reader.GetBits<uint8_t>(2);
    // A version 1 layer has no extension in its bits, so ParseQuantMatrices looks up its auxiliary
    // components with the default one.
    if (video_object_layer_shape == kShapeGrayscale && !version1) {
        video_object_layer_shape_extension = reader.GetBits<uint8_t>(4);
    }
    // A marker that must be 1. Since bits past the end read as 0, this also refuses a layer whose
    // data stop before it.
    if (!reader.GetBit()) {
        return false;
    }
    vop_time_increment_resolution = reader.GetBits<uint16_t>(16);
    // A resolution of 0 cannot go on: the width below is taken from the resolution less 1, and
    // MPEG4StreamDescriptor::Detect divides by the resolution.
    if (!reader.GetBit() || vop_time_increment_resolution == 0) {
        return false;
    }
    // The width that holds every increment below the resolution: at most 16 bits, and at least
    // one, which encoders and decoders write and read for a resolution of 1.
    timeIncrementBits =
        std::max(1u, static_cast<uint32_t>(std::bit_width(vop_time_increment_resolution - 1u)));
    fixed_vop_rate = reader.GetBits<uint8_t>(1);
    if (fixed_vop_rate != 0) {
        // As wide as the increment in a VOP. A resolution of 25 gives bit_width(24), 5 bits; 30000
        // gives bit_width(29999), 15 bits; 1 gives bit_width(0), which is 0 and is raised to 1.
        fixed_vop_time_increment = reader.GetBits(timeIncrementBits);
    }
    // A layer of shape alone has no size, sprite, quantiser or complexity fields. Its syntax ends
    // within this branch, and those fields keep their defaults.
    if (video_object_layer_shape == kShapeBinaryOnly) {
        if (!version1) {
            scalability = reader.GetBits<uint8_t>(1);
            if (scalability != 0) {
                ref_layer_id = reader.GetBits<uint8_t>(4);
                shape_hor_sampling_factor_n = reader.GetBits<uint8_t>(5);
                shape_hor_sampling_factor_m = reader.GetBits<uint8_t>(5);
                shape_vert_sampling_factor_n = reader.GetBits<uint8_t>(5);
                shape_vert_sampling_factor_m = reader.GetBits<uint8_t>(5);
            }
        }
        resync_marker_disable = reader.GetBits<uint8_t>(1);
        valid = true;
        return true;
    }
    // Only a rectangular layer states its size here; for the other shapes ParseWithVOL reads a
    // size from the VOP.
    if (video_object_layer_shape == kShapeRectangular && !ParseRectangularSize(reader)) {
        return false;
    }
    interlaced = reader.GetBits<uint8_t>(1);
    obmc_disable = reader.GetBits<uint8_t>(1);
    // The single bit of version 1 can tell only no sprite from a static one; global motion
    // compensation needs the second bit.
    sprite_enable = reader.GetBits<uint8_t>(version1 ? 1 : 2);
    if (sprite_enable == kSpriteStatic || sprite_enable == kSpriteGmc) {
        ParseSprite(reader);
        // The count is a 6-bit field and can read as high as 63, so it is held to the limit before
        // the layer is accepted.
        if (no_of_sprite_warping_points > kMaxSpriteWarpingPoints) {
            return false;
        }
    }
    if (!version1 && video_object_layer_shape != kShapeRectangular) {
        sadct_disable = reader.GetBits<uint8_t>(1);
    }
    not_8_bit = reader.GetBits<uint8_t>(1);
    if (not_8_bit != 0) {
        quant_precision = reader.GetBits<uint8_t>(4);
        bits_per_pixel = reader.GetBits<uint8_t>(4);
    }
    if (video_object_layer_shape == kShapeGrayscale) {
        no_gray_quant_update = reader.GetBits<uint8_t>(1);
        composition_method = reader.GetBits<uint8_t>(1);
        linear_composition = reader.GetBits<uint8_t>(1);
    }
    quant_type = reader.GetBits<uint8_t>(1);
    // The matrices stand between quant_type and the fields below, so a set quant_type means
    // passing over them first.
    if (quant_type != 0 && !ParseQuantMatrices(reader)) {
        return false;
    }
    if (!version1) {
        quarter_sample = reader.GetBits<uint8_t>(1);
    }
    complexity_estimation_disable = reader.GetBits<uint8_t>(1);
    // The flag is inverted: 0 says that the estimation header follows.
    if (complexity_estimation_disable == 0) {
        ParseComplexityEstimationHeader(reader);
    }
    resync_marker_disable = reader.GetBits<uint8_t>(1);
    data_partitioned = reader.GetBits<uint8_t>(1);
    if (data_partitioned != 0) {
        reversible_vlc = reader.GetBits<uint8_t>(1);
    }
    // ParseWithVOL goes by these fields later: newpred_enable brings the VOP IDs, and
    // reduced_resolution_vop_enable a further bit in some VOPs. In version 1 they keep their
    // defaults.
    if (!version1) {
        newpred_enable = reader.GetBits<uint8_t>(1);
        if (newpred_enable != 0) {
            requested_upstream_message_type = reader.GetBits<uint8_t>(2);
            newpred_segment_type = reader.GetBits<uint8_t>(1);
        }
        reduced_resolution_vop_enable = reader.GetBits<uint8_t>(1);
    }
    scalability = reader.GetBits<uint8_t>(1);
    if (scalability != 0) {
        ParseScalability(reader);
    }
    valid = true;
    return true;
}

// video_object_layer_width and _height between their markers (6.2.3).
bool MPEG4HdrVidObjLayer::ParseRectangularSize(BitstreamReader& reader) {
    // Three markers frame two 13-bit values, each at most 8191. A 0 at any marker refuses the
    // size, and so do data that end before the last one, as they read as 0 there.
    if (!reader.GetBit()) {
        return false;
    }
    video_object_layer_width = reader.GetBits(13);
    if (!reader.GetBit()) {
        return false;
    }
    video_object_layer_height = reader.GetBits(13);
    return reader.GetBit();
}

// The sprite fields of VideoObjectLayer() (6.2.3).
void MPEG4HdrVidObjLayer::ParseSprite(BitstreamReader& reader) {
    // Only a static sprite has a size and a position of its own; with global motion compensation
    // the fields start at the warping points.
    if (sprite_enable == kSpriteStatic) {
        sprite_width = reader.GetBits<uint16_t>(13);
        reader.SkipBits(1);
        sprite_height = reader.GetBits<uint16_t>(13);
        reader.SkipBits(1);
        sprite_left_coordinate = reader.GetBits<uint16_t>(13);
        reader.SkipBits(1);
        sprite_top_coordinate = reader.GetBits<uint16_t>(13);
        reader.SkipBits(1);
    }
    // The caller compares this count with kMaxSpriteWarpingPoints once the sprite fields are read.
    no_of_sprite_warping_points = reader.GetBits<uint8_t>(6);
    sprite_warping_accuracy = reader.GetBits<uint8_t>(2);
    sprite_brightness_change = reader.GetBits<uint8_t>(1);
    if (sprite_enable == kSpriteStatic) {
        low_latency_sprite_enable = reader.GetBits<uint8_t>(1);
    }
}

// The quantiser matrices of quant_type 1 (6.2.3); the matrices themselves are not kept.
bool MPEG4HdrVidObjLayer::ParseQuantMatrices(BitstreamReader& reader) {
    load_intra_quant_mat = reader.GetBits<uint8_t>(1);
    // Each matrix has to be walked value by value, as its length is known only from its ending 0
    // or its 64th value.
    if (load_intra_quant_mat != 0 && !SkipQuantMatrix(reader)) {
        return false;
    }
    load_nonintra_quant_mat = reader.GetBits<uint8_t>(1);
    if (load_nonintra_quant_mat != 0) {
        SkipQuantMatrix(reader);
    }
    if (video_object_layer_shape == kShapeGrayscale) {
        // The extension is 4 bits, so it always indexes the table.
        const uint32_t components = kAuxComponentCount[video_object_layer_shape_extension & 0x0F];
        // Each auxiliary component has two load flags, each followed by its own matrix when set.
        // Extension 4, for example, has 3 components and so 6 flags.
        for (uint32_t i = 0; i < components; ++i) {
            if (reader.GetBit()) {
                SkipQuantMatrix(reader);
            }
            if (reader.GetBit()) {
                SkipQuantMatrix(reader);
            }
        }
    }
    return true;
}

// define_vop_complexity_estimation_header() (6.2.3).
void MPEG4HdrVidObjLayer::ParseComplexityEstimationHeader(BitstreamReader& reader) {
    estimation_method = reader.GetBits<uint8_t>(2);
    // Methods 2 and 3 end the header here, and the caller goes on with the bit right after the
    // method.
    if (estimation_method != 0 && estimation_method != 1) {
        return;
    }
    shape_complexity_estimation_disable = reader.GetBits<uint8_t>(1);
    // The disable flags are inverted: 0 means that one bit for each member of the group follows.
    // The order in each list is the order in the stream, so rearranging a list would swap the
    // meaning of its bits.
    if (shape_complexity_estimation_disable == 0) {
        for (uint8_t* flag :
             {&opaque, &transparent, &intra_cae, &inter_cae, &no_update, &upsampling}) {
            *flag = reader.GetBits<uint8_t>(1);
        }
    }
    texture_complexity_estimation_set_1_disable = reader.GetBits<uint8_t>(1);
    if (texture_complexity_estimation_set_1_disable == 0) {
        for (uint8_t* flag : {&intra_blocks, &inter_blocks, &inter4v_blocks, &not_coded_blocks}) {
            *flag = reader.GetBits<uint8_t>(1);
        }
    }
    // A marker between the groups, present whether or not the groups around it are.
    reader.SkipBits(1);
    texture_complexity_estimation_set_2_disable = reader.GetBits<uint8_t>(1);
    if (texture_complexity_estimation_set_2_disable == 0) {
        for (uint8_t* flag : {&dct_coefs, &dct_lines, &vlc_symbols, &vlc_bits}) {
            *flag = reader.GetBits<uint8_t>(1);
        }
    }
    motion_compensation_complexity_disable = reader.GetBits<uint8_t>(1);
    if (motion_compensation_complexity_disable == 0) {
        for (uint8_t* flag :
             {&apm, &npm, &interpolate_mc_q, &forw_back_mc_q, &halfpel2, &halfpel4}) {
            *flag = reader.GetBits<uint8_t>(1);
        }
    }
    reader.SkipBits(1);
    // Method 1 adds a last group, for the version 2 tools, after the second marker.
    if (estimation_method == 1) {
        version2_complexity_estimation_disable = reader.GetBits<uint8_t>(1);
        if (version2_complexity_estimation_disable == 0) {
            sadct = reader.GetBits<uint8_t>(1);
            quarterpel = reader.GetBits<uint8_t>(1);
        }
    }
}

// The scalability fields of VideoObjectLayer() (6.2.3).
void MPEG4HdrVidObjLayer::ParseScalability(BitstreamReader& reader) {
    hierarchy_type = reader.GetBits<uint8_t>(1);
    ref_layer_id = reader.GetBits<uint8_t>(4);
    ref_layer_sampling_direc = reader.GetBits<uint8_t>(1);
    hor_sampling_factor_n = reader.GetBits<uint8_t>(5);
    hor_sampling_factor_m = reader.GetBits<uint8_t>(5);
    vert_sampling_factor_n = reader.GetBits<uint8_t>(5);
    vert_sampling_factor_m = reader.GetBits<uint8_t>(5);
    enhancement_type = reader.GetBits<uint8_t>(1);
    // Only a layer of binary shape with hierarchy_type 0 goes on with the reference shape fields.
    // The shape sampling factors are the same members that the binary-only branch of Parse fills.
    if (video_object_layer_shape == kShapeBinary && hierarchy_type == 0) {
        use_ref_shape = reader.GetBits<uint8_t>(1);
        use_ref_texture = reader.GetBits<uint8_t>(1);
        shape_hor_sampling_factor_n = reader.GetBits<uint8_t>(5);
        shape_hor_sampling_factor_m = reader.GetBits<uint8_t>(5);
        shape_vert_sampling_factor_n = reader.GetBits<uint8_t>(5);
        shape_vert_sampling_factor_m = reader.GetBits<uint8_t>(5);
    }
}

// Group_of_VideoObjectPlane() (6.2.4).
bool MPEG4HdrGOV::Parse(ByteView unit) {
    Reset();
    if (!IsStartCode(unit)) {
        return false;
    }
    BitstreamReader reader(unit.subspan(kStartCodeSize));
    time_code_hours = reader.GetBits<uint8_t>(5);
    time_code_minutes = reader.GetBits<uint8_t>(6);
    // The marker splits the time code: 01:02:03 is written as 00001, 000010, the marker 1, then
    // 000011. Data that end before it read as 0 and are refused.
    if (!reader.GetBit()) {
        return false;
    }
    time_code_seconds = reader.GetBits<uint8_t>(6);
    closed_gov = reader.GetBits<uint8_t>(1);
    broken_link = reader.GetBits<uint8_t>(1);
    valid = true;
    return true;
}

bool MPEG4HdrUD::Parse(ByteView unit) {
    Reset();
    // User data have no fields to read, so the start code alone makes the header valid.
    valid = IsStartCode(unit);
    return valid;
}

void MPEG4HdrVidObjPlane::ResetFields() {
    *this = MPEG4HdrVidObjPlane{};
}

bool MPEG4HdrVidObjPlane::Parse(ByteView unit, const MPEG4HdrVidObjLayer& vol) {
    // A VOP that is not coded gives false here although it leaves the header valid; IsValid tells
    // it from a refused unit.
    return ParseWithVOL(unit, vol) == kParsed;
}

bool MPEG4HdrVidObjPlane::ParseCodingType(ByteView unit) {
    Reset();
    // One byte after the start code is required, because it is indexed directly below and not
    // through the reader.
    if (!IsStartCode(unit) || unit.size() <= kStartCodeSize) {
        return false;
    }
    // The type is the top 2 bits of that byte, so it needs no layer: 0x50 gives 1. No other field
    // of the VOP is read.
    vop_coding_type = static_cast<uint8_t>(unit[kStartCodeSize] >> 6);
    codingType = vop_coding_type;
    valid = true;
    return true;
}

// VideoObjectPlane() (6.2.5) up to intra_dc_vlc_thr.
int32_t MPEG4HdrVidObjPlane::ParseWithVOL(ByteView unit, const MPEG4HdrVidObjLayer& vol) {
    // Replaces the whole object, so the displayTime that the consumer set for the VOP before goes
    // with the rest.
    ResetFields();
    // Without a valid layer the width of the time increment is unknown, and nothing behind it
    // could be found.
    if (!IsStartCode(unit) || !vol.IsValid()) {
        return kNoVop;
    }
    BitstreamReader reader(unit.subspan(kStartCodeSize));
    vop_coding_type = reader.GetBits<uint8_t>(2);
    codingType = vop_coding_type;
    // Past the end the reader gives zeros, so the count ends with the data.
    while (reader.GetBit()) {
        // One for each 1 bit before the closing 0: the bits 110 give 2.
        ++modulo_time_base;
    }
    // The 0 that stopped the loop may have come from past the end, which makes the count
    // meaningless. This gets an answer of its own, apart from a unit that is no VOP.
    if (reader.IsPastEnd()) {
        return kDataEnded;
    }
    if (!reader.GetBit()) {
        return kNoVop;
    }
    // The layer's width must be the one the VOP was written with, or this value and all the bits
    // after it are misread.
    vop_time_increment = reader.GetBits(vol.timeIncrementBits);
    reader.SkipBits(1);
    vop_coded = reader.GetBits<uint8_t>(1);
    // A VOP not coded ends here. It is marked valid because its time fields are complete and the
    // clock needs them, but it shares kNoVop with refused units, so a caller has to ask IsValid to
    // tell them apart.
    if (vop_coded == 0) {
        valid = true;
        return kNoVop;
    }
    if (vol.newpred_enable != 0) {
        // 3 bits wider than the time increment, up to the cap: an increment of 5 bits gives IDs of
        // 8. Both IDs have this width.
        const uint32_t id_bits = std::min(vol.timeIncrementBits + 3, kMaxVopIdBits);
        vop_id = reader.GetBits<uint16_t>(id_bits);
        vop_id_for_prediction_indication = reader.GetBits<uint8_t>(1);
        if (vop_id_for_prediction_indication != 0) {
            vop_id_for_prediction = reader.GetBits<uint16_t>(id_bits);
        }
        reader.SkipBits(1);
    }
    const bool binary_only = vol.video_object_layer_shape == kShapeBinaryOnly;
    // Rounding matters only where samples are predicted by motion: in P-VOPs, and in S-VOPs under
    // global motion compensation but not with a static sprite.
    if (!binary_only && (vop_coding_type == kVopP ||
                         (vop_coding_type == kVopS && vol.sprite_enable == kSpriteGmc))) {
        vop_rounding_type = reader.GetBits<int8_t>(1);
    }
    if (vol.reduced_resolution_vop_enable != 0 &&
        vol.video_object_layer_shape == kShapeRectangular &&
        (vop_coding_type == kVopI || vop_coding_type == kVopP)) {
        vop_reduced_resolution = reader.GetBits<uint8_t>(1);
    }
    if (vol.video_object_layer_shape != kShapeRectangular) {
        // The I-VOP of a static sprite carries no size or position, as the layer has already given
        // those of the sprite.
        if (!(vol.sprite_enable == kSpriteStatic && vop_coding_type == kVopI)) {
            vop_width = reader.GetBits<uint16_t>(13);
            reader.SkipBits(1);
            vop_height = reader.GetBits<uint16_t>(13);
            reader.SkipBits(1);
            vop_horizontal_mc_spatial_ref = reader.GetBits<uint16_t>(13);
            reader.SkipBits(1);
            vop_vertical_mc_spatial_ref = reader.GetBits<uint16_t>(13);
            reader.SkipBits(1);
        }
        // enhancement_type has a meaning only in a scalable layer, so both are asked for before
        // the bit is taken.
        if (!binary_only && vol.scalability != 0 && vol.enhancement_type != 0) {
            background_composition = reader.GetBits<uint8_t>(1);
        }
        change_conv_ratio_disable = reader.GetBits<uint8_t>(1);
        vop_constant_alpha = reader.GetBits<uint8_t>(1);
        if (vop_constant_alpha != 0) {
            vop_constant_alpha_value = reader.GetBits<uint8_t>(8);
        }
    }
    // A binary-only VOP has no texture, so there is no threshold for its DC coefficients to read.
    if (!binary_only) {
        intra_dc_vlc_thr = reader.GetBits<int8_t>(3);
    }
    valid = true;
    return kParsed;
}

}  // namespace VQS_MPEG4
