/*
 * Checks how the H.264 configuration is read from a media type's format block, whose sequence
 * header holds parameter sets either behind start codes or behind lengths. MediaType builds such a
 * block around given header bytes, and each test passes it to InitFromMediaType and looks at the
 * sets and length sizes found. Blocks whose sizes or contents contradict each other must be
 * refused. The caller's bytes must stay as they were, in success and in failure.
 */
#include "muxer/video/ConfigAVC.h"

#include <gmock/gmock.h>

#include <cstddef>
#include <cstring>

#include "muxer/video/H264TestUnits.h"
#include "support/TestBytes.h"

namespace ZOLTMUX {
namespace {

using test::Hex;
using test::Join;
using test::MakePps;
using test::MakeSps;
using testing::ElementsAre;
using testing::IsEmpty;

// The header begins at the structure's last member, which already has room for the first bytes.
// Counting from sizeof would leave a gap in front of the header.
constexpr size_t kHeaderOffset = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);

// An MPEG2VIDEOINFO media type around a sequence header.
struct MediaType {
    MediaType(const GUID& subtype, ByteView header, uint32_t flags) {
        block.resize(kHeaderOffset + header.size());
        MPEG2VIDEOINFO info{};
        info.cbSequenceHeader = static_cast<DWORD>(header.size());
        info.dwFlags = flags;
        // Copies just the part before the header. With an empty header the block is exactly this
        // long, so copying the whole structure would write past its end.
        std::memcpy(block.data(), &info, kHeaderOffset);
        std::copy(header.begin(), header.end(), block.begin() + kHeaderOffset);
        type.subtype = subtype;
        type.formattype = FORMAT_MPEG2Video;
        type.cbFormat = static_cast<ULONG>(block.size());
        type.pbFormat = block.data();
    }

