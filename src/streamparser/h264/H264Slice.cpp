/*
 * Decodes slice headers, SEI messages, access unit delimiters and filler units of an H.264 stream
 * into header structs. For slices and SEI, one entry point takes a unit with its start code and
 * the other a bare unit; both check the header byte and then share one body parser. Slice bodies
 * need an SPS and a PPS, since those sets decide which fields are present and how wide they are.
 * SEI parsing walks the messages with an escape-aware cursor and gives each payload its own bit
 * reader, so one message cannot shift the next. Fields must be read in bitstream order, because a
 * skipped or extra read moves everything after it.
 */
#include "streamparser/h264/H264Slice.h"

#include <algorithm>

namespace VQS_H264 {
namespace {

using VQS::BitstreamReader;

// 5 to 9 repeat types 0 to 4 and add that all slices of the picture share the type.
constexpr uint32_t kMaxSliceType = 9;
constexpr uint32_t kMaxLog2WeightDenom = 7;
// Also the upper limit for modification_of_pic_nums_idc: 0 to 2 are modifications, 3 closes the
// list, anything larger is refused.
constexpr uint32_t kEndOfModifications = 3;
// Operation 0 ends the marking list, so 1 to 6 are the ones that may carry operands.
constexpr uint32_t kMaxMmco = 6;
// The later slice header parts refuse to start an entry within this many bytes of the end.
constexpr int64_t kEntryReserveBytes = 4;

// Highest payload type that gets a bit in payload_type_mask. It has to stay below 64, the width of
// the mask.
constexpr uint32_t kLastMaskedPayloadType = 45;
constexpr uint8_t kRbspStopByte = 0x80;
constexpr uint32_t kUuidBytes = 16;
// Allows three rectangles, indexes 0 to 2, so the rects array must hold at least that many.
constexpr uint32_t kMaxPanScanCntMinus1 = 2;
constexpr uint32_t kMaxLayerIdInRange = 2048;
// This bound and the two after it cap the lists of a scalability layer; a larger count ends the
// parse of the whole message.
constexpr uint32_t kMaxDirectlyDependentLayers = 255;
constexpr uint32_t kMaxParameterSetsOfLayer = 32;
constexpr uint32_t kMaxPicParameterSetsMinus1 = 255;

// Unscoped with a uint32_t base, so the raw type number from the stream can be switched on
// directly. Types without an enumerator go to the default case of ParseMessage.
enum PayloadType : uint32_t {
    kBufferingPeriod = 0,
    kPicTiming = 1,
    kPanScanRect = 2,
    kUserDataRegistered = 4,
    kUserDataUnregistered = 5,
    kRecoveryPoint = 6,
    kSceneInfo = 9,
    kSubSeqLayerCharacteristics = 11,
    kMotionConstrainedSliceGroupSet = 18,
    kScalabilityInfo = 24,
    kSubPicScalableLayer = 25,
    kLayerDependencyChange = 29,
    kQualityLayerIntegrityCheck = 32,
    kParallelDecodingInfo = 36,
    kOperationPointsNotPresent = 43,
};

// One row per pic_struct value, used as the index. Row 5, for example, has three clock timestamps
// and lasts 1.5 frame periods, a frame with one field repeated.
struct PicStructTiming {
    int32_t clock_timestamps;
    float frames;
};
// NumClockTS of Table D-1, and how many frame periods the picture lasts.
constexpr std::array<PicStructTiming, 16> kPicStructs = {{
    {1, 1.0f},
    {1, 1.0f},
    {1, 1.0f},
    {2, 1.0f},
    {2, 1.0f},
    {3, 1.5f},
    {3, 1.5f},
    {2, 2.0f},
    {3, 3.0f},
    {0, 1.0f},
    {0, 1.0f},
    {0, 1.0f},
    {0, 1.0f},
    {0, 1.0f},
    {0, 1.0f},
    {0, 1.0f},
}};

// Reads the bytes of a NAL unit's RBSP one at a time, dropping emulation-prevention bytes.
class EscapedCursor {
public:
    explicit EscapedCursor(ByteView bytes) : bytes_(bytes) {}

    // Counts raw bytes, dropped ones included, so it can index the original view. After reading 00
    // 00 03 01 it is 4, although only three RBSP bytes came out.
    size_t Position() const { return position_; }
    bool AtEnd() const { return position_ >= bytes_.size(); }
    uint8_t Peek() const { return bytes_[position_]; }

    // False at the end.
    bool Next(uint8_t* byte) {
        while (position_ < bytes_.size()) {
            const uint8_t value = bytes_[position_++];
            // Only a 3 that follows two zeros is dropped. The run restarts there, so 00 00 03 00
            // 00 03 loses both threes and yields four zeros.
            if (zero_run_ >= 2 && value == 3) {
                zero_run_ = 0;
                continue;
            }
            zero_run_ = value == 0 ? zero_run_ + 1 : 0;
            *byte = value;
            return true;
        }
        return false;
    }

    // payloadType or payloadSize (7.3.2.3.1): 0xFF bytes add up until a smaller one.
    bool ReadSeiNumber(uint32_t* number) {
        // FF FF 05 gives 255 + 255 + 5 = 515. The sum is 64 bits wide and clamped at the end, so a
        // long run of FF bytes saturates at UINT32_MAX instead of wrapping to a small number.
        uint64_t sum = 0;
        uint8_t byte = 0;
        do {
            if (!Next(&byte)) {
                return false;
            }
            sum += byte;
        } while (byte == 0xFF);
        *number = static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX));
        return true;
    }

    // Moves over `count` RBSP bytes; false when fewer are left.
    bool Skip(uint32_t count) {
        // Goes through Next rather than adding to position_, because payload sizes count RBSP
        // bytes and the raw distance grows with each escape byte on the way. On failure the cursor
        // is left at the end.
        uint8_t byte = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if (!Next(&byte)) {
                return false;
            }
        }
        return true;
    }

