/*
 * Tests slice headers and SEI messages, with short checks of the access unit delimiter and filler
 * units at the end. A slice header can be read only with the SPS and PPS it depends on, since they
 * fix field widths and say which fields are present, so these are parsed first and passed as
 * pointers. SEI units may hold several messages, each with its own type and size, and the tests
 * look at how the parser gets from one to the next and what it keeps when a message is large, cut
 * short or of an unusual type.
 */
#include <gmock/gmock.h>

#include "streamparser/h264/H264Slice.h"
#include "streamparser/h264/H264TestUnits.h"

namespace VQS_H264 {
namespace {

using test::Bits;
using test::Hex;
using test::Join;
using namespace test_units;

// Holds one plain pair of parameter sets, parsed afresh for each test.
class H264Slices : public testing::Test {
protected:
    H264HdrSeqParSet sps_ = ParsedSps({});
    H264HdrPictParSet pps_ = ParsedPps({});
};

TEST_F(H264Slices, ParseTheHeaderAndTellIntraPictures) {
    H264HdrSlice slice;
    ASSERT_TRUE(slice.Parse(
        SliceUnit(
            {.first_mb_in_slice = 396, .slice_type = 7, .frame_num = 9, .pic_order_cnt_lsb = 6}),
        &sps_, &pps_));
    EXPECT_EQ(slice.first_mb_in_slice, 396u);
    EXPECT_EQ(slice.frame_num, 9u);
    EXPECT_EQ(slice.pic_order_cnt_lsb, 6u);
    EXPECT_EQ(slice.frame_duration, 333333u);
    EXPECT_TRUE(slice.IsIntra());
    EXPECT_FALSE(slice.IsIDR());

    ASSERT_TRUE(
        slice.Parse(SliceUnit({.idr = true, .slice_type = 0, .idr_pic_id = 3}), &sps_, &pps_));
    // Slice type 0 is P, yet an IDR picture counts as intra whatever its slice type says.
    EXPECT_TRUE(slice.IsIntra());
    EXPECT_EQ(slice.idr_pic_id, 3u);
    // Without an override a P slice takes the picture parameter set's list size.
    EXPECT_EQ(slice.num_ref_idx_l0_active_minus1, 2u);

    ASSERT_TRUE(slice.Parse(SliceUnit({.slice_type = 5}), &sps_, &pps_));
    EXPECT_FALSE(slice.IsIntra());
    // Slice types end at 9.
    for (const uint32_t bad_type : {10u, 11u}) {
        EXPECT_FALSE(slice.Parse(SliceUnit({.slice_type = bad_type}), &sps_, &pps_));
    }
    EXPECT_FALSE(slice.Parse(SliceUnit({}), &sps_, nullptr));
    // A set that exists but was never parsed is refused just like a null pointer.
    const H264HdrPictParSet unparsed;
    EXPECT_FALSE(slice.Parse(SliceUnit({}), &sps_, &unparsed));
    // Picture parameter set ids end at 255.
    EXPECT_FALSE(slice.Parse(SliceUnit({.pic_parameter_set_id = 256}), &sps_, &pps_));
}

TEST_F(H264Slices, ReadTheBottomDeltaOfFramesOnly) {
    const H264HdrSeqParSet sps = ParsedSps({.frame_mbs_only_flag = false});
    const H264HdrPictParSet pps = ParsedPps({.bottom_field_pic_order_in_frame_present_flag = true});
    const auto slice_with = [&](bool field) {
        Bits bits;
        bits.UE(0).UE(2).UE(0).U(4, 1).U(1, field);
        if (field) {
            bits.U(1, 1);
        }
        // The delta of -1 is written in both cases but belongs to the syntax of frames only. For a
        // field the parser must stop at the order count and leave the delta at 0.
        bits.U(4, 5).SE(-1).U(8, 0xAA);
        H264HdrSlice slice;
        EXPECT_TRUE(slice.Parse(Unit("00 00 01 21", bits), &sps, &pps));
        return slice;
    };
    EXPECT_EQ(slice_with(false).delta_pic_order_cnt_bottom, -1);
    const H264HdrSlice field = slice_with(true);
    EXPECT_EQ(field.bottom_field_flag, 1);
    EXPECT_EQ(field.pic_order_cnt_lsb, 5u);
    EXPECT_EQ(field.delta_pic_order_cnt_bottom, 0);
}

TEST(H264HdrSEI, KeepsUnregisteredUserData) {
    const Bytes uuid = Hex("DC45E9BDE6D948B7962CD820D923EEEF");
    H264HdrSEI sei;
    // 05 is the payload type and 14 the size in hex: 20 bytes, of which 16 are the identifier and
    // 4 the user's own data.
    ASSERT_TRUE(sei.Parse(Join({Hex("00 00 01 06 05 14"), uuid, Hex("01 02 03 04 80")}), nullptr));
    EXPECT_TRUE(sei.HasPayloadType(5));
    EXPECT_EQ(sei.payload_type_mask, uint64_t{1} << 5);
    EXPECT_EQ(Bytes(sei.uuid_iso_iec_11578.begin(), sei.uuid_iso_iec_11578.end()), uuid);
}

TEST(H264HdrSEI, FindsTheMessageAfterOneWithEmulationPrevention) {
    // The user data holds 00 00 01 00, written as 00 00 03 01 00; a recovery point follows.
    const Bytes unit = Join(
        {Hex("00 00 01 06 05 14"), Bytes(16, 0x11), Hex("00 00 03 01 00"), Hex("06 01 24 80")});
    H264HdrSEI sei;
    // The size of 20 counts the bytes without the inserted 03, though 21 are written. Counting the
    // written bytes would end the payload one byte early, and the next message would not start at
    // its type, 06.
    ASSERT_TRUE(sei.Parse(unit, nullptr));
    EXPECT_EQ(sei.payload_type_mask, uint64_t{1} << 5 | uint64_t{1} << 6);
    // The payload byte 24 is 00100 1 0 00 in bits: the Exp-Golomb code for 3, then
    // exact_match_flag 1.
    EXPECT_EQ(sei.recovery_frame_cnt, 3u);
    EXPECT_EQ(sei.exact_match_flag, 1);
}

TEST(H264HdrSEI, KeepsAUnitOfMessagesOfLargeTypes) {
    // Mastering display colour volume (137, 24 bytes) and content light level (144), whose last
    // payload byte is 0x80 like the stop byte behind it.
    const Bytes unit =
        Join({Hex("00 00 01 06 89 18"), Bytes(24, 0x42), Hex("90 04 03 E8 01 80 80")});
    H264HdrSEI sei;
    ASSERT_TRUE(sei.Parse(unit, nullptr));
    EXPECT_TRUE(sei.IsValid());
    // The mask has no bit for types as large as 137 and 144, so message_count is what shows that
    // the messages were found.
    EXPECT_EQ(sei.payload_type_mask, 0u);
    EXPECT_EQ(sei.message_count, 2u);
}

TEST(H264HdrSEI, FailsWhenNoMessageFits) {
    H264HdrSEI sei;
    // payloadSize 20 with 4 bytes left.
    EXPECT_FALSE(sei.Parse(Hex("00 00 01 06 05 14 01 02 03 04 80"), nullptr));
    // The same layout under NAL type 7 is not an SEI unit.
    EXPECT_FALSE(sei.Parse(Hex("00 00 01 07 05 01 00 80"), nullptr));
    // Cut inside the payload type: not an error, but nothing to keep.
    EXPECT_TRUE(sei.Parse(Hex("00 00 01 06 FF FF"), nullptr));
    // Parse returned true, so a caller must ask IsValid as well before using the contents.
    EXPECT_FALSE(sei.IsValid());
}

TEST(H264HdrSEI, TakesThePictureStructureWhenTheSetSignalsIt) {
    const H264HdrSeqParSet sps = ParsedSps({.vui = [](Bits& bits) {
        bits.U(1, 0).U(1, 0).U(1, 0).U(1, 0).U(1, 0).U(1, 0).U(1, 0);
        bits.U(1, 1).U(1, 0);  // pic_struct_present_flag
    }});
    ASSERT_EQ(sps.pic_struct_present_flag, 1);
    // Wraps the payload in a unit with one picture timing message. The size takes one byte, so the
    // payload must stay below 255 bytes.
    const auto timing = [](const Bits& payload, const H264HdrSeqParSet& active) {
        const Bytes bytes = payload.ToBytes();
        H264HdrSEI sei;
        EXPECT_TRUE(sei.Parse(Join({Hex("00 00 01 06 01"),
                                    Bytes{static_cast<uint8_t>(bytes.size())}, bytes, Hex("80")}),
                              &active));
        EXPECT_TRUE(sei.HasPayloadType(1));
        return sei.pic_timing;
    };

    // Top, bottom: two clock timestamps, the second with a full time.
    Bits two_stamps;
    // The flag of the first timestamp is 0 and that of the second is 1, so the values must land in
    // entry 1 and not move up to entry 0.
    two_stamps.U(4, 3).U(1, 0).U(1, 1).U(2, 1).U(1, 0).U(5, 0).U(1, 1).U(1, 0).U(1, 0).U(8, 7);
    two_stamps.U(6, 10).U(6, 20).U(5, 1);
    const H264PicTiming fields = timing(two_stamps, sps);
    EXPECT_EQ(fields.valid, 1);
    EXPECT_EQ(fields.pic_struct, 3);
    EXPECT_EQ(fields.NumClockTS, 2);
    EXPECT_EQ(fields.frames_factor, 1.0f);
    EXPECT_EQ(fields.clock_timestamps[1].n_frames, 7);
    EXPECT_EQ(fields.clock_timestamps[1].minutes_value, 20);
    EXPECT_EQ(fields.clock_timestamps[1].hours_value, 1);

    EXPECT_EQ(timing(Bits().U(4, 7).U(2, 0), sps).frames_factor, 2.0f);  // frame doubling
    EXPECT_EQ(timing(Bits().U(4, 8).U(3, 0), sps).frames_factor, 3.0f);  // frame tripling

    // Without pic_struct_present_flag in the active set, the same leading bits are not taken as a
    // picture structure.
    const H264PicTiming without = timing(Bits().U(4, 7), ParsedSps({}));
    EXPECT_EQ(without.pic_struct, 0);
    EXPECT_EQ(without.frames_factor, 1.0f);
}

TEST(H264HdrSEI, LeavesAPanScanOfTooManyRectanglesInvalid) {
    H264HdrSEI sei;
    // The count is stored less one, so 3 announces four rectangles where three are the limit. The
    // unit as a whole still parses.
    ASSERT_TRUE(sei.Parse(Unit("00 00 01 06 02 01", Bits().UE(0).U(1, 0).UE(3)), nullptr));
    EXPECT_EQ(sei.pan_scan.valid, 0);
    ASSERT_TRUE(sei.Parse(
        Unit("00 00 01 06 02 04", Bits().UE(0).U(1, 0).UE(0).SE(-4).SE(4).SE(0).SE(2).UE(1)),
        nullptr));
    EXPECT_EQ(sei.pan_scan.valid, 1);
    // Offsets are written in the order left, right, top, bottom.
    EXPECT_EQ(sei.pan_scan.rects[0].left, -4);
    EXPECT_EQ(sei.pan_scan.rects[0].bottom, 2);
}

TEST(H264HdrAccessUD, ParsesWithoutReadingThePictureType) {
    H264HdrAccessUD aud;
    EXPECT_TRUE(aud.Parse(Hex("00 00 01 09 F0")));
    // ParseNalUnit takes the unit without a start code.
    EXPECT_TRUE(aud.ParseNalUnit(Hex("09 10")));
    // 0x89 is type 9 with the forbidden bit set.
    EXPECT_FALSE(H264HdrAccessUD().Parse(Hex("00 00 01 89 F0")));
    H264HdrFiller filler;
    EXPECT_TRUE(filler.Parse(Hex("00 00 01 0C FF FF 80")));
    EXPECT_FALSE(filler.Parse(Hex("00 00 01 09 F0")));
}

}  // namespace
}  // namespace VQS_H264