    Bytes block;
    // Borrows its format pointer from block, so the object has to outlive every use of type, and a
    // copy would still point into the original's block.
    AM_MEDIA_TYPE type{};
};

const GUID kH264 = platform::FourCCSubtype("H264");
const GUID kAvc1 = platform::FourCCSubtype("avc1");
const Bytes kLong = Hex("00 00 00 01");
const Bytes kShort = Hex("00 00 01");

// Puts a two-byte big-endian length before a set. The high byte is fixed at 0, so the set must be
// shorter than 256 bytes.
Bytes Prefixed(ByteView set) {
    return Join({Bytes{0, static_cast<uint8_t>(set.size())}, set});
}

// The SEI in front is skipped, and three-byte and four-byte start codes are mixed, so the reader
// has to find both kinds.
TEST(ConfigAVCTest, AnnexBHeaderGivesEverySetWithoutStartCodes) {
    const Bytes sei = Hex("06 05 01 00 80");
    const MediaType media(kH264,
                          Join({kLong, sei, kLong, MakeSps(0), kShort, MakePps(0), kLong,
                                MakeSps(1), kLong, MakePps(1, 1)}),
                          0);
    ConfigAVC config;
    ASSERT_EQ(config.InitFromMediaType(&media.type), S_OK);
    EXPECT_TRUE(config.annex_b);
    EXPECT_THAT(config.sps_bytes, ElementsAre(MakeSps(0), MakeSps(1)));
    EXPECT_THAT(config.pps_bytes, ElementsAre(MakePps(0), MakePps(1, 1)));
    // The parsed sets stand in the same order as their bytes, so index 1 is the SPS with id 1 in
    // both lists.
    EXPECT_EQ(config.sps[1].seq_parameter_set_id, 1u);
    EXPECT_EQ(config.output_length_size, 4u);
}

TEST(ConfigAVCTest, LengthPrefixedHeaderOfAvc1) {
    // The 4 passed as flags is the length size of the samples that follow. The sets inside the
    // header have two-byte lengths whatever that value is.
    const MediaType media(
        kAvc1, Join({Prefixed(MakeSps(0)), Prefixed(MakePps(0)), Prefixed(MakePps(3))}), 4);
    ConfigAVC config;
    ASSERT_EQ(config.InitFromMediaType(&media.type), S_OK);
    EXPECT_FALSE(config.annex_b);
    EXPECT_EQ(config.input_length_size, 4u);
    EXPECT_THAT(config.sps_bytes, ElementsAre(MakeSps(0)));
    EXPECT_THAT(config.pps_bytes, ElementsAre(MakePps(0), MakePps(3)));
    EXPECT_TRUE(config.HasParameterSets());
}

// The bytes decide and not the subtype: a header that opens with a start code is not read as
// lengths, even with a length size of 4 given.
TEST(ConfigAVCTest, Avc1WithStartCodesIsAnnexB) {
    const MediaType media(kAvc1, Join({kLong, MakeSps(0), kLong, MakePps(0)}), 4);
    ConfigAVC config;
    ASSERT_EQ(config.InitFromMediaType(&media.type), S_OK);
    EXPECT_TRUE(config.annex_b);
    EXPECT_THAT(config.pps_bytes, ElementsAre(MakePps(0)));
}

TEST(ConfigAVCTest, OtherFormatsAreAnnexBWithoutSets) {
    // This format has no sequence header at all. That is no error, since the stream itself can
    // bring the sets.
    VIDEOINFOHEADER info{};
    AM_MEDIA_TYPE type{};
    type.subtype = kH264;
    type.formattype = FORMAT_VideoInfo;
    type.cbFormat = sizeof(info);
    type.pbFormat = reinterpret_cast<BYTE*>(&info);
    ConfigAVC config;
    ASSERT_EQ(config.InitFromMediaType(&type), S_OK);
    EXPECT_TRUE(config.annex_b);
    EXPECT_THAT(config.sps_bytes, IsEmpty());
}

// Each case is a format block that must be refused.
struct Refused {
    const char* name;
    GUID subtype;
    Bytes header;
    uint32_t flags;
    // Applied to the built block.
    void (*spoil)(MediaType*);
};

TEST(ConfigAVCTest, RefusesShortOrContradictoryBlocksWithoutChangingThem) {
    const Bytes prefixed = Join({Prefixed(MakeSps(0)), Prefixed(MakePps(0))});
    // Every case has one defect. Taking 1 off cbFormat leaves the stated header length reaching
    // one byte past the block, though the memory behind it is still there.
    const Refused cases[] = {
        {"empty Annex B header", kH264, {}, 0, nullptr},
        {"Annex B without a PPS", kH264, Join({kLong, MakeSps(0)}), 0, nullptr},
        {"no length size", kAvc1, prefixed, 0, nullptr},
        {"length size above 4", kAvc1, prefixed, 5, nullptr},
        {"set longer than the header", kAvc1, Join({Bytes{0, 40}, MakeSps(0)}), 4, nullptr},
        {"block shorter than its header", kAvc1, prefixed, 4,
         [](MediaType* m) { m->type.cbFormat = kHeaderOffset - 1; }},
        {"sequence header past the block", kAvc1, prefixed, 4,
         [](MediaType* m) { m->type.cbFormat -= 1; }},
        {"no block", kAvc1, prefixed, 4, [](MediaType* m) { m->type.pbFormat = nullptr; }},
    };
    for (const Refused& refused : cases) {
        SCOPED_TRACE(refused.name);
        MediaType media(refused.subtype, refused.header, refused.flags);
        // Applied after the block is built, so that the sizes or the pointer no longer agree with
        // the real bytes.
        if (refused.spoil != nullptr) {
            refused.spoil(&media);
        }
        const Bytes before = media.block;
        ConfigAVC config;
        // Any failure code will do; the tests do not fix which one.
        EXPECT_TRUE(FAILED(config.InitFromMediaType(&media.type)));
        EXPECT_EQ(media.block, before);
    }
}

TEST(ConfigAVCTest, AStartCodeInsideALengthPrefixedSetEndsTheSets) {
    // The SPS's length covers an Annex B PPS behind it: the SPS is cut at the start code, and the
    // caller's block keeps its length.
    const Bytes sps = MakeSps(0);
    const Bytes tail = Join({kLong, MakePps(0)});
    // The one length covers the SPS, the start code and the PPS together, and it matches the
    // header's size, so the length check alone finds nothing wrong.
    const MediaType media(
        kAvc1, Join({Bytes{0, static_cast<uint8_t>(sps.size() + tail.size())}, sps, tail}), 4);
    const Bytes before = media.block;
    ConfigAVC config;
    ASSERT_EQ(config.InitFromMediaType(&media.type), S_OK);
    EXPECT_THAT(config.sps_bytes, ElementsAre(sps));
    EXPECT_THAT(config.pps_bytes, IsEmpty());
    EXPECT_EQ(media.block, before);
}

}  // namespace
}  // namespace ZOLTMUX
