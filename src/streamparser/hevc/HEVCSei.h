// The first message of an HEVC SEI unit: buffering period, picture timing, recovery point or
// unregistered user data, with the lengths and presence flags that the SPS decides.
#pragma once

#include <array>

#include "streamparser/hevc/HEVCHeaders.h"

namespace VQS_HEVC {

enum SeiPayloadType : uint8_t {
    kSeiBufferingPeriod = 0,
    kSeiPicTiming = 1,
    kSeiUserDataUnregistered = 5,
    kSeiRecoveryPoint = 6,
    kSeiNone = 0xFF,
};

// sei_rbsp (7.3.2.4) with its first sei_message (7.3.5) and payload (D.2.2, D.2.3, D.2.5, D.2.8).
class HEVCHdrSEI : public HEVCNalUnit {
public:
    // Valid for every prefix or suffix SEI unit; the payload of a prefix unit is decoded when it
    // lies wholly within the unit, else its fields stay 0.
    bool Parse(ByteView unit, const HEVCHdrSPS& sps);

    // Buffering period (D.2.2).
    uint32_t bp_seq_parameter_set_id = 0;
    uint8_t irap_cpb_params_present_flag = 0;
    uint32_t cpb_delay_offset = 0;
    uint32_t dpb_delay_offset = 0;
    uint8_t concatenation_flag = 0;
    uint32_t au_cpb_removal_delay_delta_minus1 = 0;
    std::array<uint32_t, kMaxCpbCount> nal_initial_cpb_removal_delay{};
    std::array<uint32_t, kMaxCpbCount> nal_initial_cpb_removal_offset{};
    std::array<uint32_t, kMaxCpbCount> nal_initial_alt_cpb_removal_delay{};
    std::array<uint32_t, kMaxCpbCount> nal_initial_alt_cpb_removal_offset{};
    std::array<uint32_t, kMaxCpbCount> vcl_initial_cpb_removal_delay{};
    std::array<uint32_t, kMaxCpbCount> vcl_initial_cpb_removal_offset{};
    std::array<uint32_t, kMaxCpbCount> vcl_initial_alt_cpb_removal_delay{};
    std::array<uint32_t, kMaxCpbCount> vcl_initial_alt_cpb_removal_offset{};
    uint8_t cpb_cnt_minus1 = 0;  // of sub-layer 0 in the SPS

    // Picture timing (D.2.3); the four flags come from the SPS.
    uint8_t pic_struct = 0;
    uint8_t source_scan_type = 0;
    uint8_t duplicate_flag = 0;
    uint32_t au_cpb_removal_delay_minus1 = 0;
    uint32_t pic_dpb_output_delay = 0;
    uint32_t pic_dpb_output_du_delay = 0;
    uint32_t num_decoding_units_minus1 = 0;
    uint8_t du_common_cpb_removal_delay_flag = 0;
    uint32_t du_common_cpb_removal_delay_increment_minus1 = 0;
    uint8_t frame_field_info_present_flag = 0;
    uint8_t CpbDpbDelaysPresentFlag = 0;
    uint8_t sub_pic_hrd_params_present_flag = 0;
    uint8_t sub_pic_cpb_params_in_pic_timing_sei_flag = 0;

    // Recovery point (D.2.8).
    int32_t recovery_poc_cnt = 0;
    uint8_t exact_match_flag = 0;
    uint8_t broken_link_flag = 0;

    uint8_t payload_type = kSeiNone;  // low eight bits of the first message's payloadType
    // Bytes 16 to 21 of unregistered user data, after its UUID, as a signed 48-bit number.
    int64_t user_data = 0;

private:
    void ParseBufferingPeriod(VQS::BitstreamReader& reader, const HEVCHdrSPS& sps);
    void ParsePicTiming(VQS::BitstreamReader& reader, const HEVCHdrSPS& sps);
    void ParseRecoveryPoint(VQS::BitstreamReader& reader);
};

}  // namespace VQS_HEVC
