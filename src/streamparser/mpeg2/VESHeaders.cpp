/*
 * Recognises MPEG-2 video units by their start code and reads their bits, in stream order, into
 * the fields of a record. Each Parse first resets the record, so nothing of an earlier unit
 * survives, then asks Matches, and sets `valid` at the end. A parse that fails midway can leave
 * fields filled, so they count only while `valid` is set. Fields are read without a check on each;
 * IsPastEnd, asked after the reads, finds a unit that was too short.
 */
#include "streamparser/mpeg2/VESHeaders.h"

#include <array>

#include "platform/ReferenceTime.h"
#include "streamparser/BitstreamReader.h"

namespace VQS_VES {
namespace {

using VQS::BitstreamReader;

constexpr size_t kStartCodeSize = 4;  // 00 00 01 and the start_code value

// frame_rate_code 1 to 9; 0 (forbidden) and the reserved codes from 10 on are taken as 30.
struct FrameRate {
    double rate;
    uint64_t duration;  // 10,000,000 / rate, truncated
};
constexpr std::array<FrameRate, 9> kFrameRates = {{
    {23.976, 417083},
    {24.0, 416666},
    {25.0, 400000},
    {29.97, 333667},
    {30.0, 333333},
    {50.0, 200000},
    {59.94, 166833},
    {60.0, 166666},
    {15.0, 666666},
}};
constexpr FrameRate kDefaultFrameRate = {30.0, 333333};

// pel_aspect_ratio of ISO/IEC 11172-2 for aspect_ratio_information 1 to 14; 0 and 15 give 1.
constexpr std::array<double, 14> kPixelAspects = {1.0,    0.6735, 0.7031, 0.7615, 0.8055,
                                                  0.8437, 0.8935, 0.9157, 0.9815, 1.0255,
                                                  1.0695, 1.095,  1.1575, 1.2015};
constexpr double kSquarePixel = 1.0;
constexpr uint32_t kBitRateUnit = 400;  // bits per second in one step of bit_rate_value

// One matrix has 64 entries of 8 bits. Its 512 bits are not kept, but must be stepped over to
// reach the flag behind them.
constexpr uint32_t kQuantiserMatrixBits = 64 * 8;

// Limits of the time code (Table 6-11).
constexpr uint8_t kMaxHours = 23;
constexpr uint8_t kMaxMinutesOrSeconds = 59;
constexpr uint8_t kMaxPictures = 59;

// f_code (6.3.10): 1 to 9 are ranges, 15 marks a vector that is not used; 0 is forbidden and 10 to
// 14 are reserved.
constexpr uint8_t kMaxFCode = 9;
constexpr uint8_t kUnusedFCode = 15;
constexpr uint8_t kReservedPictureStructure = 0;
// forward_f_code and backward_f_code of the picture header: 0 is forbidden (6.3.9).
constexpr uint8_t kForbiddenPictureFCode = 0;

bool IsStartCode(ByteView unit, uint8_t value) {
    // The size test stands first, so that a unit shorter than four bytes is refused before it is
    // indexed.
    return unit.size() >= kStartCodeSize && unit[0] == 0 && unit[1] == 0 && unit[2] == 1 &&
           unit[3] == value;
}

// An extension unit: its identifier is the high nibble of the byte after the start code.
bool IsExtension(ByteView unit, uint8_t identifier) {
    // Needs a fifth byte. With 0x14 there the nibble is 1, a sequence extension; with 0x8F it is
    // 8, a picture coding extension.
    return IsStartCode(unit, kExtensionStartCode) && unit.size() > kStartCodeSize &&
           (unit[kStartCodeSize] >> 4) == identifier;
}

// Call only after Matches: subspan needs at least the four bytes of the start code to be there.
BitstreamReader Payload(ByteView unit) {
    return BitstreamReader(unit.subspan(kStartCodeSize), false);
}

bool IsValidFCode(uint8_t f_code) {
    return (f_code >= 1 && f_code <= kMaxFCode) || f_code == kUnusedFCode;
}

}  // namespace

bool VESSeqHdr::Matches(ByteView unit) {
    return IsStartCode(unit, kSequenceHeaderCode);
}

// 6.2.2.1; the derived values by Tables 6-3 and 6-4.
bool VESSeqHdr::Parse(ByteView unit, bool strict) {
    Reset();
    if (!Matches(unit)) {
        return false;
    }
    BitstreamReader reader = Payload(unit);
    horizontal_size_value = reader.GetBits<uint16_t>(12);
    vertical_size_value = reader.GetBits<uint16_t>(12);
    aspect_ratio_information = reader.GetBits<uint8_t>(4);
    frame_rate_code = reader.GetBits<uint8_t>(4);
    bit_rate_value = reader.GetBits(18);
    marker_bit = reader.GetBits<uint8_t>(1);
    if (strict && marker_bit == 0) {
        return false;
    }
    vbv_buffer_size_value = reader.GetBits<uint16_t>(10);
    constrained_parameters_flag = reader.GetBits<uint8_t>(1);
    load_intra_quantiser_matrix = reader.GetBits<uint8_t>(1);
    if (load_intra_quantiser_matrix != 0) {
        reader.SkipBits(kQuantiserMatrixBits);
    }
    // The fields up to here take 64 bits, so 12 bytes with the start code are enough; an intra
    // matrix raises that to 76.
    load_non_intra_quantiser_matrix = reader.GetBits<uint8_t>(1);
    // A unit too short for the intra matrix or the fields before it is cut off.
    if (reader.IsPastEnd()) {
        return false;
    }

    // Codes count from 1 and the table from 0: code 4 picks entry 3, 29.97 with 333667. The test
    // must guard the index, as code 0 would reach outside the table. An unknown rate falls back to
    // the default even when strict, unlike an unknown aspect.
    const bool known_rate = frame_rate_code >= 1 && frame_rate_code <= kFrameRates.size();
    const FrameRate& rate = known_rate ? kFrameRates[frame_rate_code - 1] : kDefaultFrameRate;
    frame_rate = rate.rate;
    frame_duration = rate.duration;

    const bool known_aspect =
        aspect_ratio_information >= 1 && aspect_ratio_information <= kPixelAspects.size();
    if (strict && !known_aspect) {
        return false;
    }
    pixel_aspect = known_aspect ? kPixelAspects[aspect_ratio_information - 1] : kSquarePixel;
    // Cannot overflow: the largest 18-bit value, 262143, gives 104,857,200. A value of 15000 gives
    // 6,000,000 bits per second.
    bit_rate = bit_rate_value * kBitRateUnit;
    // Both come from 12-bit values, so they are 4095 at most; VESSeqExt keeps the extension bits
    // in its own record.
    width = horizontal_size_value;
    height = vertical_size_value;
    valid = true;
    return true;
}

bool VESSeqExt::Matches(ByteView unit) {
    return IsExtension(unit, kSequenceExtensionId);
}

// 6.2.2.3; profile and level by Tables 8-2 and 8-3.
bool VESSeqExt::Parse(ByteView unit, bool strict) {
    Reset();
    if (!Matches(unit)) {
        return false;
    }
    BitstreamReader reader = Payload(unit);
    // IsExtension has already compared these four bits; they are skipped to bring the reader to
    // the first field.
    reader.SkipBits(4);  // extension_start_code_identifier
    profile_and_level_indication = reader.GetBits<uint8_t>(8);
    progressive_sequence = reader.GetBits<uint8_t>(1);
    chroma_format = reader.GetBits<uint8_t>(2);
    horizontal_size_extension = reader.GetBits<uint8_t>(2);
    vertical_size_extension = reader.GetBits<uint8_t>(2);
    bit_rate_extension = reader.GetBits<uint16_t>(12);
    marker_bit = reader.GetBits<uint8_t>(1);
    if (strict && marker_bit == 0) {
        return false;
    }
    vbv_buffer_size_extension = reader.GetBits<uint8_t>(8);
    low_delay = reader.GetBits<uint8_t>(1);
    frame_rate_extension_n = reader.GetBits<uint8_t>(2);
    frame_rate_extension_d = reader.GetBits<uint8_t>(5);
    // The extension has a fixed length of 48 bits, so a unit needs 10 bytes with its start code.
    if (reader.IsPastEnd()) {
        return false;
    }

    // The codes run against the enum: nibble 1 is kProfileHigh, whose value is 5, and nibble 5 is
    // kProfileSimple, whose value is 1. An indication of 0x48 gives kProfileMain here and
    // kLevelMain below. Unlisted nibbles do not fail the parse.
    switch (profile_and_level_indication >> 4) {
        case 1:
            profile = kProfileHigh;
            break;
        case 2:
            profile = kProfileSpatiallyScalable;
            break;
        case 3:
            profile = kProfileSnrScalable;
            break;
        case 4:
            profile = kProfileMain;
            break;
        case 5:
            profile = kProfileSimple;
            break;
        case 8:
            profile = kProfileEscape;
            break;
        default:
            profile = kProfileOther;
            break;
    }
    // Must come after the profile switch, because nibble 5 replaces its result: 0x85 first gives
    // kProfileEscape and ends as kProfileMain with kLevelFive.
    switch (profile_and_level_indication & 0x0F) {
        case 4:
            level = kLevelHigh;
            break;
        case 6:
            level = kLevelHigh1440;
            break;
        case 8:
            level = kLevelMain;
            break;
        case 10:
            level = kLevelLow;
            break;
        case 5:
            level = kLevelFive;
            profile = kProfileMain;
            break;
        default:
            level = kLevelOther;
            break;
    }
    chroma = chroma_format;  // 0 is reserved and means none; 1 to 3 are the formats in order
    valid = true;
    return true;
}

bool VESGop::Matches(ByteView unit) {
    return IsStartCode(unit, kGroupStartCode);
}

// 6.2.2.6; the time code by Table 6-11.
bool VESGop::Parse(ByteView unit, bool strict) {
    Reset();
    if (!Matches(unit)) {
        return false;
    }
    BitstreamReader reader = Payload(unit);
    drop_frame_flag = reader.GetBits<uint8_t>(1);
    time_code_hours = reader.GetBits<uint8_t>(5);
    time_code_minutes = reader.GetBits<uint8_t>(6);
    const bool marker_bit = reader.GetBit();
    time_code_seconds = reader.GetBits<uint8_t>(6);
    time_code_pictures = reader.GetBits<uint8_t>(6);
    closed_gop = reader.GetBits<uint8_t>(1);
    broken_link = reader.GetBits<uint8_t>(1);
    if (reader.IsPastEnd()) {
        return false;
    }
    // The fields can hold more than a time code allows: five bits reach 31 for the hours, and six
    // bits reach 63 for the other parts. Without `strict` such values are kept as read and the
    // record is valid.
    if (strict &&
        (!marker_bit || time_code_hours > kMaxHours || time_code_minutes > kMaxMinutesOrSeconds ||
         time_code_seconds > kMaxMinutesOrSeconds || time_code_pictures > kMaxPictures)) {
        return false;
    }
    valid = true;
    return true;
}

int64_t VESGop::GetTimeCode(int64_t frame_duration) const {
    // For 01:00:10 and 5 pictures of 400,000 each, this is 3610 seconds plus 2,000,000 units, or
    // 36,102,000,000 in all. The hours are widened first, so the whole sum is done in 64 bits.
    const int64_t seconds =
        (int64_t{time_code_hours} * 60 + time_code_minutes) * 60 + time_code_seconds;
    return seconds * kUnitsPerSecond + time_code_pictures * frame_duration;
}

bool VESPictureHdr::Matches(ByteView unit) {
    return IsStartCode(unit, kPictureStartCode);
}

// 6.2.3.
bool VESPictureHdr::Parse(ByteView unit) {
    Reset();
    picture_type = kPictureNone;
    if (!Matches(unit)) {
        return false;
    }
    BitstreamReader reader = Payload(unit);
    temporal_reference = reader.GetBits<uint16_t>(10);
    // Held in a local until all checks have passed, so that a failed parse leaves `picture_type`
    // at kPictureNone although `temporal_reference` and `vbv_delay` may be filled.
    const auto picture_coding_type = reader.GetBits(3);
    vbv_delay = reader.GetBits<uint16_t>(16);
    // Three bits can also give 0 and 5 to 7, which are refused here.
    if (picture_coding_type < kPictureI || picture_coding_type > kPictureD) {
        return false;
    }
    if (picture_coding_type == kPictureP || picture_coding_type == kPictureB) {
        full_pel_forward_vector = reader.GetBits<uint8_t>(1);
        forward_f_code = reader.GetBits<uint8_t>(3);
        if (forward_f_code == kForbiddenPictureFCode) {
            return false;
        }
    }
    if (picture_coding_type == kPictureB) {
        full_pel_backward_vector = reader.GetBits<uint8_t>(1);
        backward_f_code = reader.GetBits<uint8_t>(3);
        if (backward_f_code == kForbiddenPictureFCode) {
            return false;
        }
    }
    if (reader.IsPastEnd()) {
        return false;
    }
    picture_type = picture_coding_type;
    valid = true;
    return true;
}

bool VESPictureCodingExt::Matches(ByteView unit) {
    return IsExtension(unit, kPictureCodingExtensionId);
}

// 6.2.3.1.
bool VESPictureCodingExt::Parse(ByteView unit) {
    Reset();
    if (!Matches(unit)) {
        return false;
    }
    BitstreamReader reader = Payload(unit);
    reader.SkipBits(4);  // extension_start_code_identifier
    // Four nibbles in the order forward horizontal, forward vertical, backward horizontal,
    // backward vertical. They are range-checked only after the length is known to suffice.
    for (auto& direction : f_code) {
        for (uint8_t& component : direction) {
            component = reader.GetBits<uint8_t>(4);
        }
    }
    intra_dc_precision = reader.GetBits<uint8_t>(2);
    picture_structure = reader.GetBits<uint8_t>(2);
    top_field_first = reader.GetBits<uint8_t>(1);
    frame_pred_frame_dct = reader.GetBits<uint8_t>(1);
    concealment_motion_vectors = reader.GetBits<uint8_t>(1);
    q_scale_type = reader.GetBits<uint8_t>(1);
    intra_vlc_format = reader.GetBits<uint8_t>(1);
    alternate_scan = reader.GetBits<uint8_t>(1);
    repeat_first_field = reader.GetBits<uint8_t>(1);
    chroma_420_type = reader.GetBits<uint8_t>(1);
    progressive_frame = reader.GetBits<uint8_t>(1);
    composite_display_flag = reader.GetBits<uint8_t>(1);
    // These 20 bits are present only with the flag set. They raise the length from 34 bits to 54,
    // or from 9 bytes to 11 with the start code.
    if (composite_display_flag != 0) {
        v_axis = reader.GetBits<uint8_t>(1);
        field_sequence = reader.GetBits<uint8_t>(3);
        sub_carrier = reader.GetBits<uint8_t>(1);
        burst_amplitude = reader.GetBits<uint8_t>(7);
        sub_carrier_phase = reader.GetBits<uint8_t>(8);
    }
    if (reader.IsPastEnd() || picture_structure == kReservedPictureStructure) {
        return false;
    }
    // One bad value among the four fails the unit, even in a direction the picture does not use;
    // 15 passes there as the mark for unused.
    for (const auto& direction : f_code) {
        for (const uint8_t component : direction) {
            if (!IsValidFCode(component)) {
                return false;
            }
        }
    }
    valid = true;
    return true;
}

bool VESHdrSeqDisplayExt::Matches(ByteView unit) {
    return IsExtension(unit, kSequenceDisplayExtensionId);
}

// 6.2.2.4.
bool VESHdrSeqDisplayExt::Parse(ByteView unit, bool strict) {
    Reset();
    if (!Matches(unit)) {
        return false;
    }
    BitstreamReader reader = Payload(unit);
    reader.SkipBits(4);  // extension_start_code_identifier
    video_format = reader.GetBits<uint8_t>(3);
    colour_description = reader.GetBits<uint8_t>(1);
    // Without the flag the three colour bytes are absent and the sizes follow at once, so a unit
    // needs 9 bytes instead of 12.
    if (colour_description != 0) {
        colour_primaries = reader.GetBits<uint8_t>(8);
        transfer_characteristics = reader.GetBits<uint8_t>(8);
        matrix_coefficients = reader.GetBits<uint8_t>(8);
    }
    display_horizontal_size = reader.GetBits<uint16_t>(14);
    marker_bit = reader.GetBits<uint8_t>(1);
    // The marker lies between the two sizes, so a strict failure here leaves the vertical size
    // unread.
    if (strict && marker_bit == 0) {
        return false;
    }
    display_vertical_size = reader.GetBits<uint16_t>(14);
    if (reader.IsPastEnd()) {
        return false;
    }
    valid = true;
    return true;
}

bool VESHdrUserData::Matches(ByteView unit) {
    return IsStartCode(unit, kUserDataStartCode);
}

// The payload is not looked at, so a bare four-byte start code is valid user data.
bool VESHdrUserData::Parse(ByteView unit) {
    Reset();
    valid = Matches(unit);
    return valid;
}

bool VESSliceHdr::Matches(ByteView unit) {
    // Slices own a range of codes, 0x01 to 0xAF, so IsStartCode with its single value does not
    // serve. The range touches no other kind: 0x00 is a picture and the rest begin at 0xB2. A unit
    // therefore matches one kind at most, whatever the order in which kinds are tried.
    return unit.size() >= kStartCodeSize && unit[0] == 0 && unit[1] == 0 && unit[2] == 1 &&
           unit[3] >= kFirstSliceStartCode && unit[3] <= kLastSliceStartCode;
}

bool VESSliceHdr::Parse(ByteView unit) {
    Reset();
    valid = Matches(unit);
    return valid;
}

}  // namespace VQS_VES