private:
    ByteView bytes_;
    size_t position_ = 0;
    // Kept between calls, since an escape can straddle them: Skip may end on 00 00 and the next
    // read then meets the 03.
    uint32_t zero_run_ = 0;
};

// The SEI messages of a unit: up to a start code, if the unit runs on into one, and without the
// zero bytes that may trail it in a byte stream.
ByteView SeiArea(ByteView rbsp) {
    // Written as i + 2 < size because size - 2 would wrap around for views shorter than two bytes.
    // Escaping keeps 00 00 01 out of a unit's own bytes, so a match can only be the next start
    // code.
    for (size_t i = 0; i + 2 < rbsp.size(); ++i) {
        if (rbsp[i] == 0 && rbsp[i + 1] == 0 && rbsp[i + 2] == 1) {
            rbsp = rbsp.first(i);
            break;
        }
    }
    // In 06 01 C4 80 00 00 00 01 the start code is found at index 5, which leaves 80 00 at the
    // end. Dropping that zero makes the stop byte the last one, which ParsePayloads relies on to
    // recognise it.
    while (!rbsp.empty() && rbsp.back() == 0) {
        rbsp = rbsp.first(rbsp.size() - 1);
    }
    return rbsp;
}

}  // namespace

// Copies the frame number and picture order count settings of the SPS, so that they travel with
// the slice header. ParseBody calls this before reading anything, so the settings are in place
// even when the slice is then refused.
void H264HdrSlice::TakeSnapshot(const H264HdrSeqParSet& sps) {
    log2_max_pic_order_cnt_lsb_minus4 = sps.log2_max_pic_order_cnt_lsb_minus4;
    log2_max_frame_num_minus4 = sps.log2_max_frame_num_minus4;
    pic_order_cnt_type = sps.pic_order_cnt_type;
    num_ref_frames_in_pic_order_cnt_cycle = sps.num_ref_frames_in_pic_order_cnt_cycle;
    offset_for_ref_frame = sps.offset_for_ref_frame;
    offset_for_non_ref_pic = sps.offset_for_non_ref_pic;
    offset_for_top_to_bottom_field = sps.offset_for_top_to_bottom_field;
    gaps_in_frame_num_value_allowed_flag = sps.gaps_in_frame_num_value_allowed_flag;
    frame_duration = static_cast<uint32_t>(sps.GetFrameDuration());
}

// Passing 0 instead of a NAL type leaves the type test to this code. The forbidden bit is not
// looked at, so a true result does not promise that Parse accepts the unit.
bool H264HdrSlice::IsSliceNal(ByteView unit) {
    H264HdrNU header;
    return header.ParseNalHeader(unit, 0) &&
           (header.nal_unit_type == kNalSlice || header.nal_unit_type == kNalIdrSlice);
}

// ParseNalHeader must run first: it establishes start_code_length, which says where the NAL header
// byte begins. ParseNal then reads that byte again, so both entry points go through the same
// checks.
bool H264HdrSlice::Parse(ByteView unit, const H264HdrSeqParSet* sps, const H264HdrPictParSet* pps) {
    Reset();
    return ParseNalHeader(unit, 0) && ParseNal(unit.subspan(start_code_length), sps, pps);
}

// For units without a start code. start_code_length is set to 0 so that offsets based on it point
// at the header byte.
bool H264HdrSlice::ParseNalUnit(ByteView nal, const H264HdrSeqParSet* sps,
                                const H264HdrPictParSet* pps) {
    Reset();
    start_code_length = 0;
    return ParseNal(nal, sps, pps);
}

bool H264HdrSlice::ParseNal(ByteView nal, const H264HdrSeqParSet* sps,
                            const H264HdrPictParSet* pps) {
    // ReadHeaderByte comes first because the tests after it use the fields it fills. Both sets
    // must be present and valid. Whether the PPS is the one the slice names is not compared here;
    // choosing it is up to the caller.
    if (!ReadHeaderByte(nal) || (nal_unit_type != kNalSlice && nal_unit_type != kNalIdrSlice) ||
        ForbiddenBitSet() || sps == nullptr || !sps->IsValid() || pps == nullptr ||
        !pps->IsValid()) {
        return false;
    }
    BitstreamReader reader(nal.subspan(1), true);
    if (!ParseBody(reader, *sps, *pps)) {
        return false;
    }
    // Set only after the whole body was accepted. A refused slice may have some fields filled, so
    // check valid or the return value before using them.
    valid = true;
    return true;
}

// Reads just the fields that need no parameter sets, so a caller can learn pic_parameter_set_id,
// look up the sets and then call Parse. It does not set valid, and a later Parse starts over with
// Reset.
bool H264HdrSlice::ParseSliceStart(ByteView unit) {
    Reset();
    if (!ParseNalHeader(unit, 0) || (nal_unit_type != kNalSlice && nal_unit_type != kNalIdrSlice) ||
        ForbiddenBitSet()) {
        return false;
    }
    BitstreamReader reader(Payload(unit), true);
    return ParseSliceStartFields(reader);
}

bool H264HdrSlice::ParseSliceStartFields(BitstreamReader& reader) {
    first_mb_in_slice = reader.GetUE();
    const uint32_t type = reader.GetUE();
    // Tested on the full 32-bit value, before the cast: 261 narrowed to 8 bits would be 5 and pass
    // as a real slice type.
    if (type > kMaxSliceType) {
        return false;
    }
    slice_type = static_cast<uint8_t>(type);
    pic_parameter_set_id = reader.GetUE();
    // Bounds the id only; a set with that id need not have been received.
    return pic_parameter_set_id <= kMaxPpsId;
}

