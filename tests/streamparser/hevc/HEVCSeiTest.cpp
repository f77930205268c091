#include <gmock/gmock.h>

#include "streamparser/hevc/HEVCSei.h"
#include "support/TestBytes.h"

namespace VQS_HEVC {
namespace {

using test::Bits;
using test::Hex;
using test::Join;

// An SPS whose VUI has frame-field information and a NAL HRD with two CPBs.
HEVCHdrSPS TimingSps() {
    HEVCHdrSPS sps;
    sps.valid = true;
    sps.vui_parameters_present_flag = 1;
    sps.frame_field_info_present_flag = 1;
    sps.vui_timing_info_present_flag = 1;
    sps.vui_hrd_parameters_present_flag = 1;
    sps.nal_hrd_parameters_present_flag = 1;
    sps.initial_cpb_removal_delay_length_minus1 = 0;  // one-bit fields
    sps.au_cpb_removal_delay_length_minus1 = 7;
    sps.dpb_output_delay_length_minus1 = 4;
    sps.cpb_cnt_minus1[0] = 1;
    return sps;
}

Bytes PrefixSei(uint32_t payload_type, const Bits& payload) {
    const Bytes bytes = payload.ToBytes();
    const Bytes head = {0,
                        0,
                        1,
                        kNalPrefixSei << 1,
                        1,
                        static_cast<uint8_t>(payload_type),
                        static_cast<uint8_t>(bytes.size())};
    return Join({head, bytes, Hex("80")});
}

TEST(HEVCHdrSEI, DecodesUserDataAfterItsUuid) {
    Bytes payload(24);
    for (size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<uint8_t>(0xF0 + i % 16);
    }
    HEVCHdrSEI sei;
    ASSERT_TRUE(sei.Parse(Join({Hex("00 00 01 4E 01 05 18"), payload}), HEVCHdrSPS()));
    EXPECT_EQ(sei.payload_type, kSeiUserDataUnregistered);
    // Bytes 16..21 are F0 F1 F2 F3 F4 F5: negative as a 48-bit number.
    EXPECT_EQ(sei.user_data, static_cast<int64_t>(0xF0F1F2F3F4F5) - (int64_t{1} << 48));

    // A suffix message gives its type only.
    ASSERT_TRUE(sei.Parse(Join({Hex("00 00 01 50 01 05 18"), payload}), HEVCHdrSPS()));
    EXPECT_EQ(sei.payload_type, kSeiUserDataUnregistered);
    EXPECT_EQ(sei.user_data, 0);
    // A size beyond the unit, or a unit that ends within the type: valid, but not decoded.
    ASSERT_TRUE(sei.Parse(Join({Hex("00 00 01 4E 01 05 19"), payload}), HEVCHdrSPS()));
    EXPECT_EQ(sei.user_data, 0);
    ASSERT_TRUE(sei.Parse(Hex("00 00 01 4E 01 FF FF"), HEVCHdrSPS()));
    EXPECT_EQ(sei.payload_type, kSeiNone);
    EXPECT_FALSE(sei.Parse(Hex("00 00 01 46 01 05 00"), HEVCHdrSPS()));
}

TEST(HEVCHdrSEI, ReadsTheBufferingPeriodWithTheLengthsOfTheSps) {
    Bits bits;
    bits.UE(0).U(1, 1).U(8, 200).U(5, 17).U(1, 1).U(8, 3);
    bits.U(1, 1).U(1, 0).U(1, 1).U(1, 1);  // CPB 0: delay, offset, alternative delay and offset
    bits.U(1, 0).U(1, 1).U(1, 0).U(1, 1);  // CPB 1
    HEVCHdrSEI sei;
    ASSERT_TRUE(sei.Parse(PrefixSei(kSeiBufferingPeriod, bits), TimingSps()));
    EXPECT_EQ(sei.payload_type, kSeiBufferingPeriod);
    EXPECT_EQ(sei.irap_cpb_params_present_flag, 1);
    EXPECT_EQ(sei.cpb_delay_offset, 200u);
    EXPECT_EQ(sei.dpb_delay_offset, 17u);
    EXPECT_EQ(sei.concatenation_flag, 1);
    EXPECT_EQ(sei.au_cpb_removal_delay_delta_minus1, 3u);
    EXPECT_EQ(sei.cpb_cnt_minus1, 1);
    EXPECT_THAT(
        std::vector<uint32_t>(
            {sei.nal_initial_cpb_removal_delay[0], sei.nal_initial_cpb_removal_offset[0],
             sei.nal_initial_alt_cpb_removal_delay[0], sei.nal_initial_alt_cpb_removal_offset[1]}),
        testing::ElementsAre(1u, 0u, 1u, 1u));
}

TEST(HEVCHdrSEI, ReadsPictureTimingAsTheSpsDescribesIt) {
    Bits bits;
    bits.U(4, 3).U(2, 1).U(1, 0).U(8, 9).U(5, 2);
    HEVCHdrSEI sei;
    ASSERT_TRUE(sei.Parse(PrefixSei(kSeiPicTiming, bits), TimingSps()));
    EXPECT_EQ(sei.pic_struct, 3);
    EXPECT_EQ(sei.source_scan_type, 1);
    EXPECT_EQ(sei.au_cpb_removal_delay_minus1, 9u);
    EXPECT_EQ(sei.pic_dpb_output_delay, 2u);
    EXPECT_EQ(sei.CpbDpbDelaysPresentFlag, 1);

    // Without frame-field information no pic_struct is read: the first bits are the delays.
    HEVCHdrSPS sps = TimingSps();
    sps.frame_field_info_present_flag = 0;
    Bits delays;
    delays.U(8, 9).U(5, 2);
    ASSERT_TRUE(sei.Parse(PrefixSei(kSeiPicTiming, delays), sps));
    EXPECT_EQ(sei.pic_struct, 0);
    EXPECT_EQ(sei.au_cpb_removal_delay_minus1, 9u);
    EXPECT_EQ(sei.pic_dpb_output_delay, 2u);
}

TEST(HEVCHdrSEI, ReadsTheRecoveryPoint) {
    Bits bits;
    bits.SE(-3).U(1, 1).U(1, 0);
    HEVCHdrSEI sei;
    ASSERT_TRUE(sei.Parse(PrefixSei(kSeiRecoveryPoint, bits), HEVCHdrSPS()));
    EXPECT_EQ(sei.recovery_poc_cnt, -3);
    EXPECT_EQ(sei.exact_match_flag, 1);
    EXPECT_EQ(sei.broken_link_flag, 0);
}

}  // namespace
}  // namespace VQS_HEVC
