/*
 * Tests the parsers for the NAL unit header, the sequence parameter set and the picture parameter
 * set on units written bit by bit. Most tests start from default fields, change a few by name and
 * compare the parsed values, or those derived from them such as display rectangle, frame duration
 * and bit rate. Lambdas write the optional parts, VUI and scaling lists, into the middle of the
 * set, so they must emit complete syntax for the fields behind them to be read correctly. Refused
 * input is checked through IsValid or the result of Parse.
 */
#include <gmock/gmock.h>

#include "streamparser/h264/H264Headers.h"
#include "streamparser/h264/H264TestUnits.h"

namespace VQS_H264 {
namespace {

using test::Bits;
using test::Hex;
using namespace test_units;

// Returns a writer for a VUI that carries timing and nothing else. The numbers are captured by
// value because the writer runs after this function has returned.
std::function<void(Bits&)> TimingVui(uint32_t num_units_in_tick, uint32_t time_scale) {
    return [=](Bits& bits) {
        bits.U(1, 0).U(1, 0).U(1, 0).U(1, 0);  // aspect ratio, overscan, signal type, chroma loc
        bits.U(1, 1).U(32, num_units_in_tick).U(32, time_scale).U(1, 1);
        bits.U(1, 0).U(1, 0).U(1, 0).U(1, 0);  // no HRD, pic_struct, restrictions
    };
}

TEST(H264HdrNU, ReadsTheStartCodeAndRefusesBadHeaders) {
    H264HdrNU header;
    EXPECT_TRUE(header.Parse(Hex("00 00 01 27 42")));
    EXPECT_EQ(header.start_code_length, 3);
    // 0x27 is 0 01 00111 in bits: forbidden bit 0, nal_ref_idc 1, type 7. In the same way 0x65
    // below gives nal_ref_idc 3 and type 5.
    EXPECT_EQ(header.nal_unit_type, 7);
    EXPECT_EQ(header.nal_ref_idc, 1);
    EXPECT_TRUE(header.Parse(Hex("00 00 00 01 65 88")));
    EXPECT_EQ(header.start_code_length, 4);
    EXPECT_EQ(header.nal_ref_idc, 3);
    // In turn: no start code, the forbidden bit set, the types 0, 22 and 31, and two start codes
    // with no header byte behind them.
    for (const char* bad : {"00 00 02 67", "00 00 01 E7", "00 00 01 00", "00 00 01 16",
                            "00 00 01 1F", "00 00 01", "00 00 00 01"}) {
        EXPECT_FALSE(header.Parse(Hex(bad))) << bad;
        // The same object parsed well before, so a failed parse must also withdraw the earlier
        // validity.
        EXPECT_FALSE(header.IsValid());
    }
}

TEST(H264HdrSeqParSet, ParsesAHighProfileSetAndKeepsItsFields) {
    const H264HdrSeqParSet sps = ParsedSps({.profile_idc = 100,
                                            .chroma_format_idc = 1,
                                            .seq_parameter_set_id = 3,
                                            .log2_max_frame_num_minus4 = 5,
                                            .log2_max_pic_order_cnt_lsb_minus4 = 2,
                                            .vui = TimingVui(1, 50)});
    ASSERT_TRUE(sps.IsValid());
    EXPECT_EQ(sps.profile_idc, 100);
    EXPECT_EQ(sps.level_idc, 40);
    EXPECT_EQ(sps.seq_parameter_set_id, 3u);
    EXPECT_EQ(sps.log2_max_frame_num_minus4, 5u);
    EXPECT_EQ(sps.log2_max_pic_order_cnt_lsb_minus4, 2u);
    EXPECT_EQ(sps.ChromaArrayType, 1);
    EXPECT_EQ(sps.num_units_in_tick, 1u);
    EXPECT_EQ(sps.time_scale, 50u);
    // Without cropping the rectangle is the coded size, and 1088 is 68 macroblock rows of 16
    // lines.
    EXPECT_EQ(sps.GetDisplayRect(), (H264Rect{0, 0, 1920, 1088}));

    // Baseline does not carry chroma_format_idc: 4:2:0 is implied.
    const H264HdrSeqParSet baseline = ParsedSps({.profile_idc = 66});
    EXPECT_EQ(baseline.chroma_format_idc, 1u);
    EXPECT_EQ(baseline.bit_depth_luma_minus8, 0u);
}

// Probes the limits from both sides where it matters: 12 is the largest log2_max_frame_num_minus4
// and 13 is refused. In the crop case at the end, offsets count two luma samples each in 4:2:0, so
// 480 on both sides removes 960 + 960 = 1920, the whole width.
TEST(H264HdrSeqParSet, RefusesValuesBeyondTheStandardsLimits) {
    EXPECT_TRUE(ParsedSps({.log2_max_frame_num_minus4 = 12}).IsValid());
    EXPECT_FALSE(ParsedSps({.log2_max_frame_num_minus4 = 13}).IsValid());
    EXPECT_FALSE(ParsedSps({.log2_max_frame_num_minus4 = 40}).IsValid());
    EXPECT_FALSE(ParsedSps({.log2_max_pic_order_cnt_lsb_minus4 = 13}).IsValid());
    EXPECT_FALSE(ParsedSps({.pic_order_cnt_type = 3}).IsValid());
    EXPECT_FALSE(ParsedSps({.seq_parameter_set_id = 32}).IsValid());
    EXPECT_FALSE(ParsedSps({.profile_idc = 100, .chroma_format_idc = 4}).IsValid());
    // The cycle length may be 255 at most, so 256 offsets are one too many.
    EXPECT_FALSE(
        ParsedSps({.pic_order_cnt_type = 1, .offset_for_ref_frame = std::vector<int32_t>(256, 1)})
            .IsValid());
    // A crop window that leaves nothing of the picture.
    EXPECT_FALSE(
        ParsedSps({.frame_cropping_flag = true, .crop_left = 480, .crop_right = 480}).IsValid());
}

TEST(H264HdrSeqParSet, KeepsAWholeCycleOfReferenceFrameOffsets) {
    std::vector<int32_t> offsets(200);
    for (size_t i = 0; i < offsets.size(); ++i) {
        // The values run from -100 to 99, so both signs and the far end of the cycle are covered.
        offsets[i] = static_cast<int32_t>(i) - 100;
    }
    const H264HdrSeqParSet sps =
        ParsedSps({.pic_order_cnt_type = 1, .offset_for_ref_frame = offsets});
    ASSERT_TRUE(sps.IsValid());
    EXPECT_EQ(sps.num_ref_frames_in_pic_order_cnt_cycle, 200u);
    EXPECT_EQ(sps.offset_for_ref_frame[0], -100);
    EXPECT_EQ(sps.offset_for_ref_frame[199], 99);
}

// Table 6-1 and 7.4.2.1.1: crop offsets count in chroma samples, and in field lines.
TEST(H264HdrSeqParSet, CropsInTheUnitsOfItsChromaFormat) {
    struct Case {
        SpsFields fields;
        H264Rect rect;
    };
    // Rectangles are given as left, top, right and bottom edges. Most cases remove 8 lines from
    // 1088: a vertical unit is 2 lines in 4:2:0 frames (4 * 2) and 1 line in 4:2:2 and 4:4:4
    // frames (8 * 1), and it doubles when frame_mbs_only_flag is off (2 * 4 and 4 * 2). Monochrome
    // crops by single samples, so crop_right 1 gives 1919.
    const Case cases[] = {
        {{.frame_cropping_flag = true, .crop_bottom = 4}, {0, 0, 1920, 1080}},
        {{.pic_height_in_map_units_minus1 = 33,
          .frame_mbs_only_flag = false,
          .frame_cropping_flag = true,
          .crop_bottom = 2},
         {0, 0, 1920, 1080}},
        {{.profile_idc = 122,
          .chroma_format_idc = 2,
          .frame_cropping_flag = true,
          .crop_bottom = 8},
         {0, 0, 1920, 1080}},
        {{.profile_idc = 122,
          .chroma_format_idc = 2,
          .pic_height_in_map_units_minus1 = 33,
          .frame_mbs_only_flag = false,
          .frame_cropping_flag = true,
          .crop_bottom = 4},
         {0, 0, 1920, 1080}},
        {{.profile_idc = 244,
          .chroma_format_idc = 3,
          .frame_cropping_flag = true,
          .crop_left = 2,
          .crop_right = 6,
          .crop_bottom = 8},
         {2, 0, 1914, 1080}},
        {{.profile_idc = 100,
          .chroma_format_idc = 0,
          .frame_cropping_flag = true,
          .crop_right = 1,
          .crop_top = 3},
         {0, 3, 1919, 1088}},
    };
    for (const Case& c : cases) {
        const H264HdrSeqParSet sps = ParsedSps(c.fields);
        ASSERT_TRUE(sps.IsValid());
        EXPECT_EQ(sps.GetDisplayRect(), c.rect)
            << "chroma_format_idc " << c.fields.chroma_format_idc;
    }
}

TEST(H264HdrSeqParSet, TakesTheFrameDurationFromPlausibleTimingElseFromTheHeight) {
    // A frame lasts two ticks: 2 * 1001 / 60000 s is 333666.67 units of 100 ns, cut to 333666.
    EXPECT_EQ(ParsedSps({.vui = TimingVui(1001, 60000)}).GetFrameDuration(), 333666);
    EXPECT_EQ(ParsedSps({.vui = TimingVui(1, 50)}).GetFrameDuration(), 400000);
    // 2 * 107 / 1 is 214 frames per second or less: refused, and 1088 lines give the default.
    EXPECT_EQ(ParsedSps({.vui = TimingVui(107, 1)}).GetFrameDuration(), 333333);
    // The largest tick count accepted at a time scale of 1: 2 * 106 s is 2120000000 units, still
    // below 2147483647, the top of a signed 32-bit integer.
    EXPECT_EQ(ParsedSps({.vui = TimingVui(106, 1)}).GetFrameDuration(), 2120000000);
    EXPECT_EQ(ParsedSps({}).GetFrameDuration(), 333333);
    // Nine map units of 32 lines make 288 lines, a height for which 25 frames a second are
    // assumed.
    EXPECT_EQ(ParsedSps({.pic_height_in_map_units_minus1 = 8, .frame_mbs_only_flag = false})
                  .GetFrameDuration(),
              400000);
    // A set that was never parsed must give a usable duration as well.
    EXPECT_EQ(H264HdrSeqParSet().GetFrameDuration(), 333333);
}

TEST(H264HdrSeqParSet, ScalesTheWidthBySampleAspectRatio) {
    const auto sar_vui = [](uint32_t idc, uint32_t width, uint32_t height) {
        return [=](Bits& bits) {
            bits.U(1, 1).U(8, idc);
            // Only the value 255 is followed by an explicit width and height; the others name a
            // ratio from the standard's table.
            if (idc == 255) {
                bits.U(16, width).U(16, height);
            }
            bits.U(1, 0).U(1, 0).U(1, 0).U(1, 0).U(1, 0).U(1, 0).U(1, 0).U(1, 0);
        };
    };
    // Ratio 14 is 4:3, so 720 * 4 / 3 = 960. Ratio 2 is 12:11, so 704 * 12 / 11 = 768.
    EXPECT_EQ(ParsedSps({.vui = sar_vui(14, 0, 0)}).ApplySampleAspectRatio(720), 960);
    EXPECT_EQ(ParsedSps({.vui = sar_vui(2, 0, 0)}).ApplySampleAspectRatio(704), 768);
    // An explicit ratio of 0:0 says nothing and must not lead to a division by zero: the width
    // stays as it is.
    EXPECT_EQ(ParsedSps({.vui = sar_vui(255, 0, 0)}).ApplySampleAspectRatio(720), 720);
    EXPECT_EQ(ParsedSps({.vui = sar_vui(255, 3, 2)}).ApplySampleAspectRatio(720), 1080);
    EXPECT_EQ(ParsedSps({.vui = sar_vui(16, 0, 0)}).ApplySampleAspectRatio(720), 720);
}

TEST(H264HdrSeqParSet, DropsAnHrdThatRunsIntoTheEndButKeepsTheSet) {
    const auto hrd_vui = [](Bits& bits) {
        bits.U(1, 0).U(1, 0).U(1, 0).U(1, 0).U(1, 0);
        bits.U(1, 1).UE(0).U(4, 0).U(4, 0).UE(1000).UE(2000).U(1, 0);  // NAL HRD, one CPB
        bits.U(5, 23).U(5, 23).U(5, 23).U(5, 24);
        bits.U(1, 0).U(1, 0).U(1, 1).U(1, 0);  // no VCL HRD, low delay, pic_struct, restriction
    };
    const H264HdrSeqParSet sps = ParsedSps({.vui = hrd_vui});
    ASSERT_TRUE(sps.IsValid());
    EXPECT_EQ(sps.nal_hrd_parameters_present_flag, 0);
    // The flag was written as 1. It lies behind the dropped HRD, so it is not kept either.
    EXPECT_EQ(sps.pic_struct_present_flag, 0);

    // With the same HRD further from the end, all of it is kept.
    const H264HdrSeqParSet roomy = ParsedSps({.vui = [&](Bits& bits) {
        hrd_vui(bits);
        // These 48 bits carry no meaning for the test; they just move the end of the unit away
        // from the HRD.
        bits.U(32, 0xFFFFFFFF).U(16, 0xFFFF);
    }});
    EXPECT_EQ(roomy.nal_hrd_parameters_present_flag, 1);
    EXPECT_EQ(roomy.nal_hrd.bit_rate_value_minus1[0], 1000u);
    EXPECT_EQ(roomy.nal_hrd.time_offset_length, 24u);
    EXPECT_EQ(roomy.pic_struct_present_flag, 1);
    // The stored value is one less than the rate, and scale 0 still means a shift by 6: (1000 + 1)
    // * 64.
    EXPECT_EQ(roomy.GetBitRate(), 1001u * 64);
}

// 7.3.2.1.1.1 and Table 7-2: a first delta that makes nextScale 0 selects the default matrix.
TEST(H264HdrSeqParSet, ReadsScalingListsInZigZagOrder) {
    // Writes a High profile set around the given scaling lists. The lists callback must write all
    // eight present flags, or the fields behind the lists shift.
    const auto with_lists = [](const std::function<void(Bits&)>& lists) {
        Bits bits;
        bits.U(8, 100).U(8, 0).U(8, 40).UE(0).UE(1).UE(0).UE(0).U(1, 0).U(1, 1);
        lists(bits);
        bits.UE(0).UE(0).UE(0).UE(1).U(1, 0).UE(10).UE(10).U(1, 1).U(1, 1).U(1, 0).U(1, 0);
        H264HdrSeqParSet sps;
        sps.Parse(Unit("00 00 01 67", bits));
        return sps;
    };
    const H264HdrSeqParSet sps = with_lists([](Bits& bits) {
        // Scales start from 8, so a delta of -8 gives 0 at the very first coefficient.
        bits.U(1, 1).SE(-8);       // list 0: default
        // 8 + 8 = 16, 16 + 1 = 17, and the -17 below brings nextScale to 0, after which the last
        // scale, 17, fills the rest.
        bits.U(1, 1).SE(8).SE(1);  // list 1: 16, 17, then 17 repeated
        bits.SE(-17);              // nextScale 0 ends the deltas
        for (int i = 2; i < 8; ++i) {
            bits.U(1, 0);
        }
    });
    ASSERT_TRUE(sps.IsValid());
    EXPECT_EQ(sps.scaling_list_outcome[0], kScalingListDefault);
    // The entries all hold 8 here, so it is the outcome that tells a reader to use the default
    // matrix.
    EXPECT_THAT(sps.scaling_list_4x4[0], testing::Each(8));
    EXPECT_EQ(sps.scaling_list_outcome[1], kScalingListExplicit);
    EXPECT_EQ(sps.scaling_list_4x4[1][0], 16);  // (0, 0)
    EXPECT_EQ(sps.scaling_list_4x4[1][4], 17);  // coefficient 1 lies at (1, 0)
    EXPECT_EQ(sps.scaling_list_4x4[1][1], 17);  // coefficient 2, at (0, 1)
    EXPECT_EQ(sps.scaling_list_4x4[1][15], 17);
    // These two fields lie behind the lists and come out right only if the parser consumed exactly
    // the bits of the lists.
    EXPECT_EQ(sps.log2_max_frame_num_minus4, 0u);
    EXPECT_EQ(sps.pic_width_in_mbs_minus1, 10u);

    // A delta must lie between -128 and 127.
    EXPECT_FALSE(with_lists([](Bits& bits) { bits.U(1, 1).SE(200); }).IsValid());
}

TEST(H264HdrPictParSet, TellsWhetherMoreSyntaxFollows) {
    const Bits bits = PpsBits({.pic_parameter_set_id = 4, .seq_parameter_set_id = 2});
    H264HdrPictParSet pps;
    ASSERT_TRUE(pps.Parse(Unit("00 00 01 68", bits)));
    EXPECT_EQ(pps.pic_parameter_set_id, 4u);
    EXPECT_EQ(pps.seq_parameter_set_id, 2u);
    EXPECT_EQ(pps.num_ref_idx_l0_default_active_minus1, 2u);
    EXPECT_EQ(pps.deblocking_filter_control_present_flag, 1);
    EXPECT_EQ(pps.more_data_flag, 0);

    // One zero byte behind the stop bit is enough to set the flag, whereas the start code of a
    // following unit, below, ends the data and leaves it 0.
    ASSERT_TRUE(pps.Parse(test::Join({Hex("00 00 01 68"), bits.ToNalPayload(), Hex("00")})));
    EXPECT_EQ(pps.more_data_flag, 1);
    ASSERT_TRUE(
        pps.Parse(test::Join({Hex("00 00 01 68"), bits.ToNalPayload(), Hex("00 00 01 65")})));
    EXPECT_EQ(pps.more_data_flag, 0);
    // Here real syntax follows: two flags and a chroma offset, appended to a copy so that the
    // shared bits stay unchanged.
    ASSERT_TRUE(pps.Parse(Unit("00 00 01 68", Bits(bits).U(1, 0).U(1, 0).SE(0))));
    EXPECT_EQ(pps.more_data_flag, 1);
}

TEST(H264HdrPictParSet, ReadsPastSliceGroupMapsWithinTheirLimits) {
    const auto with_groups = [](uint32_t groups_minus1, uint32_t map_units_minus1) {
        Bits bits;
        bits.UE(0).UE(0).U(1, 0).U(1, 0).UE(groups_minus1).UE(6).UE(map_units_minus1);
        // Writing stops at 100 ids however large the announced count is, which lets a test claim
        // far more than the unit carries.
        for (uint32_t i = 0; i <= map_units_minus1 && i < 100; ++i) {
            bits.U(2, i % 4);  // slice_group_id, Ceil(Log2(4)) bits each
        }
        bits.UE(5).UE(0).U(1, 0).U(2, 0).SE(-3).SE(0).SE(0).U(1, 1).U(1, 0).U(1, 0);
        H264HdrPictParSet pps;
        pps.Parse(Unit("00 00 01 68", bits));
        return pps;
    };
    const H264HdrPictParSet pps = with_groups(3, 99);
    ASSERT_TRUE(pps.IsValid());
    EXPECT_EQ(pps.num_slice_groups_minus1, 3);
    EXPECT_EQ(pps.slice_group_map_type, 6);
    // This and the field below lie behind the map, so they are right only if all 100 ids of 2 bits
    // were stepped over.
    EXPECT_EQ(pps.num_ref_idx_l0_default_active_minus1, 5u);
    EXPECT_EQ(pps.pic_init_qp_minus26, -3);

    EXPECT_FALSE(with_groups(8, 99).IsValid());          // at most 8 slice groups
    EXPECT_FALSE(with_groups(3, 0x7FFFFFFF).IsValid());  // more ids than the unit holds
}

}  // namespace
}  // namespace VQS_H264