// slice_header (7.3.3), up to num_ref_idx_active_override_flag and its values.
bool H264HdrSlice::ParseBody(BitstreamReader& reader, const H264HdrSeqParSet& sps,
                             const H264HdrPictParSet& pps) {
    TakeSnapshot(sps);
    if (!ParseSliceStartFields(reader)) {
        return false;
    }
    // The two bits exist only when the colour planes are coded separately. Reading them in other
    // streams would shift frame_num and all that follows.
    colour_plane_id = sps.separate_colour_plane_flag ? reader.GetBits<uint8_t>(2) : 0;
    if (!ParsePictureFields(reader, sps, pps, IsIDR())) {
        return false;
    }
    // The order from here on is fixed by the syntax: redundant count, direct prediction flag for B
    // slices, then the reference count override.
    if (pps.redundant_pic_cnt_present_flag) {
        redundant_pic_cnt = reader.GetUE();
    }
    if (IsBSlice()) {
        direct_spatial_mv_pred_flag = reader.GetBit();
    }
    // 7.4.3: without an override both lists take the picture parameter set's defaults.
    num_ref_idx_l0_active_minus1 = pps.num_ref_idx_l0_default_active_minus1;
    // These defaults have to be stored before the override is read, since the override may replace
    // only one of them. In a P slice with defaults 2 and 1 and an override value of 0, list 0
    // becomes 0 and list 1 stays 1.
    num_ref_idx_l1_active_minus1 = pps.num_ref_idx_l1_default_active_minus1;
    if (IsPSlice() || IsBSlice()) {
        num_ref_idx_active_override_flag = reader.GetBit();
        if (num_ref_idx_active_override_flag) {
            num_ref_idx_l0_active_minus1 = reader.GetUE();
            if (IsBSlice()) {
                num_ref_idx_l1_active_minus1 = reader.GetUE();
            }
        }
    }
    // Applies to defaults as well as overrides, for every slice type. The values are counts minus
    // one, hence the strict comparison with the maximum.
    return num_ref_idx_l0_active_minus1 < kMaxRefIdxActive &&
           num_ref_idx_l1_active_minus1 < kMaxRefIdxActive;
}

// Reads frame_num through the picture order count deltas. idr is an argument because idr_pic_id is
// present only in IDR pictures; ParseBody passes the result of IsIDR().
bool H264HdrSlice::ParsePictureFields(BitstreamReader& reader, const H264HdrSeqParSet& sps,
                                      const H264HdrPictParSet& pps, bool idr) {
    // The set's parse bounds both widths to 16 bits; a hand-made one may not.
    if (sps.log2_max_frame_num_minus4 > kMaxLog2Minus4 ||
        sps.log2_max_pic_order_cnt_lsb_minus4 > kMaxLog2Minus4) {
        return false;
    }
    // The width comes from the SPS: a stored value of 4 means 8 bits, and the maximum accepted
    // here gives 16.
    frame_num = reader.GetBits(sps.log2_max_frame_num_minus4 + 4);
    // Cleared first because a stream with frame macroblocks only carries neither flag, and
    // bottom_field_flag follows only when field_pic_flag is 1.
    field_pic_flag = 0;
    bottom_field_flag = 0;
    if (!sps.frame_mbs_only_flag) {
        field_pic_flag = reader.GetBit();
        if (field_pic_flag) {
            bottom_field_flag = reader.GetBit();
        }
    }
    idr_pic_id = idr ? reader.GetUE() : 0;
    // A bottom delta makes sense only for a frame, which holds both fields. This can be worked out
    // only after field_pic_flag has been read.
    const bool bottom_delta = pps.bottom_field_pic_order_in_frame_present_flag && !field_pic_flag;
    delta_pic_order_cnt_bottom = 0;
    // Type 0 sends the low bits of the count, type 1 sends deltas unless the SPS says they are
    // always zero, and for type 2 nothing is read here.
    if (sps.pic_order_cnt_type == 0) {
        pic_order_cnt_lsb = reader.GetBits(sps.log2_max_pic_order_cnt_lsb_minus4 + 4);
        if (bottom_delta) {
            delta_pic_order_cnt_bottom = reader.GetSE();
        }
    }
    // Absent deltas are 0 (7.4.3), not what the previous slice had.
    delta_pic_order_cnt = {};
    if (sps.pic_order_cnt_type == 1 && !sps.delta_pic_order_always_zero_flag) {
        delta_pic_order_cnt[0] = reader.GetSE();
        if (bottom_delta) {
            delta_pic_order_cnt[1] = reader.GetSE();
        }
    }
    return true;
}

// ref_pic_list_modification (7.3.3.1).
bool H264HdrSlice::ParseRefPicListModification(BitstreamReader& reader) {
    // Shared by both lists, which have the same syntax. The members it writes hold only the last
    // modification read; earlier ones are overwritten.
    const auto parse_list = [&](uint8_t* flag, uint32_t active_minus1) {
        *flag = reader.GetBit();
        if (!*flag) {
            return true;
        }
        // 7.4.3.1: at most num_ref_idx_active_minus1 + 1 modifications before the end mark.
        for (uint32_t entries = 0;; ++entries) {
            // Checked before every entry, the end mark included, so the loop cannot go on reading
            // once the data runs out.
            if (reader.GetBytesLeft() < kEntryReserveBytes) {
                return false;
            }
            const uint32_t idc = reader.GetUE();
            // The end mark is tested before the entry count, so a full list is still accepted.
            // With active_minus1 = 1, entries 0 and 1 may be modifications and the third code must
            // be 3.
            if (idc == kEndOfModifications) {
                return true;
            }
            if (idc > kEndOfModifications || entries > active_minus1) {
                return false;
            }
            modification_of_pic_nums_idc = static_cast<uint8_t>(idc);
            // Codes 0 and 1 carry a picture number difference, to subtract or to add; code 2 names
            // a long-term picture.
            if (idc < 2) {
                abs_diff_pic_num_minus1 = static_cast<uint8_t>(reader.GetUE());
            } else {
                long_term_pic_num = static_cast<uint8_t>(reader.GetUE());
            }
        }
    };
    // Relies on slice_type and the reference counts already being set. List 0 comes first in the
    // stream, and a B slice then goes on to list 1.
    if (!IsISlice() &&
        !parse_list(&ref_pic_list_modification_flag_l0, num_ref_idx_l0_active_minus1)) {
        return false;
    }
    return !IsBSlice() ||
           parse_list(&ref_pic_list_modification_flag_l1, num_ref_idx_l1_active_minus1);
}

