/*
 * Checks the muxer's compatibility modes at two levels. The first test applies brands to an empty
 * ftyp box for a table of modes and stream kinds. The other two write a finished file into memory
 * through the fixture, read its boxes back and compare them, partly byte for byte. Write must run
 * first in those tests, since it fills the stream, the parsed boxes and the moov pointer that the
 * checks use.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MP4BOX/MovieBoxes.h"
#include "MP4BOX/SampleEntryBoxes.h"
#include "MP4BOX/SampleTableBoxes.h"
#include "TestDevices.h"
#include "TestStreams.h"
#include "muxer/CompatibleManager.h"
#include "muxer/MP4MuxerWriter.h"
#include "support/TestBytes.h"

namespace {

using ZOLTMUX::CompatibleManager;

constexpr REFERENCE_TIME kFrame = 400'000;  // 25 per second

TEST(CompatibilityModes, EachModeGivesItsBrands) {
    const test::TrackKind kAudio2{ZOLTMUX::MediaKind::Audio, ZOLTMUX::CodecId::AC3, 48000};
    struct Case {
        uint32_t mode;
        std::vector<test::TrackKind> streams;
        const char* major;
        uint32_t minor;
        std::vector<const char*> compatible;
    };
    // The mode alone does not settle the brands: mode 5 gives 3gp6 for AVC with audio, 3gp5 for a
    // single video and 3gg6 for two audio streams. Mode 9 gets the same brands as mode 1.
    const Case cases[] = {
        {1, {test::kAvc, test::kAudio}, "mp42", 0, {"mp42", "isom"}},
        {2, {test::kVideo}, "mp42", 1, {"mp42", "ISMA", "isom"}},
        {3, {test::kAvc, test::kAudio}, "mp42", 1, {"mp42", "M4V ", "isom"}},
        {4, {test::kVideo, test::kAudio}, "MSNV", 0x01000021, {"MSNV", "isom", "mp42"}},
        // No PSP layout for these streams: a plain ISO file.
        {4, {test::kAudio, kAudio2}, "mp42", 0, {"mp42", "isom"}},
        {5,
         {test::kAvc, test::kAudio},
         "3gp6",
         0,
         {"3gp6", "avc1", "3gp5", "3gp4", "mp41", "mp42", "isom"}},
        {5, {test::kVideo}, "3gp5", 0, {"3gp5", "3gp6", "3gp4", "3gg6", "mp41", "mp42", "isom"}},
        {5,
         {test::kAudio, kAudio2},
         "3gg6",
         1024,
         {"3gg6", "3gp6", "3gp5", "3gp4", "mp41", "mp42", "isom"}},
        {9, {test::kVideo}, "mp42", 0, {"mp42", "isom"}},
    };
    // Packs four characters big-endian, so "mp42" becomes 0x6D703432. It reads exactly four bytes,
    // hence the space that fills up "M4V ".
    const auto code = [](const char* text) {
        return static_cast<uint32_t>(
            FromBigEndian(ByteView(reinterpret_cast<const uint8_t*>(text), 4)));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.major);
        MP4MuxerStreamList list;
        for (const test::TrackKind& kind : c.streams) {
            test::AddTestStream(&list, kind, &platform::SystemClock());
        }
        CompatibleManager manager;
        manager.Init(&list, c.mode);
        ZOLT_BOX::BOX_FTYP ftyp;
        ASSERT_EQ(manager.ApplyBrands(&ftyp), S_OK);
        EXPECT_EQ(ftyp.major_brand, code(c.major));
        EXPECT_EQ(ftyp.minor_version, c.minor);
        std::vector<uint32_t> expected;
        for (const char* brand : c.compatible) {
            expected.push_back(code(brand));
        }
        // Vectors compare element by element, so the order of the brands counts too.
        EXPECT_EQ(ftyp.compatible_brands, expected);
    }
}

// A finished file of one video and one audio track in a compatibility mode.
struct ModeFile : ::testing::Test {
    void Write(uint32_t mode, const test::TrackKind& video_kind) {
        video = test::AddTestStream(&list, video_kind, &clock);
        audio = test::AddTestStream(&list, test::kAudio, &clock);
        ZOLTMUX::WriterSettings settings;
        settings.compatibility_mode = mode;
        ASSERT_EQ(writer.Init(stream.Get(), &list, nullptr), S_OK);
        list.SetSettings(settings);
        writer.SetSettings(settings);
        // 50 steps of 400,000 and 100 of 200,000 both come to 20,000,000 units of 100 ns, so each
        // track lasts two seconds.
        video->Queue(50, 0, kFrame, 100);
        audio->Queue(100, 0, kFrame / 2, 50);
        for (const auto& each : list) {
            each->EndOfStream();
        }
        ASSERT_EQ(writer.WriteStep(true), S_OK);
        ASSERT_EQ(writer.Finish(), S_OK);
        boxes = test::ReadBoxes(stream->Contents());
        ASSERT_GE(boxes.size(), 3u);
        // The cast relies on moov being the last top-level box, which the next check confirms.
        moov = static_cast<ZOLT_BOX::BOX_MOOV*>(boxes.back().get());
        ASSERT_TRUE(moov->IsType(FourCC("moov")));
    }
    Bytes BytesOf(const ZOLT_BOX::BOX_BASE& box) const {
        return stream->Range(box.offset, box.size);
    }

    // A fixed time keeps the written bytes the same from run to run. It is declared before the
    // writer that is built with it, so it is also destroyed after it.
    test::FixedClock clock{2024, 3, 17, 14, 5, 9};
    MP4MuxerStreamList list;
    ZOLTMUX::MP4MuxerWriter writer{clock};
    platform::ComPtr<test::MemoryStream> stream =
        platform::StreamObject::Make<test::MemoryStream>();
    test::TestStream* video = nullptr;
    test::TestStream* audio = nullptr;
    std::vector<std::unique_ptr<ZOLT_BOX::BOX_BASE>> boxes;
    // Points into the last element of boxes, which owns it.
    ZOLT_BOX::BOX_MOOV* moov = nullptr;
};

TEST_F(ModeFile, IpodAddsTheObjectDescriptorTheTitleAndTheAvcMark) {
    Write(3, test::kAvc);
    std::vector<uint32_t> order;
    for (const auto& child : moov->children) {
        order.push_back(child->type);
    }
    EXPECT_THAT(order, testing::ElementsAre(FourCC("mvhd"), FourCC("iods"), FourCC("trak"),
                                            FourCC("trak"), FourCC("udta")));
    // ISO/IEC 14496-1 InitialObjectDescriptor: ID 1, no URL, no inline profiles, then the OD,
    // scene, audio, visual and graphics profile levels.
    EXPECT_EQ(BytesOf(*moov->children[1]),
              test::Hex("00 00 00 15 69 6F 64 73 00 00 00 00 10 07 00 4F FF FF 29 15 FF"));
    EXPECT_EQ(BytesOf(*moov->children[4]),
              test::Hex("00 00 00 17 75 64 74 61 00 00 00 0F A9 6E 61 6D 00 03 00 00 6E 2F 61"));

    const auto& entry = *moov->traks[0]->mdia->minf->stbl->stsd->children.at(0);
    ASSERT_TRUE(entry.IsType(FourCC("avc1")));
    const Bytes entry_bytes = BytesOf(entry);
    // The mark has to be the last 24 bytes of the entry; anything written after it would break
    // this check.
    EXPECT_EQ(Bytes(entry_bytes.end() - 24, entry_bytes.end()),
              test::Hex("00 00 00 18 75 75 69 64 6B 68 40 F2 5F 24 4F C5 BA 39 A5 1B CF 03 23 F3"));
    const auto& audio_entry = *moov->traks[1]->mdia->minf->stbl->stsd->children.at(0);
    EXPECT_TRUE(audio_entry.children.empty());
}

TEST_F(ModeFile, PspAddsTheProfileEditListsAndMetadata) {
    Write(4, test::kVideo);
    ASSERT_TRUE(boxes[1]->IsType(FourCC("uuid")));
    const Bytes profile = BytesOf(*boxes[1]);
    // 24 bytes of box header with the UUID, then 8 + 20 + 44 + 52 = 124 of payload.
    ASSERT_EQ(profile.size(), 148u);
    EXPECT_EQ(Bytes(profile.begin() + 8, profile.begin() + 24),
              test::Hex("50 52 4F 46 21 D2 4F CE BB 88 69 5C FA C9 C7 40"));
    const auto u32_at = [&](size_t at) { return FromBigEndian(ByteView(profile).subspan(at, 4)); };
    // Payload from byte 24: header 8, file record 20, audio record 44, video record 52.
    constexpr size_t kAudioRecord = 24 + 8 + 20;
    // The audio record starts at 52 and this one at 96, so its 52 bytes end at 148, the end of the
    // box.
    constexpr size_t kVideoRecord = kAudioRecord + 44;
    EXPECT_EQ(u32_at(kAudioRecord + 12), 2u);  // the audio track's ID
    EXPECT_EQ(u32_at(kAudioRecord + 36), 48000u);
    // Write adds the video stream first, hence ID 1 here and 2 for audio, although the audio
    // record comes first in the box.
    EXPECT_EQ(u32_at(kVideoRecord + 12), 1u);
    EXPECT_EQ(Bytes(profile.begin() + kVideoRecord + 16, profile.begin() + kVideoRecord + 24),
              test::Hex("6D 70 34 76 00 00 01 03"));
    EXPECT_EQ(u32_at(kVideoRecord + 36), 25u);
    EXPECT_EQ(Bytes(profile.begin() + kVideoRecord + 44, profile.end()),
              test::Hex("00 10 00 10 00 04 00 03"));

    for (const ZOLT_BOX::BOX_TRAK* trak : moov->traks) {
        ASSERT_NE(trak->edts, nullptr);
        ASSERT_EQ(trak->edts->elst->entries.size(), 1u);
        // The single edit must cover the whole track, starting at media time 0.
        EXPECT_EQ(trak->edts->elst->entries[0].segment_duration,
                  static_cast<uint64_t>(trak->tkhd->duration));
        EXPECT_EQ(trak->edts->elst->entries[0].media_time, 0);
    }
    EXPECT_EQ(moov->children.back()->type, FourCC("uuid"));
}

}  // namespace
