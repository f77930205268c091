/*
 * Tests how H.264 stream properties are gathered outside the plain parameter sets: from an AVC
 * configuration record, from SEI picture timing, and from the subset SPS and slice extension units
 * of scalable and multiview streams. Units are built bit by bit with the helpers of test_units,
 * then parsed, and the fields compared with the values written. A bit string must follow the
 * syntax order exactly, since one field too many or too few shifts all that come after it.
 */
#include <gmock/gmock.h>

#include "streamparser/h264/H264Extensions.h"
#include "streamparser/h264/H264StreamDescriptor.h"
#include "streamparser/h264/H264TestUnits.h"

namespace VQS_H264 {
namespace {

using test::Bits;
using test::Hex;
using namespace test_units;

TEST(H264StreamDescriptor, LoadsTheFirstSetsOfAnAvcConfiguration) {
    const Bytes sps_unit = SpsUnit({});
    const Bytes pps_unit = PpsUnit({.pic_parameter_set_id = 2});
    VQS_MPEG4::MPEG4ConfigAVCSpecific config;
    config.lengthSizeMinusOne = 3;
    // The configuration holds bare NAL units. SpsUnit writes a four-byte start code and PpsUnit a
    // three-byte one, hence the different offsets.
    config.sps = {Bytes(sps_unit.begin() + 4, sps_unit.end())};
    config.pps = {Bytes(pps_unit.begin() + 3, pps_unit.end())};

    H264StreamDescriptor descriptor;
    ASSERT_TRUE(descriptor.LoadAvcConfig(config));
    EXPECT_TRUE(descriptor.IsValid());
    // The record stores the length size less one, so 3 means four-byte lengths.
    EXPECT_EQ(descriptor.nal_length_size, 4u);
    EXPECT_EQ(descriptor.pps.pic_parameter_set_id, 2u);
    const uint8_t sps_size = static_cast<uint8_t>(config.sps[0].size());
    const uint8_t pps_size = static_cast<uint8_t>(config.pps[0].size());
    // In the blob a two-byte length, high byte first, precedes each set. The high byte is written
    // as 0, which holds while a set stays below 256 bytes.
    EXPECT_EQ(test::Copy(descriptor.GetBlob()),
              test::Join({Bytes{0, sps_size}, config.sps[0], Bytes{0, pps_size}, config.pps[0]}));

    descriptor.Detect(test::Join({sps_unit, pps_unit, SliceUnit({.slice_type = 2}),
                                  SliceUnit({.slice_type = 2, .frame_num = 1}), Bytes(40, 0xAA)}),
                      0, true);
    EXPECT_NE(descriptor.GetScanPosition(), nullptr);
    const std::unique_ptr<VQS::BaseStreamDescriptor> clone = descriptor.Clone();
    const auto& copy = dynamic_cast<const H264StreamDescriptor&>(*clone);
    EXPECT_TRUE(copy.sps.IsValid());
    EXPECT_EQ(copy.top_field_first, descriptor.top_field_first);
    // A clone takes over the sets and the field order but not the scan position found by Detect.
    EXPECT_EQ(copy.GetScanPosition(), nullptr);

    // The low five bits of 0x67 are 7, the type of an SPS, where a PPS has type 8.
    config.pps = {Hex("67 42")};  // not a PPS
    EXPECT_FALSE(H264StreamDescriptor().LoadAvcConfig(config));
}

TEST(H264StreamDescriptor, LearnsOfInterlacingFromPictureTiming) {
    H264HdrSEI sei;
    // Bit n of the mask stands for payload type n, and type 1 is picture timing.
    sei.payload_type_mask = 1u << 1;
    sei.pic_timing.valid = 1;
    // Value 4 means bottom field, then top field, so it marks the stream as interlaced and must
    // turn top_field_first from 1 to 0.
    sei.pic_timing.pic_struct = 4;
    H264StreamDescriptor descriptor;
    descriptor.top_field_first = 1;
    EXPECT_TRUE(descriptor.UpdateFromSei(sei));
    EXPECT_EQ(descriptor.interlaced, 1);
    EXPECT_EQ(descriptor.top_field_first, 0);

    H264StreamDescriptor progressive;
    progressive.top_field_first = 1;
    // Value 0 is a whole frame. It tells nothing of field order, so top_field_first keeps its 1.
    sei.pic_timing.pic_struct = 0;
    EXPECT_TRUE(progressive.UpdateFromSei(sei));
    EXPECT_EQ(progressive.interlaced, 0);
    EXPECT_EQ(progressive.top_field_first, 1);
}

TEST(H264HdrSubSetSPS, ReadsTheMultiviewViewCount) {
    for (const uint32_t bit_equal_to_one : {1u, 0u}) {
        H264HdrSubSetSPS subset;
        ASSERT_TRUE(subset.Parse(
            Unit("00 00 01 6F", SpsBits({.profile_idc = 118}).U(1, bit_equal_to_one).UE(2))));
        EXPECT_TRUE(subset.sps.IsValid());
        EXPECT_EQ(subset.sps.nal_unit_type, kNalSubsetSps);
        // With the bit at 0 the parse still succeeds, but the view count behind it is not taken
        // and stays 0.
        EXPECT_EQ(subset.num_views_minus1, bit_equal_to_one ? 2u : 0u);
    }
}

TEST(H264HdrSubSetSPS, StoresSvcVuiEntriesBeyondTheSixteenthInTheLast) {
    Bits bits = SpsBits({.profile_idc = 83});
    bits.U(1, 0).U(2, 2).U(1, 0).U(2, 1).U(1, 0).U(1, 0);  // extended_spatial_scalability_idc 2
    bits.U(1, 1).UE(19);
    // Twenty entries are written for sixteen places. Entries 15 to 19 all land in the last place,
    // so it ends up with the id of entry 19, 19 % 8 = 3, while entry 14 keeps its own 6.
    for (uint32_t i = 0; i < 20; ++i) {
        bits.U(3, i % 8).U(4, 0).U(3, 0).U(1, 0).U(1, 0).U(1, 0).U(1, 0);
    }
    H264HdrSubSetSPS subset;
    ASSERT_TRUE(subset.Parse(Unit("00 00 01 6F", bits)));
    EXPECT_EQ(subset.extended_spatial_scalability_idc, 2);
    EXPECT_EQ(subset.chroma_phase_y_plus1, 1);
    EXPECT_EQ(subset.vui_ext_num_entries_minus1, 19u);
    EXPECT_EQ(subset.vui_ext_entries[14].vui_ext_dependency_id, 6);
    EXPECT_EQ(subset.vui_ext_entries[15].vui_ext_dependency_id, 19 % 8);
}

TEST(H264HdrSliceExt, ReadsScalableSlicesAndRefusesMultiviewOnes) {
    const H264HdrSeqParSet sps = ParsedSps({});
    const H264HdrPictParSet pps = ParsedPps({});
    // svc_extension_flag, then idr_flag 1 and the rest of the header extension.
    const auto unit = [](uint32_t svc_extension_flag) {
        // 0x74 is NAL type 20 with nal_ref_idc 3. The 1 + 1 + 22 bits of extension fill three
        // bytes, and the ordinary slice header starts behind them.
        return Unit("00 00 01 74", Bits()
                                       .U(1, svc_extension_flag)
                                       .U(1, 1)
                                       .U(22, 0)
                                       .UE(0)
                                       .UE(7)
                                       .UE(0)
                                       .U(4, 3)
                                       .UE(9)
                                       .U(4, 2)
                                       .U(8, 0xAA));
    };
    H264HdrSliceExt extension;
    ASSERT_TRUE(extension.Parse(unit(1), &sps, &pps));
    // The unit itself has type 20. The slice is reported as an IDR slice because idr_flag is set,
    // which is also why idr_pic_id is read.
    EXPECT_EQ(extension.slice.nal_unit_type, kNalIdrSlice);
    EXPECT_EQ(extension.slice.frame_num, 3u);
    EXPECT_EQ(extension.slice.idr_pic_id, 9u);
    EXPECT_EQ(extension.slice.pic_order_cnt_lsb, 2u);
    EXPECT_FALSE(extension.Parse(unit(0), &sps, &pps));
}

}  // namespace
}  // namespace VQS_H264