// pred_weight_table (7.3.3.2); the weights are read past.
bool H264HdrSlice::ParsePredWeightTable(BitstreamReader& reader, uint32_t chroma_array_type) {
    // Whether the table is present at all is for the caller to decide. A chroma_array_type of 0
    // means no chroma weights, so the chroma denominator is not in the stream and counts as 0.
    const uint32_t luma_denom = reader.GetUE();
    const uint32_t chroma_denom = chroma_array_type != 0 ? reader.GetUE() : 0;
    // The denominators are tested before they are narrowed to 8 bits, and the reference counts
    // before they bound the loops below.
    if (luma_denom > kMaxLog2WeightDenom || chroma_denom > kMaxLog2WeightDenom ||
        num_ref_idx_l0_active_minus1 >= kMaxRefIdxActive ||
        num_ref_idx_l1_active_minus1 >= kMaxRefIdxActive) {
        return false;
    }
    luma_log2_weight_denom = static_cast<uint8_t>(luma_denom);
    chroma_log2_weight_denom = static_cast<uint8_t>(chroma_denom);
    const auto parse_list = [&](uint32_t active_minus1) {
        for (uint32_t i = 0; i <= active_minus1; ++i) {
            if (reader.GetBytesLeft() < kEntryReserveBytes) {
                return false;
            }
            if (reader.GetBit()) {  // luma_weight_lX_flag
                // A weight and an offset. They are read only to bring the reader to the next
                // entry.
                reader.GetSE();
                reader.GetSE();
            }
            // The order of the two conditions matters: without chroma the flag is not in the
            // stream, and GetBit must not consume a bit for it.
            if (chroma_array_type != 0 && reader.GetBit()) {  // chroma_weight_lX_flag
                // Four values: a weight and an offset for each of the two chroma components.
                for (int j = 0; j < 4; ++j) {
                    reader.GetSE();
                }
            }
        }
        return true;
    };
    return parse_list(num_ref_idx_l0_active_minus1) &&
           (!IsBSlice() || parse_list(num_ref_idx_l1_active_minus1));
}

// dec_ref_pic_marking (7.3.3.3); only the flags are kept.
bool H264HdrSlice::ParseDecRefPicMarking(BitstreamReader& reader) {
    // IDR pictures carry two flags and no list of operations. The caller has to make sure the
    // syntax is present, since the NAL's reference bits are not tested here.
    if (IsIDR()) {
        no_output_of_prior_pics_flag = reader.GetBit();
        long_term_reference_flag = reader.GetBit();
        return true;
    }
    adaptive_ref_pic_marking_mode_flag = reader.GetBit();
    if (!adaptive_ref_pic_marking_mode_flag) {
        return true;
    }
    // Ends at operation 0, at an unknown operation or when too few bytes are left; only the first
    // of these is a success.
    for (;;) {
        if (reader.GetBytesLeft() < kEntryReserveBytes) {
            return false;
        }
        const uint32_t operation = reader.GetUE();
        if (operation == 0) {
            return true;
        }
        if (operation > kMaxMmco) {
            return false;
        }
        // Separate tests rather than a switch, because operation 3 has two operands, read in this
        // order: the picture number difference and then the long-term frame index. Operation 5 has
        // none.
        if (operation == 1 || operation == 3) {
            reader.GetUE();  // difference_of_pic_nums_minus1
        }
        if (operation == 2) {
            reader.GetUE();  // long_term_pic_num
        }
        if (operation == 3 || operation == 6) {
            reader.GetUE();  // long_term_frame_idx
        }
        if (operation == 4) {
            reader.GetUE();  // max_long_term_frame_idx_plus1
        }
    }
}

// Clears the mask and the count but not the decoded message fields, which keep their values from
// earlier units. payload_type_mask tells which types the current unit contained.
void H264HdrSEI::Reset() {
    H264HdrNU::Reset();
    payload_type_mask = 0;
    message_count = 0;
}

// active_sps may be null. Buffering period and picture timing messages then still count and set
// their mask bits, but their fields cannot be decoded.
bool H264HdrSEI::Parse(ByteView unit, const H264HdrSeqParSet* active_sps) {
    Reset();
    return ParseNalHeader(unit, kNalSei) && !ForbiddenBitSet() &&
           ParsePayloads(Payload(unit), active_sps);
}

bool H264HdrSEI::ParseNalUnit(ByteView nal, const H264HdrSeqParSet* active_sps) {
    Reset();
    start_code_length = 0;
    return ReadHeaderByte(nal) && nal_unit_type == kNalSei && !ForbiddenBitSet() &&
           ParsePayloads(nal.subspan(1), active_sps);
}

