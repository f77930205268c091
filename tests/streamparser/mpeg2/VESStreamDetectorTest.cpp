/*
 * Feeds hand-built MPEG-2 video streams to the detector and checks what it has kept when Detect
 * returns. The detector walks the units in order, stores the headers it meets and succeeds once it
 * reaches a suitable picture. The boolean argument makes it read the picture coding extension too.
 * What it stored stays readable after a failure, so the tests check the result and the stored
 * records separately.
 */
#include <gmock/gmock.h>

#include "streamparser/mpeg2/VESStreamDetector.h"
#include "streamparser/mpeg2/VESTestUnits.h"

namespace VQS_VES {
namespace {

using test::Hex;

const Bytes kSlice = Hex("00 00 01 01 11 22 33");

TEST(VESStreamDetector, KeepsTheHeadersBeforeTheFirstPicture) {
    const Bytes headers = test::Join({units::SeqHdr(1, 3), units::SeqExt(0x48)});
    const Bytes stream =
        test::Join({headers, units::Gop(0, 0, 0, 0), Hex("00 00 01 B2 41"),
                    units::PictureHdr(3, kPictureI), units::PictureCodingExt(15), kSlice});
    for (const bool want_coding_ext : {false, true}) {
        SCOPED_TRACE(want_coding_ext);
        VESStreamDetector detector;
        ASSERT_TRUE(detector.Detect(stream, want_coding_ext));
        EXPECT_TRUE(detector.IsValid());
        EXPECT_EQ(detector.seq_hdr.width, 720);
        EXPECT_EQ(detector.seq_ext.level, kLevelMain);
        EXPECT_EQ(detector.picture_hdr.temporal_reference, 3);
        EXPECT_EQ(detector.picture_coding_ext.IsValid(), want_coding_ext);
        // The blob ends before the GOP header: neither that nor the user data is part of it.
        EXPECT_THAT(test::Copy(detector.GetBlob()), testing::ElementsAreArray(headers));

        const auto clone = detector.Clone();
        const auto* const copy = dynamic_cast<const VESStreamDetector*>(clone.get());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->seq_hdr.width, 720);
        EXPECT_EQ(copy->GetBlob().size(), headers.size());
    }
}

TEST(VESStreamDetector, WithoutAPictureKeepsTheHeadersButFails) {
    const Bytes headers = test::Join({units::SeqHdr(1, 3), units::SeqExt(0x48)});
    VESStreamDetector detector;
    EXPECT_FALSE(detector.Detect(headers, false));
    EXPECT_FALSE(detector.IsValid());
    EXPECT_TRUE(detector.seq_hdr.IsValid());
    EXPECT_TRUE(detector.seq_ext.IsValid());
    EXPECT_THAT(test::Copy(detector.GetBlob()), testing::ElementsAreArray(headers));
}

TEST(VESStreamDetector, WantingTheCodingExtensionSkipsToAnIOrPPicture) {
    const Bytes stream =
        test::Join({units::SeqHdr(1, 3), units::SeqExt(0x48), units::PictureHdr(1, kPictureB),
                    units::PictureCodingExt(1), kSlice, units::SeqHdr(1, 4), units::SeqExt(0x48),
                    units::PictureHdr(2, kPictureP), units::PictureCodingExt(2), kSlice});
    VESStreamDetector detector;
    ASSERT_TRUE(detector.Detect(stream, true));
    // Frame rate code 4 comes from the second sequence header, so the one ahead of the skipped B
    // picture (code 3) has been replaced.
    EXPECT_EQ(detector.seq_hdr.frame_rate_code, 4);
    EXPECT_EQ(detector.picture_hdr.picture_type, kPictureP);
    EXPECT_EQ(detector.picture_coding_ext.f_code[0][0], 2);
    // The same detector runs again here. Its earlier success must not carry over to a block whose
    // one header is all zeros, marker bit included.
    EXPECT_FALSE(detector.Detect(Hex("00 00 01 B3 00 00 00 00 00 00 00 00 00 00 00"), true));
}

}  // namespace
}  // namespace VQS_VES
