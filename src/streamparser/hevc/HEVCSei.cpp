/*
 * Decodes the first message of an SEI unit into one record. Parse drops the emulation prevention
 * bytes, reads the message's type and size, and gives the method for that payload a reader bounded
 * by the size. Those methods take bit widths and presence flags from the SPS that the caller
 * passes, so the same bytes can decode differently under another SPS. A payload that runs out of
 * bits is undone as a whole, which leaves the NAL unit header and the type.
 */
#include "streamparser/hevc/HEVCSei.h"

#include <vector>

namespace VQS_HEVC {
namespace {

using VQS::BitstreamReader;

constexpr uint8_t kEmulationPreventionByte = 3;
constexpr uint8_t kExtensionByte = 0xFF;  // ff_byte of payloadType and payloadSize
constexpr size_t kUuidBytes = 16;
constexpr size_t kUserDataValueBytes = 6;

// The RBSP of a unit's payload: every 03 that follows 00 00 dropped (7.4.2).
std::vector<uint8_t> Rbsp(ByteView payload) {
    // The zero count restarts after a dropped byte, so 00 00 03 03 becomes 00 00 03: the second 03
    // is data.
    std::vector<uint8_t> rbsp;
    rbsp.reserve(payload.size());
    uint32_t zeros = 0;
    for (const uint8_t byte : payload) {
        if (zeros >= 2 && byte == kEmulationPreventionByte) {
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        rbsp.push_back(byte);
    }
    return rbsp;
}

// payloadType or payloadSize (7.3.5): false when the RBSP ends within it.
bool ReadSeiValue(ByteView rbsp, size_t& position, uint64_t& value) {
    // Each FF adds 255 and continues; the first other byte is added and ends the value, so FF FF
    // 05 gives 515. The position is left on the byte after it, where the next value or the payload
    // begins.
    value = 0;
    while (position < rbsp.size()) {
        const uint8_t byte = rbsp[position++];
        value += byte;
        if (byte != kExtensionByte) {
            return true;
        }
    }
    return false;
}

// A u(v) field of length_minus1 + 1 bits, as the SPS gives the lengths (E.2.2).
uint32_t GetLength(BitstreamReader& reader, uint8_t length_minus1) {
    // A stored 23 reads 24 bits. A stored 0, which is also the default in an SPS without HRD data,
    // still reads one bit.
    return reader.GetBits(length_minus1 + 1u);
}

}  // namespace

// Starts from a fresh record, so no field of an earlier message survives. False means a bad header
// or a unit that is not SEI, not a damaged payload.
bool HEVCHdrSEI::Parse(ByteView unit, const HEVCHdrSPS& sps) {
    *this = HEVCHdrSEI();
    const uint8_t* const payload = ParseNalHeader(*this, unit);
    if (payload == nullptr || (nal_unit_type != kNalPrefixSei && nal_unit_type != kNalSuffixSei)) {
        return false;
    }
    // From here every return is true: a unit that ends within its type or size stays valid, with
    // payload_type still kSeiNone.
    valid = true;
    // payloadSize counts RBSP bytes, so the emulation prevention bytes must be gone before it is
    // compared with what is left. The message below is a view into this vector.
    const std::vector<uint8_t> rbsp =
        Rbsp(unit.subspan(static_cast<size_t>(payload - unit.data())));
    size_t position = 0;
    uint64_t type = 0;
    uint64_t size = 0;
    if (!ReadSeiValue(rbsp, position, type) || !ReadSeiValue(rbsp, position, size)) {
        return true;
    }
    payload_type = static_cast<uint8_t>(type);
    // A message that claims more bytes than the unit holds is not decoded.
    if (nal_unit_type != kNalPrefixSei || size > rbsp.size() - position) {
        return true;
    }
    const ByteView message = ByteView(rbsp).subspan(position, static_cast<size_t>(size));
    BitstreamReader reader(message);
    // The switch takes the full value, not the eight bits kept above: type 261 is stored as 5 but
    // is not decoded as user data.
    switch (type) {
        case kSeiBufferingPeriod:
            ParseBufferingPeriod(reader, sps);
            break;
        case kSeiPicTiming:
            ParsePicTiming(reader, sps);
            break;
        case kSeiRecoveryPoint:
            ParseRecoveryPoint(reader);
            break;
        case kSeiUserDataUnregistered:
            if (message.size() >= kUuidBytes + kUserDataValueBytes) {
                // The shift left puts bit 47 in the sign bit, and the shift back extends it: FF FF
                // FF FF FF FE becomes -2.
                const auto value = static_cast<int64_t>(
                    FromBigEndian(message.subspan(kUuidBytes, kUserDataValueBytes)) << 16);
                user_data = value >> 16;
            }
            break;
        default:
            break;
    }
    // A payload shorter than its syntax leaves its message undecoded.
    if (reader.IsPastEnd()) {
        // Some fields may already hold bits from beyond the payload, so the record is cleared.
        // That also wipes the header, the type and the valid flag, which are then put back.
        const uint8_t kept_type = payload_type;
        *this = HEVCHdrSEI();
        ParseNalHeader(*this, unit);
        payload_type = kept_type;
        valid = true;
    }
    return true;
}

// buffering_period (D.2.2).
void HEVCHdrSEI::ParseBufferingPeriod(BitstreamReader& reader, const HEVCHdrSPS& sps) {
    cpb_cnt_minus1 = sps.cpb_cnt_minus1[0];
    bp_seq_parameter_set_id = reader.GetUE();
    // When the SPS has sub-picture HRD parameters this flag is not in the message and keeps its 0
    // from the reset.
    if (!sps.sub_pic_hrd_params_present_flag) {
        irap_cpb_params_present_flag = reader.GetBit();
    }
    if (irap_cpb_params_present_flag) {
        cpb_delay_offset = GetLength(reader, sps.au_cpb_removal_delay_length_minus1);
        dpb_delay_offset = GetLength(reader, sps.dpb_output_delay_length_minus1);
    }
    concatenation_flag = reader.GetBit();
    au_cpb_removal_delay_delta_minus1 = GetLength(reader, sps.au_cpb_removal_delay_length_minus1);
    if (!sps.vui_parameters_present_flag || !sps.vui_hrd_parameters_present_flag) {
        return;
    }
    // Either condition adds an alternative pair after each ordinary pair, so two CPBs then take
    // eight fields instead of four.
    const bool alternative = sps.sub_pic_hrd_params_present_flag || irap_cpb_params_present_flag;
    const auto read_hrd = [&](auto& delay, auto& offset, auto& alt_delay, auto& alt_offset) {
        // cpb_cnt_minus1 is one less than the count, hence the <=. The second bound keeps the
        // index within the arrays whatever the SPS holds.
        for (uint32_t i = 0; i <= cpb_cnt_minus1 && i < kMaxCpbCount; ++i) {
            delay[i] = GetLength(reader, sps.initial_cpb_removal_delay_length_minus1);
            offset[i] = GetLength(reader, sps.initial_cpb_removal_delay_length_minus1);
            if (alternative) {
                alt_delay[i] = GetLength(reader, sps.initial_cpb_removal_delay_length_minus1);
                alt_offset[i] = GetLength(reader, sps.initial_cpb_removal_delay_length_minus1);
            }
        }
    };
    // The NAL list comes whole before the VCL list, so the order of these two blocks fixes which
    // bits each one gets.
    if (sps.nal_hrd_parameters_present_flag) {
        read_hrd(nal_initial_cpb_removal_delay, nal_initial_cpb_removal_offset,
                 nal_initial_alt_cpb_removal_delay, nal_initial_alt_cpb_removal_offset);
    }
    if (sps.vcl_hrd_parameters_present_flag) {
        read_hrd(vcl_initial_cpb_removal_delay, vcl_initial_cpb_removal_offset,
                 vcl_initial_alt_cpb_removal_delay, vcl_initial_alt_cpb_removal_offset);
    }
}

// pic_timing (D.2.3), without the list of decoding units.
void HEVCHdrSEI::ParsePicTiming(BitstreamReader& reader, const HEVCHdrSPS& sps) {
    const bool hrd = sps.vui_parameters_present_flag && sps.vui_hrd_parameters_present_flag;
    // The flags are copied from the SPS so that a reader of the record can tell an absent field
    // from one that was sent as 0.
    frame_field_info_present_flag =
        sps.vui_parameters_present_flag && sps.frame_field_info_present_flag;
    CpbDpbDelaysPresentFlag =
        hrd && (sps.nal_hrd_parameters_present_flag || sps.vcl_hrd_parameters_present_flag);
    sub_pic_hrd_params_present_flag = sps.sub_pic_hrd_params_present_flag;
    sub_pic_cpb_params_in_pic_timing_sei_flag = sps.sub_pic_cpb_params_in_pic_timing_sei_flag;
    if (frame_field_info_present_flag) {
        pic_struct = reader.GetBits<uint8_t>(4);
        source_scan_type = reader.GetBits<uint8_t>(2);
        duplicate_flag = reader.GetBit();
    }
    if (!CpbDpbDelaysPresentFlag) {
        return;
    }
    au_cpb_removal_delay_minus1 = GetLength(reader, sps.au_cpb_removal_delay_length_minus1);
    pic_dpb_output_delay = GetLength(reader, sps.dpb_output_delay_length_minus1);
    if (sub_pic_hrd_params_present_flag) {
        pic_dpb_output_du_delay = GetLength(reader, sps.dpb_output_delay_du_length_minus1);
    }
    if (sub_pic_hrd_params_present_flag && sub_pic_cpb_params_in_pic_timing_sei_flag) {
        // The list of decoding units would follow these fields; nothing after it is needed, so
        // reading can stop here.
        num_decoding_units_minus1 = reader.GetUE();
        du_common_cpb_removal_delay_flag = reader.GetBit();
        if (du_common_cpb_removal_delay_flag) {
            du_common_cpb_removal_delay_increment_minus1 =
                GetLength(reader, sps.du_cpb_removal_delay_increment_length_minus1);
        }
    }
}

// recovery_point (D.2.8).
void HEVCHdrSEI::ParseRecoveryPoint(BitstreamReader& reader) {
    // Signed, because the recovery point may precede the current picture in output order.
    recovery_poc_cnt = reader.GetSE();
    exact_match_flag = reader.GetBit();
    broken_link_flag = reader.GetBit();
}

}  // namespace VQS_HEVC