// sei_rbsp (7.3.2.3): the messages up to rbsp_trailing_bits.
bool H264HdrSEI::ParsePayloads(ByteView rbsp, const H264HdrSeqParSet* active_sps) {
    payload_type_mask = 0;
    message_count = 0;
    const ByteView area = SeiArea(rbsp);
    // Messages are byte-aligned, so the stop bit fills a byte of its own.
    const size_t end =
        !area.empty() && area.back() == kRbspStopByte ? area.size() - 1 : area.size();
    // Works on the raw, still escaped bytes, so its positions can be compared with end and used to
    // cut payloads out of area.
    EscapedCursor cursor(area);
    // In 06 01 C4 80 the stop byte puts end at 3. Type 6, size 1 and payload C4 bring the cursor
    // to 3 and the loop stops, instead of taking 80 for the type of another message.
    while (cursor.Position() < end) {
        uint32_t type = 0;
        uint32_t size = 0;
        if (!cursor.ReadSeiNumber(&type) || !cursor.ReadSeiNumber(&size)) {
            return true;  // cut inside a message header
        }
        const size_t start = cursor.Position();
        // An empty payload, or one longer than the remaining data, ends the walk. Messages read
        // before it still count, and the unit is refused only when there were none.
        if (size == 0 || !cursor.Skip(size)) {
            break;
        }
        // Limited to the raw bytes of this payload, escape bytes included. The cursor is already
        // past them, so whatever ParseMessage reads or leaves has no effect on the next message.
        BitstreamReader reader(area.subspan(start, cursor.Position() - start), true);
        ParseMessage(type, reader, active_sps);
        ++message_count;
        // Keeps the shift within the 64-bit mask. Types 1 and 6 together give 0x42; higher types
        // add only to message_count. A set bit means the message was there, not that its fields
        // could be decoded.
        if (type <= kLastMaskedPayloadType) {
            payload_type_mask |= uint64_t{1} << type;
        }
    }
    if (message_count == 0) {
        return false;
    }
    valid = true;
    return true;
}

// sei_payload (D.1.1): the messages that are read; the rest are passed over.
void H264HdrSEI::ParseMessage(uint32_t type, BitstreamReader& reader, const H264HdrSeqParSet* sps) {
    switch (type) {
        case kBufferingPeriod:
            ParseBufferingPeriod(reader, sps);
            break;
        case kPicTiming:
            ParsePicTiming(reader, sps);
            break;
        case kPanScanRect:
            ParsePanScanRect(reader);
            break;
        case kUserDataRegistered:
            itu_t_t35_country_code = reader.GetBits<uint8_t>(8);
            // The value 0xFF announces one more byte that extends the country code.
            if (itu_t_t35_country_code == 0xFF) {
                itu_t_t35_country_code_extension_byte = reader.GetBits<uint8_t>(8);
            }
            // Runs through the rest of the payload and keeps only its last byte.
            while (reader.HasMoreData()) {
                last_registered_payload_byte = reader.GetBits<uint8_t>(8);
            }
            break;
        case kUserDataUnregistered:
            // The identifier is replaced as a whole or not at all, so a short message cannot leave
            // a mix of two identifiers.
            if (reader.GetBytesLeft() >= kUuidBytes) {
                for (uint8_t& byte : uuid_iso_iec_11578) {
                    byte = reader.GetBits<uint8_t>(8);
                }
            }
            break;
        case kRecoveryPoint:
            recovery_frame_cnt = reader.GetUE();
            exact_match_flag = reader.GetBit();
            broken_link_flag = reader.GetBit();
            changing_slice_group_idc = reader.GetBits<uint8_t>(2);
            break;
        case kSceneInfo:
            scene_info_present_flag = reader.GetBit();
            if (scene_info_present_flag) {
                scene_id = reader.GetUE();
                scene_transition_type = reader.GetUE();
                // Transitions above 3 involve two scenes. For the others second_scene_id is not in
                // the message and keeps its earlier value.
                if (scene_transition_type > 3) {
                    second_scene_id = reader.GetUE();
                }
            }
            break;
        case kMotionConstrainedSliceGroupSet:
            reader.GetUE();  // num_slice_groups_in_set_minus1
            break;
        case kScalabilityInfo:
            ParseScalabilityInfo(reader);
            break;
        case kSubPicScalableLayer:
            sub_pic_layer_id = reader.GetUE();
            break;
        case kLayerDependencyChange:
            layer_dependency_layer_id = reader.GetUE();
            // The id is stored even when it is too large, and the flag records whether it is
            // usable: 2047 is in range, 2048 is not.
            layer_dependency_layer_id_in_range = layer_dependency_layer_id < kMaxLayerIdInRange;
            break;
        case kQualityLayerIntegrityCheck:
            ParseQualityLayerIntegrity(reader);
            break;
        case kParallelDecodingInfo:
            parallel_decoding_seq_parameter_set_id = reader.GetUE();
            break;
        case kOperationPointsNotPresent:
            num_operation_points = reader.GetUE();
            break;
        // Nothing is decoded for these, but ParsePayloads still counts them and sets the mask bit
        // where the type has one.
        case kSubSeqLayerCharacteristics:
        default:
            break;
    }
}

