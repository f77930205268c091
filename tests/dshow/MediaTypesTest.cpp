/*
 * Checks that media types own their format blocks, that copies in task memory compare equal to
 * their source, and that null GUIDs in a pattern match anything.
 */
#include "dshow/MediaTypes.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using dshow::MediaType;

// Five bytes are enough to tell a copied block from a shared one.
constexpr uint8_t kBlock[] = {1, 2, 3, 4, 5};

// The block is not a real video header, so it serves for copying and comparing bytes and must not
// be parsed.
MediaType VideoWithBlock() {
    MediaType type(MEDIATYPE_Video, MEDIASUBTYPE_RGB24);
    type.SetFormat(FORMAT_VideoInfo, kBlock, sizeof(kBlock));
    return type;
}

TEST(MediaType, CopyOwnsItsOwnFormatBlock) {
    const MediaType original = VideoWithBlock();
    MediaType copy = original;
    ASSERT_NE(copy->pbFormat, original->pbFormat);
    EXPECT_TRUE(copy == original);
    // Equality covers the contents of the block: changing its first byte from 1 to 9 is enough to
    // make the two types differ.
    copy->pbFormat[0] = 9;
    EXPECT_FALSE(copy == original);
    EXPECT_EQ(original->pbFormat[0], 1);
}

TEST(MediaType, TaskCopyKeepsEveryField) {
    const MediaType original = VideoWithBlock();
    AM_MEDIA_TYPE* copy = dshow::NewTaskMediaType(original.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(dshow::SameMediaType(*copy, original.get()));
    EXPECT_EQ(copy->cbFormat, sizeof(kBlock));
    dshow::DeleteTaskMediaType(copy);
    // Deleting a null pointer is allowed and does nothing.
    dshow::DeleteTaskMediaType(nullptr);
}

TEST(MediaType, PatternWithNullFieldsMatchesAny) {
    const MediaType video = VideoWithBlock();
    struct Case {
        GUID major, sub, format;
        bool matches;
    };
    const Case cases[] = {
        {GUID_NULL, GUID_NULL, GUID_NULL, true},
        {MEDIATYPE_Video, GUID_NULL, GUID_NULL, true},
        {MEDIATYPE_Video, MEDIASUBTYPE_RGB24, GUID_NULL, true},
        {MEDIATYPE_Audio, GUID_NULL, GUID_NULL, false},
        {MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, GUID_NULL, false},
        // A format type in the pattern asks for its block too, and this pattern has none.
        {MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, false},
    };
    for (const Case& c : cases) {
        AM_MEDIA_TYPE pattern{};
        pattern.majortype = c.major;
        pattern.subtype = c.sub;
        pattern.formattype = c.format;
        EXPECT_EQ(dshow::MatchesPattern(video.get(), pattern), c.matches);
    }
    // The pattern has its own block at another address, so the match depends on the bytes and not
    // on the pointer.
    EXPECT_TRUE(dshow::MatchesPattern(video.get(), VideoWithBlock().get()));
}

}  // namespace
