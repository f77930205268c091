#include <gmock/gmock.h>

#include <vector>

#include "streamparser/hevc/HEVCSlice.h"
#include "support/TestBytes.h"

namespace VQS_HEVC {
namespace {

using test::Bits;
using test::Hex;
using test::Join;

constexpr uint32_t kTrail = 1;
constexpr uint32_t kIdr = 19;
constexpr uint32_t kCra = 21;

Bytes SliceUnit(uint32_t nal_unit_type, const Bits& bits) {
    const Bytes header = {0, 0, 1, static_cast<uint8_t>(nal_unit_type << 1), 1};
    return Join({header, bits.ToNalPayload()});
}

HEVCHdrSPS Sps(uint32_t width, uint32_t height, uint32_t ctb_size) {
    HEVCHdrSPS sps;
    sps.valid = true;
    sps.pic_width_in_luma_samples = width;
    sps.pic_height_in_luma_samples = height;
    sps.max_cu_width = ctb_size;
    sps.max_cu_height = ctb_size;
    sps.log2_max_pic_order_cnt_lsb = 8;
    return sps;
}

HEVCHdrPPS Pps(bool dependent_slices) {
    HEVCHdrPPS pps;
    pps.valid = true;
    pps.pps_pic_parameter_set_id = 2;
    pps.dependent_slice_segments_enabled_flag = dependent_slices;
    pps.num_extra_slice_header_bits = 1;
    return pps;
}

TEST(HEVCHdrSlice, ReadsTheSegmentAddressWithTheWidthThatThePictureNeeds) {
    struct Case {
        uint32_t width;
        uint32_t height;
        uint32_t ctb_size;
        uint32_t address_bits;
        uint32_t ctbs;  // PicSizeInCtbsY
    };
    const Case cases[] = {
        {1920, 1080, 64, 9, 30 * 17},
        {352, 288, 16, 9, 22 * 18},
        {64, 64, 64, 0, 1},
    };
    for (const Case& c : cases) {
        const HEVCHdrSPS sps = Sps(c.width, c.height, c.ctb_size);
        const auto parse = [&](uint32_t address) {
            Bits bits;
            bits.U(1, 0).UE(2).U(c.address_bits, address).U(1, 0).UE(kSliceP).U(8, 77);
            HEVCHdrSlice slice;
            slice.Parse(SliceUnit(kTrail, bits), sps, Pps(false));
            return slice;
        };
        const HEVCHdrSlice last = parse(c.ctbs - 1);
        ASSERT_TRUE(last.IsValid()) << c.width;
        EXPECT_EQ(last.slice_segment_address, c.ctbs - 1) << c.width;
        EXPECT_EQ(last.slice_type, kSliceP) << c.width;
        EXPECT_EQ(last.slice_pic_order_cnt_lsb, 77u) << c.width;
        if (c.address_bits > 0) {
            EXPECT_FALSE(parse(c.ctbs).IsValid()) << c.width;  // beyond the picture
        }
    }
}

TEST(HEVCHdrSlice, ADependentSegmentKeepsTheFieldsOfTheSegmentBeforeIt) {
    const HEVCHdrSPS sps = Sps(1920, 1080, 64);
    HEVCHdrSlice slice;
    Bits first;
    first.U(1, 1).UE(2).U(1, 0).UE(kSliceB).U(8, 9);
    ASSERT_TRUE(slice.Parse(SliceUnit(kTrail, first), sps, Pps(true)));
    Bits dependent;
    dependent.U(1, 0).UE(2).U(1, 1).U(9, 100);
    ASSERT_TRUE(slice.Parse(SliceUnit(kTrail, dependent), sps, Pps(true)));
    EXPECT_EQ(slice.dependent_slice_segment_flag, 1);
    EXPECT_EQ(slice.slice_segment_address, 100u);
    EXPECT_EQ(slice.slice_type, kSliceB);
    EXPECT_EQ(slice.pic_output_flag, 1);
    EXPECT_EQ(slice.slice_pic_order_cnt_lsb, 9u);
}

TEST(HEVCHdrSlice, ReadsThePictureOrderLsbExceptInIdrSlices) {
    const HEVCHdrSPS sps = Sps(1920, 1080, 64);
    Bits irap;
    irap.U(1, 1).U(1, 0).UE(2).U(1, 0).UE(kSliceP).U(8, 200);
    HEVCHdrSlice slice;
    ASSERT_TRUE(slice.Parse(SliceUnit(kCra, irap), sps, Pps(false)));
    EXPECT_EQ(slice.slice_pic_order_cnt_lsb, 200u);
    EXPECT_TRUE(slice.IsIntra());  // an IRAP picture, whatever its slice type
    ASSERT_TRUE(slice.Parse(SliceUnit(kIdr, irap), sps, Pps(false)));
    EXPECT_EQ(slice.slice_pic_order_cnt_lsb, 0u);

    Bits trail;
    trail.U(1, 1).UE(2).U(1, 0).UE(kSliceI).U(8, 1);
    ASSERT_TRUE(slice.Parse(SliceUnit(kTrail, trail), sps, Pps(false)));
    EXPECT_TRUE(slice.IsIntra());
    Bits b_slice;
    b_slice.U(1, 1).UE(2).U(1, 0).UE(kSliceB).U(8, 1);
    ASSERT_TRUE(slice.Parse(SliceUnit(kTrail, b_slice), sps, Pps(false)));
    EXPECT_FALSE(slice.IsIntra());
    Bits bad_type;
    bad_type.U(1, 1).UE(2).U(1, 0).UE(3).U(8, 1);
    EXPECT_FALSE(slice.Parse(SliceUnit(kTrail, bad_type), sps, Pps(false)));
}

TEST(HEVCHdrSlice, FindsThePictureParameterSetIdAndRefusesOthers) {
    const HEVCHdrSPS sps = Sps(1920, 1080, 64);
    const auto unit = [](uint32_t pps_id) {
        Bits bits;
        bits.U(1, 1).UE(pps_id).U(1, 0).UE(kSliceI).U(8, 0);
        return SliceUnit(kTrail, bits);
    };
    HEVCHdrSlice slice;
    EXPECT_TRUE(slice.ParsePPSId(unit(63)));
    EXPECT_FALSE(slice.IsValid());
    EXPECT_EQ(slice.slice_pic_parameter_set_id, 63u);
    EXPECT_FALSE(slice.ParsePPSId(unit(64)));
    EXPECT_FALSE(slice.Parse(unit(1), sps, Pps(false)));  // names another PPS
    EXPECT_FALSE(slice.Parse(unit(2), HEVCHdrSPS(), Pps(false)));
    EXPECT_FALSE(slice.ParsePPSId(Hex("00 00 01 40 01 80")));  // a VPS
}

TEST(HEVCHdrAccessUD, AcceptsTheDelimiterType) {
    HEVCHdrAccessUD aud;
    EXPECT_TRUE(aud.Parse(Hex("00 00 00 01 46 01 50")));
    EXPECT_EQ(aud.start_code_length, 4);
    EXPECT_FALSE(aud.Parse(Hex("00 00 01 48 01 50")));
    EXPECT_FALSE(aud.IsValid());
}

HEVCHdrSlice SliceWithLsb(uint32_t lsb, uint32_t log2_max_pic_order_cnt_lsb) {
    HEVCHdrSlice slice;
    slice.slice_pic_order_cnt_lsb = lsb;
    slice.log2_max_pic_order_cnt_lsb = log2_max_pic_order_cnt_lsb;
    return slice;
}

TEST(HEVCStateSlices, CountsPictureOrderAcrossLsbCycles) {
    struct Case {
        std::vector<uint32_t> lsbs;  // with MaxPicOrderCntLsb 16
        int32_t pic_order_cnt;
    };
    const Case cases[] = {
        {{7, 14, 2}, 18},      // 14, then 2: the next cycle
        {{7, 14, 2, 15}, 15},  // 18, then 15: back into the cycle before
        {{8}, 8},              // rising by exactly half stays in the cycle
        {{8, 0}, 16},          // falling by exactly half starts the next
        {{7, 14, 0}, 16},      // an IDR slice does not reset the count
    };
    for (const Case& c : cases) {
        HEVCStateSlices state;
        for (const uint32_t lsb : c.lsbs) {
            state.AddSlice(SliceWithLsb(lsb, 4));
        }
        EXPECT_EQ(state.GetPicOrderCnt(), c.pic_order_cnt) << c.lsbs.size();
    }
}

TEST(HEVCStateSlices, WrapsAroundInsteadOfOverflowingPastTheStandardsRange) {
    HEVCStateSlices state;
    constexpr uint32_t kStep = 32767;  // just below half of MaxPicOrderCntLsb 65536
    constexpr uint32_t kSlices = 65540;
    for (uint32_t i = 1; i <= kSlices; ++i) {
        state.AddSlice(SliceWithLsb(i * kStep % 65536, 16));
    }
    // 65540 * 32767 = 2147549180, which is 2^32 - 2147418116.
    EXPECT_EQ(state.GetPicOrderCnt(), -2147418116);
    state.Reset();
    EXPECT_EQ(state.GetPicOrderCnt(), 0);
}

}  // namespace
}  // namespace VQS_HEVC