// buffering_period (D.1.2): stored only when every entry was there.
void H264HdrSEI::ParseBufferingPeriod(BitstreamReader& reader, const H264HdrSeqParSet* sps) {
    // The field widths and the number of entries are in the HRD parameters, part of the SPS's VUI,
    // so without them the payload cannot be split into values.
    if (sps == nullptr || !sps->IsValid() || !sps->vui_parameters_present_flag) {
        return;
    }
    // Filled separately and copied at the end, so that each early return leaves the earlier
    // buffering_period as it was.
    H264BufferingPeriod parsed;
    parsed.seq_parameter_set_id = reader.GetUE();
    const auto parse_entries = [&](const H264HrdParameters& hrd, uint32_t* count,
                                   std::array<uint32_t, kMaxCpbCount>& delays,
                                   std::array<uint32_t, kMaxCpbCount>& offsets) {
        // Both values of an entry share this width; a stored 23 means 24 bits each. The count
        // below is clamped before 1 is added, so it can neither overflow nor exceed the arrays.
        const uint32_t bits = hrd.initial_cpb_removal_delay_length_minus1 + 1;
        *count = std::min(hrd.cpb_cnt_minus1, kMaxCpbCount - 1) + 1;
        for (uint32_t i = 0; i < *count; ++i) {
            if (reader.GetBytesLeft() < 4) {
                return false;
            }
            delays[i] = reader.GetBits(bits);
            offsets[i] = reader.GetBits(bits);
        }
        return true;
    };
    // NAL entries precede the VCL ones in the message. Either group may be absent, and its count
    // then keeps the default of the fresh struct.
    if (sps->nal_hrd_parameters_present_flag &&
        !parse_entries(sps->nal_hrd, &parsed.nal_count, parsed.nal_initial_cpb_removal_delay,
                       parsed.nal_initial_cpb_removal_delay_offset)) {
        return;
    }
    if (sps->vcl_hrd_parameters_present_flag &&
        !parse_entries(sps->vcl_hrd, &parsed.vcl_count, parsed.vcl_initial_cpb_removal_delay,
                       parsed.vcl_initial_cpb_removal_delay_offset)) {
        return;
    }
    parsed.valid = 1;
    buffering_period = parsed;
}

// pic_timing (D.1.3).
void H264HdrSEI::ParsePicTiming(BitstreamReader& reader, const H264HdrSeqParSet* sps) {
    H264PicTiming& timing = pic_timing;
    // Everything else is cleared for the new message. The factor is carried over so that the last
    // known picture duration survives a message that cannot be decoded.
    const float kept_factor = timing.frames_factor;
    timing = H264PicTiming{};
    timing.frames_factor = kept_factor;
    if (sps == nullptr || !sps->IsValid()) {
        return;
    }
    // The delays are in the message once even when both HRDs exist, so one of them supplies the
    // widths, the NAL one by preference. With neither, the message starts directly with
    // pic_struct.
    const H264HrdParameters* const delays_hrd =
        sps->HasNalHrd() ? &sps->nal_hrd : (sps->HasVclHrd() ? &sps->vcl_hrd : nullptr);
    if (delays_hrd != nullptr) {
        timing.cpb_removal_delay = reader.GetBits(delays_hrd->cpb_removal_delay_length_minus1 + 1);
        timing.dpb_output_delay = reader.GetBits(delays_hrd->dpb_output_delay_length_minus1 + 1);
    }
    timing.pic_struct_present_flag = sps->pic_struct_present_flag;
    if (timing.pic_struct_present_flag) {
        // Returning here skips the final valid = 1, so the delays may be filled while the timing
        // is not marked valid.
        if (reader.GetBitsLeft() < 4) {
            return;
        }
        // Four bits give 0 to 15 and kPicStructs has 16 rows, so the lookups below need no range
        // check. The largest timestamp count in the table is 3, which clock_timestamps must have
        // room for.
        timing.pic_struct = reader.GetBits<int32_t>(4);
        timing.NumClockTS = kPicStructs[timing.pic_struct].clock_timestamps;
        timing.frames_factor = kPicStructs[timing.pic_struct].frames;
        // Stays 0 when no HRD gives a length, and time_offset is then not read. The NAL HRD is
        // asked first, and the VCL one when the NAL HRD is absent or has length 0.
        uint32_t offset_length = 0;
        if (sps->HasNalHrd() && sps->nal_hrd.time_offset_length != 0) {
            offset_length = sps->nal_hrd.time_offset_length;
        } else if (sps->HasVclHrd() && sps->vcl_hrd.time_offset_length != 0) {
            offset_length = sps->vcl_hrd.time_offset_length;
        }
        for (int32_t i = 0; i < timing.NumClockTS; ++i) {
            // A message that ends early leaves the remaining timestamps as the clearing above made
            // them, and the timing is still marked valid.
            if (!reader.HasMoreData()) {
                break;
            }
            H264ClockTimestamp& clock = timing.clock_timestamps[i];
            clock.clock_timestamp_flag = reader.GetBit();
            // A cleared flag is the whole entry, a single bit, so the next timestamp follows at
            // once.
            if (!clock.clock_timestamp_flag) {
                continue;
            }
            clock.ct_type = reader.GetBits<uint8_t>(2);
            clock.nuit_field_based_flag = reader.GetBit();
            clock.counting_type = reader.GetBits<uint8_t>(5);
            clock.full_timestamp_flag = reader.GetBit();
            clock.discontinuity_flag = reader.GetBit();
            clock.cnt_dropped_flag = reader.GetBit();
            clock.n_frames = reader.GetBits<uint8_t>(8);
            // A full timestamp has seconds, minutes and hours without flags, 17 bits in all.
            // Otherwise each part depends on the one before: hours can follow only after minutes,
            // and minutes only after seconds. Parts left out keep their defaults.
            if (clock.full_timestamp_flag) {
                clock.seconds_value = reader.GetBits<uint8_t>(6);
                clock.minutes_value = reader.GetBits<uint8_t>(6);
                clock.hours_value = reader.GetBits<uint8_t>(5);
            } else {
                clock.seconds_flag = reader.GetBit();
                if (clock.seconds_flag) {
                    clock.seconds_value = reader.GetBits<uint8_t>(6);
                    clock.minutes_flag = reader.GetBit();
                    if (clock.minutes_flag) {
                        clock.minutes_value = reader.GetBits<uint8_t>(6);
                        clock.hours_flag = reader.GetBit();
                        if (clock.hours_flag) {
                            clock.hours_value = reader.GetBits<uint8_t>(5);
                        }
                    }
                }
            }
            if (offset_length != 0) {
                clock.time_offset = reader.GetBits(offset_length);
            }
        }
    } else {
        // The SPS says that no pic_struct is sent, so the picture counts as one frame period;
        // unlike on the early returns, the carried-over factor is replaced.
        timing.pic_struct = 0;
        timing.frames_factor = 1.0f;
        timing.NumClockTS = 0;
    }
    timing.valid = 1;
}

