#include <gmock/gmock.h>

#include "streamparser/mpeg4/MPEG4VideoHeaders.h"
#include "support/TestBytes.h"

namespace VQS_MPEG4 {
namespace {

using test::Bits;
using test::Hex;

// The 320 x 240 layer worked out by hand: simple object type, square pixels, rectangular shape,
// resolution 25 with a fixed increment of 1, progressive.
const Bytes kHandVol = Hex("00 00 01 20 00 84 40 06 70 C2 81 07 85 18");

// A layer spelt field by field as in VideoObjectLayer() (ISO/IEC 14496-2 6.2.3).
struct VolFields {
    uint32_t verid = 0;  // 0: no is_object_layer_identifier
    uint32_t aspect_ratio_info = 1;
    uint32_t par_width = 0;
    uint32_t par_height = 0;
    uint32_t shape = kShapeRectangular;
    uint32_t shape_extension = 0;
    uint32_t resolution = 25;
    uint32_t marker_after_resolution = 1;
    uint32_t sprite_enable = kSpriteNone;
    uint32_t warping_points = 0;
    bool quant_matrices = false;
    Bytes intra_matrix = {};  // the values as coded, the ending 0 included when there is one
    bool newpred = false;
};

Bytes VolUnit(const VolFields& f) {
    Bits bits;
    bits.U(32, 0x00000120).U(1, 0).U(8, 1);
    const uint32_t verid = f.verid == 0 ? 1 : f.verid;
    bits.U(1, f.verid != 0 ? 1 : 0);
    if (f.verid != 0) {
        bits.U(4, f.verid).U(3, 1);
    }
    bits.U(4, f.aspect_ratio_info);
    if (f.aspect_ratio_info == kAspectExtendedPar) {
        bits.U(8, f.par_width).U(8, f.par_height);
    }
    bits.U(1, 0).U(2, f.shape);
    if (f.shape == kShapeGrayscale && verid != 1) {
        bits.U(4, f.shape_extension);
    }
    bits.U(1, 1).U(16, f.resolution).U(1, f.marker_after_resolution).U(1, 0);
    if (f.shape == kShapeRectangular) {
        bits.U(1, 1).U(13, 176).U(1, 1).U(13, 144).U(1, 1);
    }
    bits.U(1, 0).U(1, 1).U(verid == 1 ? 1 : 2, f.sprite_enable);
    if (f.sprite_enable == kSpriteGmc) {
        bits.U(6, f.warping_points).U(2, 0).U(1, 0);
    }
    if (verid != 1 && f.shape != kShapeRectangular) {
        bits.U(1, 1);
    }
    bits.U(1, 0);  // not_8_bit
    if (f.shape == kShapeGrayscale) {
        bits.U(1, 0).U(1, 0).U(1, 0);
    }
    bits.U(1, f.quant_matrices ? 1 : 0);
    if (f.quant_matrices) {
        bits.U(1, f.intra_matrix.empty() ? 0 : 1);
        for (const uint8_t value : f.intra_matrix) {
            bits.U(8, value);
        }
        bits.U(1, 0);
        if (f.shape == kShapeGrayscale) {
            // No auxiliary matrices: a clear flag pair for each component the extension has.
            static constexpr uint32_t kComponents[16] = {1, 1, 2, 2, 3, 1, 2, 1, 1, 2, 3, 2, 3};
            for (uint32_t i = 0; i < kComponents[f.shape_extension]; ++i) {
                bits.U(2, 0);
            }
        }
    }
    if (verid != 1) {
        bits.U(1, 1);  // quarter_sample
    }
    bits.U(1, 1).U(1, 1).U(1, 0);  // no complexity estimation, resync markers off, not partitioned
    if (verid != 1) {
        bits.U(1, f.newpred ? 1 : 0);
        if (f.newpred) {
            bits.U(2, 0).U(1, 0);
        }
        bits.U(1, 0);
    }
    bits.U(1, 0);  // scalability
    // Anything that a reader might take for more fields: the rest of the layer would follow.
    bits.U(32, 0xFFFFFFFF);
    return bits.ToBytes();
}

MPEG4HdrVidObjLayer ParsedVol(const Bytes& unit, const MPEG4HdrVisObjStart* visual = nullptr) {
    MPEG4HdrVidObjLayer vol;
    vol.Parse(unit, visual);
    return vol;
}

TEST(MPEG4HdrVidObjLayer, ReadsTheHandWorkedLayer) {
    const MPEG4HdrVidObjLayer vol = ParsedVol(kHandVol);
    ASSERT_TRUE(vol.IsValid());
    EXPECT_EQ(vol.video_object_type_indication, 1);
    EXPECT_EQ(vol.video_object_layer_shape, kShapeRectangular);
    EXPECT_EQ(vol.vop_time_increment_resolution, 25);
    EXPECT_EQ(vol.timeIncrementBits, 5u);
    EXPECT_EQ(vol.fixed_vop_rate, 1);
    EXPECT_EQ(vol.fixed_vop_time_increment, 1u);
    EXPECT_EQ(vol.video_object_layer_width, 320u);
    EXPECT_EQ(vol.video_object_layer_height, 240u);
    EXPECT_EQ(vol.interlaced, 0);
    EXPECT_EQ(vol.GetPixelAspect(), (MPEG4PixelAspect{1, 1}));
}

TEST(MPEG4HdrVidObjLayer, TimeIncrementWidthHoldsEveryIncrementBelowTheResolution) {
    // (resolution, bits): 6.3.3 gives the width as that of resolution - 1; a resolution of 1
    // still has one bit, as FFmpeg writes at 1 frame a second.
    for (const auto& [resolution, bits] :
         {std::pair{1u, 1u}, {2u, 1u}, {25u, 5u}, {30000u, 15u}, {32768u, 15u}, {65535u, 16u}}) {
        const MPEG4HdrVidObjLayer vol = ParsedVol(VolUnit({.resolution = resolution}));
        ASSERT_TRUE(vol.IsValid()) << resolution;
        EXPECT_EQ(vol.timeIncrementBits, bits) << resolution;
        EXPECT_EQ(vol.video_object_layer_width, 176u) << resolution;
        EXPECT_EQ(vol.video_object_layer_height, 144u) << resolution;
    }
}

TEST(MPEG4HdrVidObjLayer, RefusesBadStartCodesMarkersAndLimits) {
    const std::vector<std::pair<const char*, Bytes>> refused = {
        {"zero resolution", VolUnit({.resolution = 0})},
        {"zero marker", VolUnit({.marker_after_resolution = 0})},
        {"five warping points",
         VolUnit({.verid = 2, .sprite_enable = kSpriteGmc, .warping_points = 5})},
        // Without its ending 0, the matrix runs on past the end of the layer.
        {"intra matrix cut short", VolUnit({.quant_matrices = true, .intra_matrix = {8, 16, 16}})},
        {"video object", Hex("00 00 01 1F 00 84 40 06 70 C2 81 07 85 18")},
        {"VOP", Hex("00 00 01 B6 00 84 40 06 70 C2 81 07 85 18")},
        {"start code alone", Hex("00 00 01 20")},
        {"cut short", Bytes(kHandVol.begin(), kHandVol.begin() + 9)},
    };
    for (const auto& [name, unit] : refused) {
        MPEG4HdrVidObjLayer vol;
        EXPECT_FALSE(vol.Parse(unit, nullptr)) << name;
        EXPECT_FALSE(vol.IsValid()) << name;
    }
}

TEST(MPEG4HdrVidObjLayer, SkipsQuantiserMatricesAsCoded) {
    // A matrix ends after 64 values or at its first 0; either way the fields after it are read.
    const Bytes full(64, 16);
    Bytes short_matrix = {8, 16, 0};
    for (const Bytes& matrix : {full, short_matrix}) {
        const MPEG4HdrVidObjLayer vol =
            ParsedVol(VolUnit({.quant_matrices = true, .intra_matrix = matrix}));
        ASSERT_TRUE(vol.IsValid()) << matrix.size();
        EXPECT_EQ(vol.load_intra_quant_mat, 1) << matrix.size();
        EXPECT_EQ(vol.load_nonintra_quant_mat, 0) << matrix.size();
        EXPECT_EQ(vol.resync_marker_disable, 1) << matrix.size();
        EXPECT_EQ(vol.data_partitioned, 0) << matrix.size();
    }
    // Grayscale shape with a reserved extension has no auxiliary matrices to skip.
    for (const uint32_t extension : {0u, 4u, 12u, 15u}) {
        const MPEG4HdrVidObjLayer vol = ParsedVol(VolUnit({.verid = 2,
                                                           .shape = kShapeGrayscale,
                                                           .shape_extension = extension,
                                                           .quant_matrices = true,
                                                           .intra_matrix = short_matrix}));
        ASSERT_TRUE(vol.IsValid()) << extension;
        EXPECT_EQ(vol.video_object_layer_shape_extension, extension);
        EXPECT_EQ(vol.quarter_sample, 1) << extension;
        EXPECT_EQ(vol.resync_marker_disable, 1) << extension;
        EXPECT_EQ(vol.scalability, 0) << extension;
    }
}

TEST(MPEG4HdrVidObjLayer, TakesTheVisualObjectsVeridWhenItHasNoneOfItsOwn) {
    // 00 00 01 B5, is_visual_object_identifier 1, verid 2, priority 1, type 1 (video), no signal
    // type.
    MPEG4HdrVisObjStart visual;
    ASSERT_TRUE(visual.Parse(Hex("00 00 01 B5 91 10")));
    EXPECT_EQ(visual.visual_object_verid, 2);
    EXPECT_EQ(visual.visual_object_type, 1);

    // Written as verid 2 would have it: 2-bit sprite_enable, quarter_sample, newpred fields.
    Bytes unit = VolUnit({.verid = 2, .newpred = true});
    // Clear is_object_layer_identifier and drop its 7 bits of verid and priority.
    Bits bits;
    bits.U(32, 0x00000120).U(1, 0).U(8, 1).U(1, 0);
    VQS::BitstreamReader reader(unit);
    reader.SkipBits(32 + 1 + 8 + 1 + 4 + 3);
    while (reader.GetBitsLeft() > 0) {
        bits.U(1, reader.GetBits(1));
    }
    unit = bits.ToBytes();

    const MPEG4HdrVidObjLayer vol = ParsedVol(unit, &visual);
    ASSERT_TRUE(vol.IsValid());
    EXPECT_EQ(vol.video_object_layer_verid, 2);
    EXPECT_EQ(vol.quarter_sample, 1);
    EXPECT_EQ(vol.newpred_enable, 1);
    EXPECT_EQ(vol.reduced_resolution_vop_enable, 0);
    // Without the visual object it is read as verid 1 and goes astray.
    EXPECT_NE(ParsedVol(unit).newpred_enable, 1);
}

TEST(MPEG4HdrVidObjLayer, GivesNoAspectForReservedCodes) {
    // (aspect_ratio_info, par, expected): Table 6-12.
    struct Case {
        uint32_t info, par_width, par_height;
        MPEG4PixelAspect expected;
    };
    for (const Case& c :
         {Case{0, 0, 0, {}}, Case{2, 0, 0, {12, 11}}, Case{5, 0, 0, {40, 33}}, Case{6, 0, 0, {}},
          Case{14, 0, 0, {}}, Case{15, 64, 45, {64, 45}}, Case{15, 0, 45, {}}}) {
        const MPEG4HdrVidObjLayer vol = ParsedVol(VolUnit(
            {.aspect_ratio_info = c.info, .par_width = c.par_width, .par_height = c.par_height}));
        ASSERT_TRUE(vol.IsValid()) << c.info;
        EXPECT_EQ(vol.GetPixelAspect(), c.expected) << c.info;
    }
}

TEST(MPEG4HdrVidObjPlane, ReadsShortVopsOfTheHandWorkedLayer) {
    const MPEG4HdrVidObjLayer vol = ParsedVol(kHandVol);
    MPEG4HdrVidObjPlane vop;
    ASSERT_EQ(vop.ParseWithVOL(Hex("00 00 01 B6 11 E0"), vol), 0);
    EXPECT_EQ(vop.codingType, static_cast<uint32_t>(kVopI));
    EXPECT_EQ(vop.modulo_time_base, 0u);
    EXPECT_EQ(vop.vop_time_increment, 3u);
    EXPECT_EQ(vop.vop_rounding_type, -1);
    EXPECT_EQ(vop.intra_dc_vlc_thr, 0);

    // Two bytes follow the modulo_time_base bit: short, but whole.
    ASSERT_TRUE(vop.Parse(Hex("00 00 01 B6 69 F0"), vol));
    EXPECT_EQ(vop.codingType, static_cast<uint32_t>(kVopP));
    EXPECT_EQ(vop.modulo_time_base, 1u);
    EXPECT_EQ(vop.vop_time_increment, 7u);
    EXPECT_EQ(vop.vop_rounding_type, 0);

    EXPECT_TRUE(vop.ParseCodingType(Hex("00 00 01 B6 A0")));
    EXPECT_EQ(vop.codingType, static_cast<uint32_t>(kVopB));
}

TEST(MPEG4HdrVidObjPlane, TellsNoVopFromDataThatEnded) {
    const MPEG4HdrVidObjLayer vol = ParsedVol(kHandVol);
    MPEG4HdrVidObjPlane vop;
    EXPECT_EQ(vop.ParseWithVOL(Hex("00 00 01 B6 11 E0"), MPEG4HdrVidObjLayer{}), -1);
    EXPECT_EQ(vop.ParseWithVOL(Hex("00 00 01 B3 11 E0"), vol), -1);
    // P-VOP whose modulo_time_base runs into the end of the data.
    EXPECT_EQ(vop.ParseWithVOL(Hex("00 00 01 B6 7F FF"), vol), -2);
    EXPECT_FALSE(vop.IsValid());
    // Zero marker after modulo_time_base.
    EXPECT_EQ(vop.ParseWithVOL(Hex("00 00 01 B6 00 FF"), vol), -1);
    EXPECT_FALSE(vop.IsValid());
    // I-VOP, increment 3, vop_coded 0: a valid header, but no VOP.
    EXPECT_EQ(vop.ParseWithVOL(Hex("00 00 01 B6 11 C0"), vol), -1);
    EXPECT_TRUE(vop.IsValid());
    EXPECT_EQ(vop.vop_coded, 0);
}

TEST(MPEG4HdrVidObjPlane, CarriesAOneBitIncrementUnderAResolutionOfOne) {
    const MPEG4HdrVidObjLayer vol = ParsedVol(VolUnit({.resolution = 1}));
    ASSERT_EQ(vol.timeIncrementBits, 1u);
    // I-VOP: 00, modulo 0, marker 1, increment 0, marker 1, vop_coded 1, intra_dc_vlc_thr 101.
    MPEG4HdrVidObjPlane vop;
    ASSERT_EQ(vop.ParseWithVOL(Hex("00 00 01 B6 17 40"), vol), 0);
    EXPECT_EQ(vop.vop_time_increment, 0u);
    EXPECT_EQ(vop.intra_dc_vlc_thr, 5);
}

// Every prefix of units that exercise each branch, each in a buffer of exactly its size, so that
// a read outside it is caught; and long units of all 1 or all 0 bits, which the readers must cross
// once rather than loop on.
TEST(MPEG4HostileUnits, ReadNothingOutsideTheUnitAndTakeTimeInProportionToIt) {
    const std::vector<Bytes> units = {
        kHandVol,
        VolUnit({.verid = 2,
                 .shape = kShapeGrayscale,
                 .shape_extension = 12,
                 .quant_matrices = true,
                 .intra_matrix = Bytes(64, 16)}),
        VolUnit({.verid = 2, .sprite_enable = kSpriteGmc, .warping_points = 3, .newpred = true}),
        VolUnit({.aspect_ratio_info = kAspectExtendedPar, .par_width = 1, .par_height = 1}),
        Hex("00 00 01 B6 69 F0"),
        Hex("00 00 01 B5 0E E0 20 20 20"),
        Hex("00 00 01 B3 08 50 E0"),
    };
    const MPEG4HdrVidObjLayer hand = ParsedVol(kHandVol);
    const MPEG4HdrVidObjLayer newpred = ParsedVol(units[2]);
    ASSERT_EQ(newpred.newpred_enable, 1);
    for (const Bytes& unit : units) {
        for (size_t size = 0; size <= unit.size(); ++size) {
            const Bytes prefix(unit.begin(), unit.begin() + static_cast<ptrdiff_t>(size));
            MPEG4HdrVidObjLayer vol;
            vol.Parse(prefix, nullptr);
            MPEG4HdrVidObjPlane vop;
            vop.ParseWithVOL(prefix, hand);
            vop.ParseWithVOL(prefix, newpred);
            vop.ParseCodingType(prefix);
            MPEG4HdrVisObjStart visual;
            visual.Parse(prefix);
            MPEG4HdrGOV gov;
            gov.Parse(prefix);
        }
    }

    // 256 KiB of 1 bits behind a VOP start code: an S-VOP whose modulo_time_base never ends.
    constexpr size_t kLong = 256 << 10;
    Bytes ones = Hex("00 00 01 B6");
    ones.resize(4 + kLong, 0xFF);
    MPEG4HdrVidObjPlane vop;
    EXPECT_EQ(vop.ParseWithVOL(ones, hand), -2);
    EXPECT_EQ(vop.modulo_time_base, kLong * 8 - 2);
    // A layer of 1 bits: every marker holds, the quantiser matrices never end early.
    Bytes layer = Hex("00 00 01 2F");
    layer.resize(4 + kLong, 0xFF);
    MPEG4HdrVidObjLayer vol;
    vol.Parse(layer, nullptr);
    EXPECT_EQ(vol.video_object_layer_id, 0x0F);
}

TEST(MPEG4OtherHeaders, ReadTheirStartCodesAndFields) {
    MPEG4HdrVidObj object;
    EXPECT_TRUE(object.Parse(Hex("00 00 01 1F")));
    EXPECT_EQ(object.video_object_id, 0x1F);
    EXPECT_FALSE(object.Parse(Hex("00 00 01 20")));
    EXPECT_FALSE(object.IsValid());

    MPEG4HdrVisObjSeqStart sequence;
    EXPECT_TRUE(sequence.Parse(Hex("00 00 01 B0 F5")));
    EXPECT_EQ(sequence.profile_and_level_indication, 0xF5);
    EXPECT_FALSE(sequence.Parse(Hex("00 00 01 B1 F5")));

    // 01:02:03, closed, not broken: 00001 000010 1 000011 1 0.
    MPEG4HdrGOV gov;
    ASSERT_TRUE(gov.Parse(Hex("00 00 01 B3 08 50 E0")));
    EXPECT_EQ(gov.time_code_hours, 1);
    EXPECT_EQ(gov.time_code_minutes, 2);
    EXPECT_EQ(gov.time_code_seconds, 3);
    EXPECT_EQ(gov.closed_gov, 1);
    EXPECT_EQ(gov.broken_link, 0);
    EXPECT_FALSE(gov.Parse(Hex("00 00 01 B3 08 40 E0")));  // zero marker

    MPEG4HdrUD user_data;
    EXPECT_TRUE(user_data.Parse(Hex("00 00 01 B2 4C 61")));
    EXPECT_FALSE(user_data.Parse(Hex("00 00 01")));

    // Video, signal type given: format 5, full range, colour 1, 1, 1.
    MPEG4HdrVisObjStart visual;
    ASSERT_TRUE(visual.Parse(Hex("00 00 01 B5 0E E0 20 20 20")));
    EXPECT_EQ(visual.visual_object_verid, 1);
    EXPECT_EQ(visual.video_format, 5);
    EXPECT_EQ(visual.video_range, 1);
    EXPECT_EQ(visual.colour_primaries, 1);
    EXPECT_EQ(visual.transfer_characteristics, 1);
    EXPECT_EQ(visual.matrix_coefficients, 1);
}

}  // namespace
}  // namespace VQS_MPEG4
