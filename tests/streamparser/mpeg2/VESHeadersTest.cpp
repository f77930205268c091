#include <gmock/gmock.h>

#include "streamparser/mpeg2/VESHeaders.h"
#include "streamparser/mpeg2/VESTestUnits.h"

namespace VQS_VES {
namespace {

using test::Hex;

TEST(VESSeqHdr, ReadsAHandWorkedHeader) {
    const Bytes unit = Hex("00 00 01 B3 2D 02 40 33 FF FF E0 18");
    VESSeqHdr header;
    ASSERT_TRUE(header.Parse(unit, true));
    EXPECT_EQ(header.width, 720);
    EXPECT_EQ(header.height, 576);
    EXPECT_EQ(header.aspect_ratio_information, 3);
    EXPECT_DOUBLE_EQ(header.pixel_aspect, 0.7031);
    EXPECT_EQ(header.frame_rate_code, 3);
    EXPECT_DOUBLE_EQ(header.frame_rate, 25.0);
    EXPECT_EQ(header.frame_duration, 400000u);
    EXPECT_EQ(header.bit_rate, 0x3FFFFu * 400);
    EXPECT_EQ(header.marker_bit, 1);
}

TEST(VESSeqHdr, MarkerBitZeroFailsOnlyWhenStrict) {
    // The marker follows the 18 bits of bit_rate_value: the third bit of E0 becomes 0 in C0.
    const Bytes unit = Hex("00 00 01 B3 2D 02 40 33 FF FF C0 18");
    VESSeqHdr header;
    EXPECT_FALSE(header.Parse(unit, true));
    EXPECT_FALSE(header.IsValid());
    EXPECT_TRUE(header.Parse(unit, false));
}

TEST(VESSeqHdr, FrameRateCodesGiveTheRateAndDurationOfTable6_4) {
    struct Case {
        uint32_t code;
        double rate;
        uint64_t duration;
    };
    // 0 is forbidden and 10 to 15 are reserved: they are taken as 30 frames a second.
    const Case cases[] = {{1, 23.976, 417083}, {4, 29.97, 333667}, {7, 59.94, 166833},
                          {8, 60.0, 166666},   {9, 15.0, 666666},  {0, 30.0, 333333},
                          {12, 30.0, 333333},  {15, 30.0, 333333}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        VESSeqHdr header;
        ASSERT_TRUE(header.Parse(units::SeqHdr(1, c.code), true));
        EXPECT_DOUBLE_EQ(header.frame_rate, c.rate);
        EXPECT_EQ(header.frame_duration, c.duration);
    }
}

TEST(VESSeqHdr, AspectCodesOutsideTheTableAreSquareAndRefusedWhenStrict) {
    struct Case {
        uint32_t code;
        bool strict_ok;
        double pixel_aspect;
    };
    const Case cases[] = {{1, true, 1.0}, {14, true, 1.2015}, {0, false, 1.0}, {15, false, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        VESSeqHdr header;
        EXPECT_EQ(header.Parse(units::SeqHdr(c.code, 3), true), c.strict_ok);
        ASSERT_TRUE(header.Parse(units::SeqHdr(c.code, 3), false));
        EXPECT_DOUBLE_EQ(header.pixel_aspect, c.pixel_aspect);
    }
}

TEST(VESSeqHdr, AnIntraMatrixIsSkippedAndATruncatedOneRefused) {
    test::Bits fields;
    fields.U(12, 352).U(12, 288).U(4, 1).U(4, 3).U(18, 100).U(1, 1).U(10, 20).U(1, 0).U(1, 1);
    for (int i = 0; i < 64; ++i) {
        fields.U(8, 16);
    }
    fields.U(1, 1);  // load_non_intra_quantiser_matrix
    const Bytes unit = units::Unit(0xB3, fields);
    VESSeqHdr header;
    ASSERT_TRUE(header.Parse(unit, true));
    EXPECT_EQ(header.load_intra_quantiser_matrix, 1);
    EXPECT_EQ(header.load_non_intra_quantiser_matrix, 1);
    EXPECT_EQ(header.width, 352);
    EXPECT_FALSE(header.Parse(ByteView(unit).first(40), true));
    EXPECT_FALSE(header.Parse(Hex("00 00 01 B3 2D 02"), false));
}

TEST(VESSeqExt, ProfileAndLevelCodesFollowTheIndication) {
    struct Case {
        uint32_t indication, profile, level;
    };
    const Case cases[] = {
        {0x48, kProfileMain, kLevelMain},    {0x85, kProfileMain, kLevelFive},
        {0x82, kProfileEscape, kLevelOther}, {0x14, kProfileHigh, kLevelHigh},
        {0x5A, kProfileSimple, kLevelLow},   {0x36, kProfileSnrScalable, kLevelHigh1440},
        {0x70, kProfileOther, kLevelOther}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.indication);
        VESSeqExt extension;
        ASSERT_TRUE(extension.Parse(units::SeqExt(c.indication), true));
        EXPECT_EQ(extension.profile, c.profile);
        EXPECT_EQ(extension.level, c.level);
        EXPECT_EQ(extension.chroma, 1u);
        EXPECT_EQ(extension.progressive_sequence, 1);
    }
}

TEST(VESExtensions, TheIdentifierNibbleTellsTheKind) {
    struct Case {
        const char* unit;
        bool coding, sequence, display;
    };
    const Case cases[] = {{"00 00 01 B5 8F", true, false, false},
                          {"00 00 01 B5 14", false, true, false},
                          {"00 00 01 B5 23", false, false, true},
                          {"00 00 01 B5 5F", false, false, false},
                          {"00 00 01 B5", false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        const Bytes unit = Hex(c.unit);
        EXPECT_EQ(VESPictureCodingExt::Matches(unit), c.coding);
        EXPECT_EQ(VESSeqExt::Matches(unit), c.sequence);
        EXPECT_EQ(VESHdrSeqDisplayExt::Matches(unit), c.display);
    }
}

TEST(VESHdrSeqDisplayExt, ReadsTheColourDescriptionWhenPresent) {
    const Bytes unit = units::Unit(
        0xB5,
        test::Bits().U(4, 2).U(3, 1).U(1, 1).U(8, 1).U(8, 6).U(8, 5).U(14, 704).U(1, 1).U(14, 576));
    VESHdrSeqDisplayExt extension;
    ASSERT_TRUE(extension.Parse(unit, true));
    EXPECT_EQ(extension.video_format, 1);
    EXPECT_EQ(extension.colour_primaries, 1);
    EXPECT_EQ(extension.transfer_characteristics, 6);
    EXPECT_EQ(extension.matrix_coefficients, 5);
    EXPECT_EQ(extension.display_horizontal_size, 704);
    EXPECT_EQ(extension.display_vertical_size, 576);
}

TEST(VESGop, StrictParsingHoldsTheTimeCodeToItsRanges) {
    struct Case {
        uint32_t hours, minutes, seconds, pictures, marker;
        bool strict_ok;
    };
    const Case cases[] = {{23, 59, 59, 59, 1, true}, {24, 0, 0, 0, 1, false},
                          {0, 60, 0, 0, 1, false},   {0, 0, 60, 0, 1, false},
                          {0, 0, 0, 60, 1, false},   {1, 2, 3, 4, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.hours << ":" << c.minutes << ":" << c.seconds << ":" << c.pictures);
        const Bytes unit = units::Gop(c.hours, c.minutes, c.seconds, c.pictures, c.marker);
        VESGop gop;
        EXPECT_EQ(gop.Parse(unit, true), c.strict_ok);
        EXPECT_TRUE(gop.Parse(unit, false));
        EXPECT_EQ(gop.time_code_pictures, c.pictures);
        EXPECT_EQ(gop.closed_gop, 1);
    }
}

TEST(VESGop, TimeCodeCountsSecondsAndPictures) {
    VESGop gop;
    ASSERT_TRUE(gop.Parse(units::Gop(1, 2, 3, 4), true));
    // (3600 + 120 + 3) s and four pictures of 40 ms.
    EXPECT_EQ(gop.GetTimeCode(400000), 3723 * 10'000'000LL + 4 * 400000LL);
}

TEST(VESPictureHdr, OnlyCodingTypesOneToFourAreValid) {
    for (uint32_t type = 0; type < 8; ++type) {
        SCOPED_TRACE(type);
        VESPictureHdr picture;
        const bool valid = type >= 1 && type <= 4;
        EXPECT_EQ(picture.Parse(units::PictureHdr(5, type)), valid);
        EXPECT_EQ(picture.picture_type, valid ? type : 0u);
    }
}

TEST(VESPictureHdr, ReadsTheVectorFieldsOfItsType) {
    VESPictureHdr picture;
    ASSERT_TRUE(picture.Parse(units::PictureHdr(9, kPictureI)));
    EXPECT_EQ(picture.temporal_reference, 9);
    EXPECT_EQ(picture.vbv_delay, 0xFFFF);
    EXPECT_EQ(picture.forward_f_code, 0);
    EXPECT_EQ(picture.backward_f_code, 0);

    ASSERT_TRUE(picture.Parse(units::PictureHdr(2, kPictureB, 7)));
    EXPECT_EQ(picture.forward_f_code, 7);
    EXPECT_EQ(picture.backward_f_code, 7);

    // f_code 0 is forbidden (13818-2 6.3.9).
    EXPECT_FALSE(picture.Parse(units::PictureHdr(2, kPictureP, 0)));
}

TEST(VESPictureCodingExt, RefusesForbiddenAndReservedValues) {
    struct Case {
        uint32_t f_code, picture_structure;
        bool valid;
    };
    const Case cases[] = {{1, 3, true},   {9, 1, true},   {15, 2, true}, {0, 3, false},
                          {10, 3, false}, {14, 3, false}, {2, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.f_code << " " << c.picture_structure);
        VESPictureCodingExt extension;
        EXPECT_EQ(extension.Parse(units::PictureCodingExt(c.f_code, c.picture_structure)), c.valid);
    }
}

TEST(VESPictureCodingExt, ReadsTheFlagsAndTheCompositeDisplayFields) {
    VESPictureCodingExt extension;
    ASSERT_TRUE(extension.Parse(units::PictureCodingExt(3, 3, 1)));
    EXPECT_EQ(extension.f_code[1][1], 3);
    EXPECT_EQ(extension.picture_structure, 3);
    EXPECT_EQ(extension.top_field_first, 1);
    EXPECT_EQ(extension.frame_pred_frame_dct, 1);
    EXPECT_EQ(extension.repeat_first_field, 1);
    EXPECT_EQ(extension.chroma_420_type, 1);
    EXPECT_EQ(extension.progressive_frame, 1);
    EXPECT_EQ(extension.v_axis, 1);
    EXPECT_EQ(extension.field_sequence, 5);
    EXPECT_EQ(extension.burst_amplitude, 100);
    EXPECT_EQ(extension.sub_carrier_phase, 200);
    // Cut off before the composite display fields.
    const Bytes unit = units::PictureCodingExt(3, 3, 1);
    EXPECT_FALSE(extension.Parse(ByteView(unit).first(9)));
}

TEST(VESSliceHdr, SliceStartCodesRunFrom01ToAF) {
    EXPECT_TRUE(VESSliceHdr().Parse(Hex("00 00 01 01 00")));
    EXPECT_TRUE(VESSliceHdr().Parse(Hex("00 00 01 AF 00")));
    EXPECT_FALSE(VESSliceHdr().Parse(Hex("00 00 01 B0 00")));
    EXPECT_FALSE(VESSliceHdr().Parse(Hex("00 00 01 00 00")));
    EXPECT_TRUE(VESHdrUserData().Parse(Hex("00 00 01 B2 41")));
}

}  // namespace
}  // namespace VQS_VES