// pan_scan_rect (D.1.4).
void H264HdrSEI::ParsePanScanRect(BitstreamReader& reader) {
    // Cleared first, so that leaving on a bad count marks the struct unusable, although some of
    // its fields are already overwritten.
    pan_scan.valid = 0;
    pan_scan.pan_scan_rect_id = reader.GetUE();
    pan_scan.pan_scan_rect_cancel_flag = reader.GetBit();
    // A cancel message has no rectangles. It still ends up valid, with the old rectangles in
    // place, so test the cancel flag before using rects.
    if (!pan_scan.pan_scan_rect_cancel_flag) {
        pan_scan.pan_scan_cnt_minus1 = reader.GetUE();
        if (pan_scan.pan_scan_cnt_minus1 > kMaxPanScanCntMinus1) {
            return;
        }
        for (uint32_t i = 0; i <= pan_scan.pan_scan_cnt_minus1; ++i) {
            H264PanScanRect& rect = pan_scan.rects[i];
            rect.left = reader.GetSE();
            rect.right = reader.GetSE();
            rect.top = reader.GetSE();
            rect.bottom = reader.GetSE();
        }
        pan_scan.pan_scan_rect_repetition_period = reader.GetUE();
    }
    pan_scan.valid = 1;
}

// scalability_info (G.13.1.1), without the priority layer part that follows the layers. A list
// ends at its bound or at the end of the message, whichever comes first.
void H264HdrSEI::ParseScalabilityInfo(BitstreamReader& reader) {
    H264ScalabilityInfo& info = scalability_info;
    info.temporal_id_nesting_flag = reader.GetBit();
    info.priority_layer_info_present_flag = reader.GetBit();
    info.priority_id_setting_flag = reader.GetBit();
    const uint32_t layers_minus1 = reader.GetUE();
    // Clamped to fit the signed member. The loop below uses the unclamped count, and
    // kMaxScalabilityLayers is what keeps it inside layers.
    info.num_layers_minus1 = static_cast<int32_t>(std::min<uint32_t>(layers_minus1, INT32_MAX));
    // Walks over a list whose entries all go to the same member, so only the last one stays. The
    // end test keeps a large count from running on after the data is gone.
    const auto read_list = [&](uint32_t count, uint32_t* last) {
        for (uint32_t j = 0; j < count && !reader.IsPastEnd(); ++j) {
            *last = reader.GetUE();
        }
    };
    for (uint32_t i = 0; i <= layers_minus1 && i < kMaxScalabilityLayers && !reader.IsPastEnd();
         ++i) {
        // Entries are not cleared before they are filled. An optional field whose flag is 0 keeps
        // what an earlier message wrote, so look at the flag first.
        H264ScalabilityLayer& layer = info.layers[i];
        layer.layer_id = static_cast<uint8_t>(reader.GetUE());
        layer.priority_id = reader.GetBits<uint8_t>(6);
        layer.discardable_flag = reader.GetBit();
        layer.dependency_id = reader.GetBits<uint8_t>(3);
        layer.quality_id = reader.GetBits<uint8_t>(4);
        layer.temporal_id = reader.GetBits<uint8_t>(3);
        layer.sub_pic_layer_flag = reader.GetBit();
        layer.sub_region_layer_flag = reader.GetBit();
        layer.iroi_division_info_present_flag = reader.GetBit();
        layer.profile_level_info_present_flag = reader.GetBit();
        layer.bitrate_info_present_flag = reader.GetBit();
        layer.frm_rate_info_present_flag = reader.GetBit();
        layer.frm_size_info_present_flag = reader.GetBit();
        layer.layer_dependency_info_present_flag = reader.GetBit();
        layer.parameter_sets_info_present_flag = reader.GetBit();
        layer.bitstream_restriction_info_present_flag = reader.GetBit();
        layer.exact_inter_layer_pred_flag = reader.GetBit();
        // Sent only for these two kinds of layer; the flags that decide it have just been read.
        if (layer.sub_pic_layer_flag || layer.iroi_division_info_present_flag) {
            layer.exact_sample_value_match_flag = reader.GetBit();
        }
        layer.layer_conversion_flag = reader.GetBit();
        layer.layer_output_flag = reader.GetBit();
        if (layer.profile_level_info_present_flag) {
            layer.layer_profile_level_idc = reader.GetBits(24);
        }
        if (layer.bitrate_info_present_flag) {
            layer.avg_bitrate = reader.GetBits<uint16_t>(16);
            layer.max_bitrate_layer = reader.GetBits<uint16_t>(16);
            layer.max_bitrate_layer_representation = reader.GetBits<uint16_t>(16);
            layer.max_bitrate_calc_window = reader.GetBits<uint16_t>(16);
        }
        if (layer.frm_rate_info_present_flag) {
            layer.constant_frm_rate_idc = reader.GetBits<uint8_t>(2);
            layer.avg_frm_rate = reader.GetBits<uint16_t>(16);
        }
        // The frame size is also sent when the layer is divided into regions, even if its own flag
        // is 0.
        if (layer.frm_size_info_present_flag || layer.iroi_division_info_present_flag) {
            layer.frm_width_in_mbs_minus1 = reader.GetUE();
            layer.frm_height_in_mbs_minus1 = reader.GetUE();
        }
        if (layer.sub_region_layer_flag) {
            layer.base_region_layer_id = reader.GetUE();
            layer.dynamic_rect_flag = reader.GetBit();
            if (!layer.dynamic_rect_flag) {
                layer.horizontal_offset = reader.GetBits<uint16_t>(16);
                layer.vertical_offset = reader.GetBits<uint16_t>(16);
                layer.region_width = reader.GetBits<uint16_t>(16);
                layer.region_height = reader.GetBits<uint16_t>(16);
            }
        }
        if (layer.sub_pic_layer_flag) {
            layer.roi_id = reader.GetUE();
        }
        if (layer.iroi_division_info_present_flag) {
            layer.iroi_grid_flag = reader.GetBit();
            if (layer.iroi_grid_flag) {
                layer.grid_width_in_mbs_minus1 = reader.GetUE();
                layer.grid_height_in_mbs_minus1 = reader.GetUE();
            } else {
                layer.num_rois_minus1 = reader.GetUE();
                // The counter is 64 bits wide because a 32-bit one could never exceed a
                // num_rois_minus1 of UINT32_MAX. As in read_list, only the last region's values
                // remain.
                for (uint64_t j = 0; j <= layer.num_rois_minus1 && !reader.IsPastEnd(); ++j) {
                    layer.first_mb_in_roi = reader.GetUE();
                    layer.roi_width_in_mbs_minus1 = reader.GetUE();
                    layer.roi_height_in_mbs_minus1 = reader.GetUE();
                }
            }
        }
        if (layer.layer_dependency_info_present_flag) {
            layer.num_directly_dependent_layers = reader.GetUE();
            // Leaves the whole message, not just this layer. Layers already read stay, while
            // num_layers_minus1 still holds the announced number, so it does not tell how many
            // were filled.
            if (layer.num_directly_dependent_layers > kMaxDirectlyDependentLayers) {
                return;
            }
            read_list(layer.num_directly_dependent_layers,
                      &layer.directly_dependent_layer_id_delta_minus1);
        } else {
            // Without dependency details of its own, the layer refers to another layer that has
            // them, by a delta.
            layer.layer_dependency_info_src_layer_id_delta = reader.GetUE();
        }
        if (layer.parameter_sets_info_present_flag) {
            layer.num_seq_parameter_sets = reader.GetUE();
            if (layer.num_seq_parameter_sets > kMaxParameterSetsOfLayer) {
                return;
            }
            read_list(layer.num_seq_parameter_sets, &layer.seq_parameter_set_id_delta);
            layer.num_subset_seq_parameter_sets = reader.GetUE();
            if (layer.num_subset_seq_parameter_sets > kMaxParameterSetsOfLayer) {
                return;
            }
            read_list(layer.num_subset_seq_parameter_sets,
                      &layer.subset_seq_parameter_set_id_delta);
            layer.num_pic_parameter_sets_minus1 = reader.GetUE();
            // Tested before 1 is added below, so the sum cannot wrap to 0. The largest list
            // accepted has 256 entries, whereas the two counts above are plain and may be 0.
            if (layer.num_pic_parameter_sets_minus1 > kMaxPicParameterSetsMinus1) {
                return;
            }
            read_list(layer.num_pic_parameter_sets_minus1 + 1, &layer.pic_parameter_set_id_delta);
        } else {
            layer.parameter_sets_info_src_layer_id_delta = reader.GetUE();
        }
        if (layer.bitstream_restriction_info_present_flag) {
            layer.motion_vectors_over_pic_boundaries_flag = reader.GetBit();
            layer.max_bytes_per_pic_denom = reader.GetUE();
            layer.max_bits_per_mb_denom = reader.GetUE();
            layer.log2_max_mv_length_horizontal = reader.GetUE();
            layer.log2_max_mv_length_vertical = reader.GetUE();
            layer.max_num_reorder_frames = reader.GetUE();
            layer.max_dec_frame_buffering = reader.GetUE();
        }
        if (layer.layer_conversion_flag) {
            layer.conversion_type_idc = reader.GetUE();
            // Two rounds share the same members: the flag is that of the second round, and the
            // values come from the last round that had its flag set.
            for (int j = 0; j < 2; ++j) {
                layer.rewriting_info_flag = reader.GetBit();
                if (layer.rewriting_info_flag) {
                    layer.rewriting_profile_level_idc = reader.GetBits(24);
                    layer.rewriting_avg_bitrate = reader.GetBits<uint16_t>(16);
                    layer.rewriting_max_bitrate = reader.GetBits<uint16_t>(16);
                }
            }
        }
    }
}

