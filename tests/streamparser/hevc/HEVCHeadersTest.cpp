/*
 * Checks the parsers of the HEVC NAL header, VPS, SPS and PPS against units written bit by bit.
 * For the SPS, a struct of fields with valid defaults is turned into a unit and parsed, and
 * callbacks add the optional VUI and scaling lists; the VPS and PPS tests write their bits
 * themselves. Nothing in the bitstream marks where a field begins, so the writers must follow the
 * syntax order and its conditions exactly. Limits are tested in pairs, an accepted value beside a
 * refused one, so that a refusal can be put down to the limit.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "streamparser/hevc/HEVCHeaders.h"
#include "support/TestBytes.h"

namespace VQS_HEVC {
namespace {

using test::Bits;
using test::Hex;
using test::Join;

// Main profile, progressive and frame-only, with the last of the 48 constraint bits set too.
constexpr uint64_t kConstraintBits = 0x900000000001;

// Shared by the VPS and the SPS. Writes profile 1 (Main) with compatibility flags 1 and 2, which
// are bits 30 and 29 of 0x60000000, and level_idc 93, which is level 3.1.
void ProfileTierLevel(Bits& bits, uint32_t max_sub_layers_minus1) {
    bits.U(2, 0).U(1, 0).U(5, 1).U(32, 0x60000000).U(48, kConstraintBits).U(8, 93);
    // The presence flags of all sub-layers come before the data of the first, so this needs a loop
    // of its own.
    for (uint32_t i = 0; i < max_sub_layers_minus1; ++i) {
        bits.U(1, 1).U(1, 1);
    }
    // Reserved bits fill the flags up to eight pairs: 2 sub-layers write 4 flag bits and 12 zero
    // bits, 16 in all. Without sub-layers the syntax has no padding.
    if (max_sub_layers_minus1 > 0) {
        bits.U(2 * (8 - max_sub_layers_minus1), 0);
    }
    for (uint32_t i = 0; i < max_sub_layers_minus1; ++i) {
        bits.U(32, 0).U(32, 0).U(24, 0).U(8, 90);  // profile, then level
    }
}

// The defaults form an SPS that the parser accepts, and the limit tests rest on this: they change
// a field or a few and put the outcome down to those.
struct SpsFields {
    uint32_t max_sub_layers_minus1 = 0;
    uint32_t sps_id = 0;
    uint32_t chroma_format_idc = 1;
    uint32_t width = 1920;
    uint32_t height = 1088;
    bool conformance_window = false;
    // Counted in chroma rows: with 4:2:0, a value of 4 crops 8 luma rows.
    uint32_t conf_bottom = 0;
    uint32_t bit_depth_luma_minus8 = 0;
    uint32_t log2_poc_lsb_minus4 = 4;
    bool ordering_info = true;
    // Also bounds the pictures that a reference picture set may hold, so it has to be at least
    // negative_pics.
    uint32_t dec_pic_buffering_minus1 = 4;
    uint32_t min_cb_minus3 = 0;
    uint32_t diff_cb = 3;  // 64 x 64 CTB
    std::function<void(Bits&)> scaling_list = nullptr;
    uint32_t num_short_term_ref_pic_sets = 1;
    uint32_t negative_pics = 1;
    bool inter_prediction = false;    // of every set after the first
    bool inter_adds_picture = false;  // a predicted set keeps every picture of its reference
    bool long_term = false;
    uint32_t num_long_term = 0;
    std::function<void(Bits&)> vui = nullptr;
};

Bytes SpsUnit(const SpsFields& f) {
    Bits bits;
    bits.U(4, 0).U(3, f.max_sub_layers_minus1).U(1, 1);
    ProfileTierLevel(bits, f.max_sub_layers_minus1);
    bits.UE(f.sps_id).UE(f.chroma_format_idc);
    // separate_colour_plane_flag exists for 4:4:4 only.
    if (f.chroma_format_idc == 3) {
        bits.U(1, 0);
    }
    bits.UE(f.width).UE(f.height).U(1, f.conformance_window);
    if (f.conformance_window) {
        bits.UE(0).UE(0).UE(0).UE(f.conf_bottom);
    }
    bits.UE(f.bit_depth_luma_minus8).UE(0).UE(f.log2_poc_lsb_minus4).U(1, f.ordering_info);
    // With ordering_info off, a single triple is written whatever the number of sub-layers: 3
    // sub-layers write 3 triples with it on and 1 with it off.
    for (uint32_t i = 0; i <= (f.ordering_info ? f.max_sub_layers_minus1 : 0); ++i) {
        bits.UE(f.dec_pic_buffering_minus1).UE(2).UE(i);
    }
    // Transforms from 4 x 4 up to the CTB size or 32 x 32, whichever is smaller.
    const uint32_t ctb_log2 = 3 + f.min_cb_minus3 + f.diff_cb;
    // The default CTB has log2 size 6, so the transform difference is min(5, 6) - 2 = 3, from 4 x
    // 4 to 32 x 32. A 16 x 16 CTB gives 2. A fixed 3 would exceed the small CTB and get the unit
    // refused for the wrong reason.
    bits.UE(f.min_cb_minus3).UE(f.diff_cb).UE(0).UE(std::min(5u, ctb_log2) - 2).UE(1).UE(1);
    bits.U(1, f.scaling_list ? 1 : 0);
    if (f.scaling_list) {
        // Announces that the lists are coded in the SPS; without this bit the default lists would
        // apply and no list data could follow.
        bits.U(1, 1);
        f.scaling_list(bits);
    }
    bits.U(1, 0).U(1, 1).U(1, 0);  // amp, SAO, no PCM
    bits.UE(f.num_short_term_ref_pic_sets);
    for (uint32_t i = 0; i < f.num_short_term_ref_pic_sets; ++i) {
        // The first set has no earlier one to be predicted from, so its flag is not in the syntax.
        if (i > 0) {
            bits.U(1, f.inter_prediction);
        }
        if (i > 0 && f.inter_prediction) {
            bits.U(1, 0).UE(0);
            // One entry for each of the negative_pics pictures and one more for the reference
            // picture set's own step. A used flag of 1 stands alone; a 0 is followed by
            // use_delta_flag, here 0 to leave the entry out. With negative_pics 1 the bits are 1,
            // 0, 0, or 1, 1 if inter_adds_picture is set.
            for (uint32_t j = 0; j <= f.negative_pics; ++j) {
                bits.U(1, j < f.negative_pics || f.inter_adds_picture);
                if (j == f.negative_pics && !f.inter_adds_picture) {
                    bits.U(1, 0);
                }
            }
        } else {
            bits.UE(f.negative_pics).UE(0);
            for (uint32_t j = 0; j < f.negative_pics; ++j) {
                // Each distance is coded relative to the picture before, less one, so the pictures
                // lie at -1, -3, -6 and so on.
                bits.UE(j).U(1, 1);
            }
        }
    }
    bits.U(1, f.long_term);
    if (f.long_term) {
        bits.UE(f.num_long_term);
        for (uint32_t i = 0; i < f.num_long_term; ++i) {
            // The field is as wide as the picture order count's low bits, 4 + 4 = 8 by default.
            bits.U(f.log2_poc_lsb_minus4 + 4, i).U(1, 1);
        }
    }
    bits.U(1, 1).U(1, 1).U(1, f.vui ? 1 : 0);
    if (f.vui) {
        f.vui(bits);
    }
    return Join({Hex("00 00 01 42 01"), bits.ToNalPayload()});
}

// Parse()'s result is dropped; callers ask IsValid() where a refusal is possible.
HEVCHdrSPS ParsedSps(const SpsFields& fields) {
    HEVCHdrSPS sps;
    sps.Parse(SpsUnit(fields));
    return sps;
}

// A VUI with timing, and optionally the HRD of one sub-layer with `cpb_cnt_minus1`.
std::function<void(Bits&)> TimingVui(uint32_t num_units_in_tick, uint32_t time_scale,
                                     int cpb_cnt_minus1 = -1) {
    // Captures by value, because the writer runs inside SpsUnit(), after TimingVui() has returned.
    return [=](Bits& bits) {
        // aspect_ratio_idc 255 announces an explicit ratio, so two 16-bit numbers follow.
        bits.U(1, 1).U(8, 255).U(16, 4).U(16, 3);  // aspect ratio 4:3
        bits.U(1, 0).U(1, 0).U(1, 0);              // overscan, signal type, chroma location
        bits.U(1, 0).U(1, 0).U(1, 1).U(1, 0);      // frame_field_info_present_flag, no window
        bits.U(1, 1).U(32, num_units_in_tick).U(32, time_scale).U(1, 0);
        // The default of -1 means no HRD at all, since 0 already stands for one CPB entry.
        bits.U(1, cpb_cnt_minus1 >= 0);
        if (cpb_cnt_minus1 >= 0) {
            bits.U(1, 1).U(1, 0).U(1, 0);  // NAL HRD only, no sub-picture parameters
            bits.U(4, 0).U(4, 0).U(5, 23).U(5, 15).U(5, 4);
            // A general fixed rate implies a fixed rate within the sequence, so neither that flag
            // nor low_delay_hrd_flag is written.
            bits.U(1, 1).UE(1000);  // fixed rate, elemental_duration_in_tc_minus1 beyond a byte
            bits.UE(static_cast<uint32_t>(cpb_cnt_minus1));
            // Writes as many entries as were announced, up to 40. The refused count of 33 entries
            // is therefore complete, and its refusal is not due to missing bits.
            for (int i = 0; i <= cpb_cnt_minus1 && i < 40; ++i) {
                bits.UE(100).UE(200).U(1, 0);
            }
        }
        bits.U(1, 0);  // bitstream_restriction_flag
    };
}

TEST(HEVCNalUnit, ReadsTheStartCodeAndTheTwoByteHeader) {
    struct Case {
        const char* unit;
        bool accepted;
        uint32_t start_code_length;
        uint32_t nal_unit_type;
    };
    // The type is the first header byte shifted right by one: 0x40 gives 32, 0x42 gives 33. 0x81
    // sets the forbidden bit and 0x41 the top bit of the layer id, and both are refused. The last
    // case has only one of the two header bytes.
    const Case cases[] = {
        {"00 00 00 01 40 01", true, 4, 32}, {"00 00 01 42 01", true, 3, 33},
        {"00 00 01 40 FF", true, 3, 32},    {"00 00 01 81 01", false, 3, 0},
        {"00 00 01 41 01", false, 3, 0},    {"00 01 40 01", false, 0, 0},
        {"00 00 02 40 01", false, 0, 0},    {"00 00 01 40", false, 3, 0},
    };
    for (const Case& c : cases) {
        const Bytes unit = Hex(c.unit);
        HEVCNalUnit header;
        const uint8_t* const rest = HEVCNalUnit::ParseNalHeader(header, unit);
        EXPECT_EQ(rest != nullptr, c.accepted) << c.unit;
        // The length is set even when the header is refused; it is 0 only where no start code was
        // found.
        EXPECT_EQ(header.start_code_length, c.start_code_length) << c.unit;
        if (c.accepted) {
            // The result points just past the header, which is 4 + 2 = 6 bytes into the first
            // case.
            EXPECT_EQ(rest, unit.data() + c.start_code_length + 2) << c.unit;
            EXPECT_EQ(header.nal_unit_type, c.nal_unit_type) << c.unit;
        }
    }
    // The ends of the two slice ranges, 0 to 9 and 16 to 21; the loop below takes the types next
    // to them.
    for (uint32_t type : {0u, 9u, 16u, 21u}) {
        EXPECT_TRUE(IsSliceNalType(type)) << type;
    }
    for (uint32_t type : {10u, 15u, 22u, 31u, 32u, 39u}) {
        EXPECT_FALSE(IsSliceNalType(type)) << type;
    }
}

TEST(HEVCHdrVPS, ParsesTheBaseLayerSetAndRefusesOtherLayouts) {
    // layer_flags holds two bits, base layer internal and base layer available: 3 sets both, 2
    // leaves the base layer unavailable.
    const auto vps = [](uint32_t layer_flags, uint32_t max_sub_layers_minus1, bool timing) {
        Bits bits;
        bits.U(4, 2).U(2, layer_flags).U(6, 0).U(3, max_sub_layers_minus1).U(1, 1).U(16, 0xFFFF);
        ProfileTierLevel(bits, max_sub_layers_minus1);
        bits.U(1, 0).UE(4).UE(2).UE(0);  // ordering info of the highest sub-layer only
        bits.U(6, 0).UE(0).U(1, timing);
        if (timing) {
            // One tick of 1/25 second, with the picture order proportional to time and no HRD
            // parameters.
            bits.U(32, 1).U(32, 25).U(1, 1).UE(0).UE(0);
        }
        HEVCHdrVPS header;
        header.Parse(Join({Hex("00 00 00 01 40 01"), bits.ToNalPayload()}));
        return header;
    };
    const HEVCHdrVPS two_layers = vps(3, 1, true);
    ASSERT_TRUE(two_layers.IsValid());
    EXPECT_EQ(two_layers.start_code_length, 4);
    EXPECT_EQ(two_layers.vps_video_parameter_set_id, 2);
    EXPECT_EQ(two_layers.max_sub_layers, 2);
    EXPECT_EQ(two_layers.profile_tier_level.general_level_idc, 93);
    // The one coded triple belongs to the highest sub-layer, index 1, and the VPS parser leaves
    // index 0 at zero. The SPS parser, tested below, copies it to every sub-layer.
    EXPECT_EQ(two_layers.vps_max_dec_pic_buffering_minus1[1], 4u);
    EXPECT_EQ(two_layers.vps_max_dec_pic_buffering_minus1[0], 0u);
    EXPECT_EQ(two_layers.num_layer_sets, 1u);
    EXPECT_EQ(two_layers.vps_time_scale, 25u);
    EXPECT_EQ(two_layers.vps_poc_proportional_to_timing_flag, 1);

    const HEVCHdrVPS untimed = vps(3, 0, false);
    ASSERT_TRUE(untimed.IsValid());
    EXPECT_EQ(untimed.vps_num_hrd_parameters, 0u);

    EXPECT_FALSE(vps(2, 0, false).IsValid());  // base layer not available
    EXPECT_FALSE(vps(3, 7, false).IsValid());  // sps_max_sub_layers_minus1 beyond 6
}

TEST(HEVCHdrVPS, RefusesLayerSetsThatTheUnitCannotHold) {
    Bits bits;
    bits.U(4, 0).U(2, 3).U(6, 0).U(3, 0).U(1, 1).U(16, 0xFFFF);
    ProfileTierLevel(bits, 0);
    // Announces 1023 further layer sets of 63 flags each, 64,449 bits, in a unit of a few dozen
    // bytes. The standard allows both numbers, so it is the missing data that must stop the
    // parser.
    bits.U(1, 1).UE(4).UE(2).UE(0).U(6, 62).UE(1023).U(1, 0);
    HEVCHdrVPS vps;
    EXPECT_FALSE(vps.Parse(Join({Hex("00 00 01 40 01"), bits.ToNalPayload()})));
}

TEST(HEVCHdrSPS, ParsesTheFieldsAndAllFortyEightConstraintBits) {
    const HEVCHdrSPS sps = ParsedSps({.max_sub_layers_minus1 = 2,
                                      .sps_id = 5,
                                      .conformance_window = true,
                                      .conf_bottom = 4,
                                      .ordering_info = false,
                                      .vui = TimingVui(1001, 60000)});
    ASSERT_TRUE(sps.IsValid());
    EXPECT_EQ(sps.start_code_length, 3);
    EXPECT_EQ(sps.max_sub_layers, 3);
    const HEVCProfileTierLevel& ptl = sps.profile_tier_level;
    EXPECT_EQ(ptl.general_profile_idc, 1);
    EXPECT_EQ(ptl.general_profile_compatibility_flags, 0x60000000u);
    EXPECT_EQ(ptl.general_constraint_indicator_flags, kConstraintBits);
    // 0x90 is binary 1001 0000: progressive and frame-only set, interlaced clear, as the next
    // three checks expect.
    EXPECT_EQ(ptl.FirstConstraintByte(), 0x90);
    EXPECT_EQ(ptl.general_progressive_source_flag, 1);
    EXPECT_EQ(ptl.general_interlaced_source_flag, 0);
    EXPECT_EQ(ptl.general_frame_only_constraint_flag, 1);
    EXPECT_EQ(ptl.general_level_idc, 93);
    EXPECT_EQ(ptl.sub_layer_level_present_flag[1], 1);
    EXPECT_EQ(sps.sps_seq_parameter_set_id, 5u);
    EXPECT_EQ(sps.bit_depth_luma, 8);
    EXPECT_EQ(sps.log2_max_pic_order_cnt_lsb, 8u);
    // One coded triple stands for every sub-layer.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sps.sps_max_dec_pic_buffering_minus1[i], 4u) << i;
        EXPECT_EQ(sps.sps_max_num_reorder_pics[i], 2u) << i;
    }
    // Log2 of the smallest coding block plus the difference: 3 + 3 = 6.
    EXPECT_EQ(sps.CtbLog2SizeY, 6u);
    EXPECT_EQ(sps.max_cu_width, 64u);
    // 64 x 64 CTB, 8 x 8 coding blocks, 4 x 4 transforms: three splits and one more.
    EXPECT_EQ(sps.max_cu_depth, 4u);
    EXPECT_EQ(sps.log2_max_transform_size, 5u);
    EXPECT_EQ(sps.sar_width, 4);
    EXPECT_EQ(sps.frame_field_info_present_flag, 1);
    // The window crops 4 chroma rows, 8 luma rows, from 1088.
    EXPECT_EQ(sps.GetDisplayRect(), (HEVCRect{0, 0, 1920, 1080}));
    EXPECT_TRUE(sps.HasTimingInfo());
    // 10,000,000 x 1001 / 60000 = 166,833.3, cut to a whole number of 100 ns units.
    EXPECT_EQ(sps.GetFrameDuration(), 166833);
}

TEST(HEVCHdrSPS, DerivesTheDisplaySizeAndTheFrameDuration) {
    EXPECT_EQ(ParsedSps({}).GetDisplayRect(), (HEVCRect{0, 0, 1920, 1088}));
    // 4:2:2 halves only the width: the bottom offset counts single rows.
    EXPECT_EQ(ParsedSps({.chroma_format_idc = 2, .conformance_window = true, .conf_bottom = 8})
                  .GetDisplayRect(),
              (HEVCRect{0, 0, 1920, 1080}));
    EXPECT_FALSE(ParsedSps({}).HasTimingInfo());
    // Without timing the duration falls back to that of 30 frames a second, so HasTimingInfo() is
    // needed to tell the two apart.
    EXPECT_EQ(ParsedSps({}).GetFrameDuration(), 333333);
    EXPECT_EQ(ParsedSps({.vui = TimingVui(1001, 30000)}).GetFrameDuration(), 333666);
    EXPECT_EQ(ParsedSps({.vui = TimingVui(1, 25)}).GetFrameDuration(), 400000);
    EXPECT_EQ(ParsedSps({.vui = TimingVui(1, 50)}).GetFrameDuration(), 200000);
    // A tick of 2^31 + 1 seconds is not timing, although twice it wraps in 32 bits.
    EXPECT_FALSE(ParsedSps({.vui = TimingVui(0x80000001, 1)}).HasTimingInfo());
}

TEST(HEVCHdrSPS, KeepsTheHrdFieldsOfEachSubLayer) {
    // cpb_cnt_minus1 31 means 32 entries, the most that is accepted; the last line of the test
    // asks for one more.
    const HEVCHdrSPS sps = ParsedSps({.vui = TimingVui(1, 25, 31)});
    ASSERT_TRUE(sps.IsValid());
    EXPECT_EQ(sps.nal_hrd_parameters_present_flag, 1);
    EXPECT_EQ(sps.initial_cpb_removal_delay_length_minus1, 23);
    EXPECT_EQ(sps.au_cpb_removal_delay_length_minus1, 15);
    EXPECT_EQ(sps.elemental_duration_in_tc_minus1[0], 1000);
    EXPECT_EQ(sps.cpb_cnt_minus1[0], 31);
    EXPECT_FALSE(ParsedSps({.vui = TimingVui(1, 25, 32)}).IsValid());
}

// Every scaling matrix coded explicitly: 6 + 6 + 6 + 2 lists of 16, 64, 64 and 64 deltas.
void ExplicitScalingLists(Bits& bits, int32_t delta) {
    for (uint32_t sizeId = 0; sizeId < 4; ++sizeId) {
        // The 32 x 32 size has matrices 0 and 3 only, hence the step of 3.
        for (uint32_t matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
            bits.U(1, 1);
            // Sizes from 16 x 16 up code their DC coefficient separately, as its value less 8, so
            // 8 means 16.
            if (sizeId > 1) {
                bits.SE(8);
            }
            for (uint32_t i = 0; i < (sizeId == 0 ? 16u : 64u); ++i) {
                // Only the first delta carries the value under test; the zeros repeat the
                // coefficient before them.
                bits.SE(i == 0 ? delta : 0);
            }
        }
    }
}

TEST(HEVCHdrSPS, AcceptsValuesWithinTheStandardsLimitsAndRefusesTheNextOnes) {
    struct Case {
        const char* name;
        SpsFields within;
        SpsFields beyond;
    };
    // Return the writer instead of running it, as SpsFields stores a callback and the bits do not
    // exist yet.
    const auto lists = [](int32_t delta) {
        return [=](Bits& bits) { ExplicitScalingLists(bits, delta); };
    };
    const auto predicted = [](uint32_t delta) {
        return [=](Bits& bits) {
            for (uint32_t sizeId = 0; sizeId < 4; ++sizeId) {
                for (uint32_t matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
                    // A flag of 0 predicts the matrix from one that lies `delta` matrices earlier.
                    // Matrix 0 has none before it and must use 0, the default list. With delta 1,
                    // matrix 1 refers to matrix 0; with delta 2 it would refer to -1, which has to
                    // be refused.
                    bits.U(1, 0).UE(matrixId == 0 ? 0 : delta);
                }
            }
        };
    };
    // Some limits are derived. CTBs may have log2 sizes 4 to 6: 3 + 3 = 6 passes and 3 + 4 = 7
    // does not, while 4 + 0 passes and 3 + 0 does not. The conformance window may take 543 x 2 =
    // 1086 of 1088 rows, but 544 x 2 leaves none. Reference picture sets are measured against
    // dec_pic_buffering_minus1: 4 pictures fit a 4 and 5 do not, and the two entries kept by the
    // predicted set fit a 2 but not a 1.
    const Case cases[] = {
        {"width", {.width = 32}, {.width = 16}},
        {"width", {.width = 10000}, {.width = 10001}},
        {"height", {.height = 10000}, {.height = 10001}},
        {"sps id", {.sps_id = 15}, {.sps_id = 16}},
        {"chroma format", {.chroma_format_idc = 3}, {.chroma_format_idc = 4}},
        {"sub-layers", {.max_sub_layers_minus1 = 6}, {.max_sub_layers_minus1 = 7}},
        {"bit depth", {.bit_depth_luma_minus8 = 8}, {.bit_depth_luma_minus8 = 9}},
        {"poc lsb width", {.log2_poc_lsb_minus4 = 12}, {.log2_poc_lsb_minus4 = 13}},
        {"picture buffer", {.dec_pic_buffering_minus1 = 15}, {.dec_pic_buffering_minus1 = 16}},
        {"ctb size", {.diff_cb = 3}, {.diff_cb = 4}},
        {"ctb size", {.min_cb_minus3 = 1, .diff_cb = 0}, {.min_cb_minus3 = 0, .diff_cb = 0}},
        {"conformance window",
         {.conformance_window = true, .conf_bottom = 543},
         {.conformance_window = true, .conf_bottom = 544}},
        {"scaling delta", {.scaling_list = lists(127)}, {.scaling_list = lists(128)}},
        {"scaling delta", {.scaling_list = lists(-128)}, {.scaling_list = lists(-129)}},
        {"scaling prediction", {.scaling_list = predicted(1)}, {.scaling_list = predicted(2)}},
        {"rps sets", {.num_short_term_ref_pic_sets = 64}, {.num_short_term_ref_pic_sets = 65}},
        {"rps pictures",
         {.dec_pic_buffering_minus1 = 4, .negative_pics = 4},
         {.dec_pic_buffering_minus1 = 4, .negative_pics = 5}},
        {"predicted rps sets",
         {.num_short_term_ref_pic_sets = 64, .inter_prediction = true},
         {.num_short_term_ref_pic_sets = 65, .inter_prediction = true}},
        {"predicted rps pictures",
         {.dec_pic_buffering_minus1 = 2,
          .num_short_term_ref_pic_sets = 2,
          .negative_pics = 1,
          .inter_prediction = true,
          .inter_adds_picture = true},
         {.dec_pic_buffering_minus1 = 1,
          .num_short_term_ref_pic_sets = 2,
          .negative_pics = 1,
          .inter_prediction = true,
          .inter_adds_picture = true}},
        {"long-term pictures",
         {.long_term = true, .num_long_term = 32},
         {.long_term = true, .num_long_term = 33}},
    };
    for (const Case& c : cases) {
        // Without this half, a beyond case could be refused for an unrelated field and still pass.
        EXPECT_TRUE(ParsedSps(c.within).IsValid()) << c.name;
        EXPECT_FALSE(ParsedSps(c.beyond).IsValid()) << c.name;
    }
}

TEST(HEVCHdrSPS, RefusesATruncatedUnitAndOtherNalTypes) {
    const Bytes unit = SpsUnit({.vui = TimingVui(1, 25)});
    HEVCHdrSPS sps;
    ASSERT_TRUE(sps.Parse(unit));
    // Starts with the bare start code and header and stops 3 bytes short of the full unit; cuts of
    // only the last one or two bytes are not tried.
    for (size_t size = 5; size + 2 < unit.size(); ++size) {
        EXPECT_FALSE(sps.Parse(ByteView(unit).first(size))) << size;
        // The same object parsed the whole unit just before, so this also shows that a failed
        // parse does not leave the earlier success standing.
        EXPECT_FALSE(sps.IsValid());
    }
    Bytes as_pps = unit;
    // Byte 3 follows the 3-byte start code. 0x44 makes the type 34, a PPS, while the payload
    // remains that of a valid SPS.
    as_pps[3] = 0x44;
    EXPECT_FALSE(sps.Parse(as_pps));
}

TEST(HEVCHdrPPS, ParsesTheFieldsThatSliceHeadersNeed) {
    const auto pps = [](uint32_t pps_id, uint32_t sps_id) {
        Bits bits;
        // Stops after the default reference count, long before a full PPS would end: the parser
        // accepts the unit on these leading fields.
        bits.UE(pps_id).UE(sps_id).U(1, 1).U(1, 0).U(3, 5).U(1, 1).U(1, 0).UE(0);
        HEVCHdrPPS header;
        header.Parse(Join({Hex("00 00 01 44 01"), bits.ToNalPayload()}));
        return header;
    };
    // 63 and 15 are the highest ids accepted; the last two checks raise one id at a time to 64 and
    // 16.
    const HEVCHdrPPS header = pps(63, 15);
    ASSERT_TRUE(header.IsValid());
    EXPECT_EQ(header.pps_pic_parameter_set_id, 63u);
    EXPECT_EQ(header.pps_seq_parameter_set_id, 15u);
    EXPECT_EQ(header.dependent_slice_segments_enabled_flag, 1);
    EXPECT_EQ(header.output_flag_present_flag, 0);
    EXPECT_EQ(header.num_extra_slice_header_bits, 5);
    EXPECT_EQ(header.sign_data_hiding_enabled_flag, 1);
    EXPECT_FALSE(pps(64, 0).IsValid());
    EXPECT_FALSE(pps(0, 16).IsValid());
}

}  // namespace
}  // namespace VQS_HEVC