// quality_layer_integrity_check (G.13.1.9).
void H264HdrSEI::ParseQualityLayerIntegrity(BitstreamReader& reader) {
    const uint32_t entries_minus1 = reader.GetUE();
    num_info_entries_minus1 = static_cast<uint8_t>(entries_minus1);
    // Tests the value as read rather than the narrowed member, where 256 would have become 0. Past
    // the bound the arrays are left alone.
    if (entries_minus1 >= kMaxQualityLayerEntries) {
        return;
    }
    for (uint32_t i = 0; i <= entries_minus1; ++i) {
        entry_dependency_id[i] = reader.GetBits<uint8_t>(3);
        quality_layer_crc[i] = reader.GetBits<uint8_t>(16);
    }
}

// Decides from the header alone; the delimiter's payload is not read.
bool H264HdrAccessUD::Parse(ByteView unit) {
    if (!ParseNalHeader(unit, kNalAccessUnitDelimiter) || ForbiddenBitSet()) {
        return false;
    }
    valid = true;
    return true;
}

bool H264HdrAccessUD::ParseNalUnit(ByteView nal) {
    if (!ReadHeaderByte(nal) || nal_unit_type != kNalAccessUnitDelimiter || ForbiddenBitSet()) {
        return false;
    }
    valid = true;
    return true;
}

// Only the header is examined. The filler bytes carry no information and are neither checked nor
// counted here.
bool H264HdrFiller::Parse(ByteView unit) {
    Reset();
    if (!ParseNalHeader(unit, kNalFiller)) {
        return false;
    }
    valid = true;
    return true;
}

}  // namespace VQS_H264
