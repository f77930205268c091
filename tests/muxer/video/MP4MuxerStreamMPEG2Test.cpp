#include "muxer/video/MP4MuxerStreamMPEG2.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "MP4BOX/MP4IOWriteMemory.h"
#include "MP4BOX/MediaBoxes.h"
#include "MP4BOX/MovieBoxes.h"
#include "MP4BOX/SampleEntryBoxes.h"
#include "MP4BOX/SampleTableBoxes.h"
#include "muxer/MP4MuxerManager.h"
#include "muxer/recording/Recording.h"
#include "muxer/video/MPEG2TestUnits.h"
#include "support/Files.h"
#include "support/TestBytes.h"

namespace ZOLTMUX {
namespace {

using test::Join;
using test::mpeg2::Coding;
using test::mpeg2::Gop;
using test::mpeg2::kB;
using test::mpeg2::kBottomField;
using test::mpeg2::kI;
using test::mpeg2::kP;
using test::mpeg2::kTopField;
using test::mpeg2::Picture;
using test::mpeg2::SeqExt;
using test::mpeg2::SeqHdr;
using testing::ElementsAre;
using testing::ElementsAreArray;

constexpr size_t kHeaderOffset = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
// Frame durations of frame_rate_code 3 and 6 (ISO/IEC 13818-2, Table 6-4).
constexpr REFERENCE_TIME k25 = 400000;
constexpr REFERENCE_TIME k50 = 200000;

const Coding kProgressive{};
const Coding kTop{.structure = kTopField, .progressive_frame = false};
const Coding kBottom{.structure = kBottomField, .progressive_frame = false};

Bytes Frame(uint32_t temporal_reference, uint32_t type, uint32_t level = 200) {
    return Picture(temporal_reference, type, kProgressive, level);
}

// The two field pictures of one coded frame, top first, each of its own brightness.
Bytes FieldPair(uint32_t temporal_reference, uint32_t first_type, uint32_t second_type,
                uint32_t level) {
    return Join({Picture(temporal_reference, first_type, kTop, level),
                 Picture(temporal_reference, second_type, kBottom, level + 10)});
}

Bytes SequenceStart(uint32_t frame_rate_code = test::mpeg2::kRate25, bool progressive = true) {
    return Join({SeqHdr(frame_rate_code), SeqExt(progressive), Gop()});
}

// An MPEG2VIDEOINFO block with that picture size and sequence header.
Bytes Mpeg2VideoInfo(int32_t width, int32_t height, ByteView sequence_header) {
    MPEG2VIDEOINFO info{};
    info.hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.hdr.bmiHeader.biWidth = width;
    info.hdr.bmiHeader.biHeight = height;
    info.cbSequenceHeader = static_cast<DWORD>(sequence_header.size());
    Bytes block(kHeaderOffset + sequence_header.size());
    std::memcpy(block.data(), &info, kHeaderOffset);
    std::ranges::copy(sequence_header, block.begin() + kHeaderOffset);
    return block;
}

AM_MEDIA_TYPE Mpeg2Type(ByteView block) {
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_MPEG2_VIDEO;
    type.formattype = FORMAT_MPEG2Video;
    type.cbFormat = static_cast<ULONG>(block.size());
    type.pbFormat = const_cast<uint8_t*>(block.data());
    return type;
}

class Mpeg2StreamFixture : public testing::Test {
protected:
    void Receive(ByteView bytes, REFERENCE_TIME start = kNoTime) {
        ASSERT_TRUE(SUCCEEDED(
            stream.Receive(bytes.data(), static_cast<uint32_t>(bytes.size()), start, kNoTime, 0)));
    }
    void ReceiveBytewise(ByteView bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            Receive(bytes.subspan(i, 1));
        }
    }
    void End() { ASSERT_EQ(stream.EndOfStream(), S_OK); }

    std::vector<REFERENCE_TIME> Starts() const {
        std::vector<REFERENCE_TIME> starts;
        for (const PendingSampleRecord& sample : stream.pending) {
            starts.push_back(sample.start);
        }
        return starts;
    }
    std::vector<REFERENCE_TIME> Durations() const {
        std::vector<REFERENCE_TIME> durations;
        for (const PendingSampleRecord& sample : stream.pending) {
            durations.push_back(sample.end - sample.start);
        }
        return durations;
    }
    // Each sample's one byte range, as {first byte, end}.
    std::vector<std::pair<int64_t, int64_t>> Ranges() const {
        std::vector<std::pair<int64_t, int64_t>> ranges;
        for (const PendingSampleRecord& sample : stream.pending) {
            EXPECT_EQ(sample.ranges.size(), 1u);
            ranges.emplace_back(sample.ranges[0].position,
                                sample.ranges[0].position + sample.ranges[0].size);
        }
        return ranges;
    }

    MP4MuxerStreamList list;
    MP4MuxerStreamMPEG2 stream{&list};
};

TEST_F(Mpeg2StreamFixture, AGopIsHandedOnAtTheNextIPictureAndEndsWhereTheNextHeadersBegin) {
    const Bytes first = Join({SequenceStart(), Frame(2, kI), Frame(0, kB), Frame(1, kB),
                              Frame(5, kP), Frame(3, kB), Frame(4, kB)});
    const Bytes second = Join({SequenceStart(), Frame(2, kI), Frame(0, kB), Frame(1, kB)});
    Receive(Join({first, second}));
    // Only the second I picture ends a GOP; its headers stay for the next one.
    ASSERT_EQ(stream.pending.size(), 6u);
    const auto ranges = Ranges();
    EXPECT_EQ(ranges.front().first, 0);
    EXPECT_EQ(ranges.back().second, static_cast<int64_t>(first.size()));
    for (size_t i = 1; i < ranges.size(); ++i) {
        EXPECT_EQ(ranges[i].first, ranges[i - 1].second) << "sample " << i;
    }
    // Displayed by temporal_reference, a frame each at 25 frames a second.
    EXPECT_THAT(Starts(), ElementsAre(2 * k25, 0, k25, 5 * k25, 3 * k25, 4 * k25));
    EXPECT_TRUE(stream.pending[0].sync);
    EXPECT_FALSE(stream.pending[3].sync);

    End();
    ASSERT_EQ(stream.pending.size(), 9u);
    EXPECT_EQ(stream.pending[6].ranges[0].position, static_cast<int64_t>(first.size()));
    const std::vector<REFERENCE_TIME> starts = Starts();
    EXPECT_THAT(std::vector(starts.begin() + 6, starts.end()),
                ElementsAre(8 * k25, 6 * k25, 7 * k25));
}

TEST_F(Mpeg2StreamFixture, TheLastPictureIsWrittenUpToTheLastByte) {
    const Bytes complete = Join({SequenceStart(), Frame(0, kI), Frame(1, kP), Frame(2, kP)});
    // A recording cut off just after a picture header: the scan in flight leaves the last ten
    // bytes for later, so only the flush at the end finds that picture.
    const Bytes cut = Join({SequenceStart(), Frame(0, kI), test::mpeg2::PictureHdr(1, kP)});
    const struct {
        const char* name;
        const Bytes& stream;
        bool bytewise;
        size_t pictures;
    } kCases[] = {
        {"in one buffer", complete, false, 3},
        {"byte by byte", complete, true, 3},
        {"cut after a picture header", cut, false, 2},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        stream.Reset();
        if (row.bytewise) {
            ReceiveBytewise(row.stream);
        } else {
            Receive(row.stream);
        }
        End();
        ASSERT_EQ(stream.pending.size(), row.pictures);
        EXPECT_EQ(Ranges().back().second, static_cast<int64_t>(row.stream.size()));
    }
}

TEST_F(Mpeg2StreamFixture, AGopWithoutASequenceHeaderKeepsTheTimingOfTheOneInForce) {
    // The second GOP has no sequence header; the third brings one of 25 frames a second, which
    // arrives before the second GOP is handed on.
    Receive(
        Join({SequenceStart(test::mpeg2::kRate50), Frame(0, kI), Frame(1, kP), Gop(), Frame(0, kI),
              Frame(1, kP), SequenceStart(test::mpeg2::kRate25), Frame(0, kI), Frame(1, kP)}));
    End();
    EXPECT_THAT(Starts(), ElementsAre(0, k50, 2 * k50, 3 * k50, 4 * k50, 4 * k50 + k25));
    EXPECT_EQ(Durations().back(), k25);
}

TEST_F(Mpeg2StreamFixture, ThePictureBeforeAnIPictureEndsWhereItsHeaderBegins) {
    // No sequence or GOP header before the second I picture; user data after the P picture's
    // coding extension belongs to the P picture.
    const Bytes p_picture =
        Join({test::mpeg2::PictureHdr(1, kP), test::mpeg2::PictureCodingExt(kP, kProgressive),
              test::Hex("00 00 01 B2 55 AA"), test::mpeg2::Slices(kP, 3, 150)});
    const Bytes head = Join({SequenceStart(), Frame(0, kI), p_picture});
    Receive(Join({head, Frame(2, kI), Frame(3, kP)}));
    ASSERT_EQ(stream.pending.size(), 2u);
    EXPECT_EQ(Ranges()[1].second, static_cast<int64_t>(head.size()));
    End();
    ASSERT_EQ(stream.pending.size(), 4u);
    EXPECT_EQ(Ranges()[2].first, static_cast<int64_t>(head.size()));
}

TEST_F(Mpeg2StreamFixture, TheTwoFieldsOfAFrameAreOneSampleOfOneFrame) {
    // I and P fields, then B frames of two B fields, then a GOP of a frame of two I fields.
    const Bytes first =
        Join({SequenceStart(test::mpeg2::kRate25, false), FieldPair(0, kI, kP, 140),
              FieldPair(3, kP, kP, 160), FieldPair(1, kB, kB, 180), FieldPair(2, kB, kB, 200)});
    const Bytes elementary = Join({first, Gop(false), FieldPair(0, kI, kI, 220)});
    Receive(elementary);
    End();
    ASSERT_EQ(stream.pending.size(), 5u);
    EXPECT_THAT(Starts(), ElementsAre(0, 3 * k25, k25, 2 * k25, 4 * k25));
    EXPECT_THAT(Durations(), ElementsAre(k25, k25, k25, k25, k25));
    EXPECT_THAT(
        std::vector({stream.pending[0].sync, stream.pending[1].sync, stream.pending[4].sync}),
        ElementsAre(true, false, true));
    EXPECT_EQ(Ranges()[4].first, static_cast<int64_t>(first.size()));
    EXPECT_EQ(Ranges()[4].second, static_cast<int64_t>(elementary.size()));

    // FFmpeg decodes the file to the frames of the elementary stream, each at its time.
    const test::TempDir dir;
    const std::string path = dir / "fields.m2v";
    test::SaveFile(path, elementary);
    const auto type = [](const test::Elementary&) {
        test::MediaType media;
        media.type.majortype = MEDIATYPE_Video;
        media.type.subtype = MEDIASUBTYPE_MPEG2_VIDEO;
        return media;
    };
    for (const test::Feeding feeding :
         {test::Feeding::kTimedPackets, test::Feeding::kUntimedPieces}) {
        // Five pictures: the negative offsets of the two B pictures are in the last two entries.
        test::CheckRecording({.name = "field pictures",
                              .inputs = {{"fields",
                                          "-fflags +genpts -f mpegvideo -i " + path + " -c:v copy",
                                          "mpeg2video",
                                          {},
                                          {},
                                          type,
                                          feeding,
                                          ""}},
                              .settings = test::Mode(1),
                              .decoded_before_shown = false});
    }
}

// One group of `frames` frames, closed, in decode order I0 P3 B1 B2 P6 B4 B5 ..., as frame
// pictures or as pairs of field pictures; each picture is its display index's frame.
struct LongGroup {
    std::vector<Bytes> pictures;
    std::vector<REFERENCE_TIME> starts;
};

LongGroup MakeLongGroup(uint32_t frames, bool fields) {
    LongGroup group;
    const auto add = [&](uint32_t index, uint32_t type) {
        // temporal_reference counts modulo 1024 (ISO/IEC 13818-2, 6.3.9).
        const uint32_t reference = index % 1024;
        const uint32_t level = 140 + index % 100;
        group.pictures.push_back(fields ? FieldPair(reference, type, type == kI ? kP : type, level)
                                        : Frame(reference, type, level));
        group.starts.push_back(index * k25);
    };
    add(0, kI);
    for (uint32_t anchor = 3; anchor < frames; anchor += 3) {
        add(anchor, kP);
        add(anchor - 2, kB);
        add(anchor - 1, kB);
    }
    group.pictures.front() =
        Join({SequenceStart(test::mpeg2::kRate25, !fields), group.pictures.front()});
    return group;
}

TEST_F(Mpeg2StreamFixture, ALongGroupIsHandedOnAsItGrowsWithEveryPictureAtItsTime) {
    const struct {
        const char* name;
        uint32_t frames;
        bool fields;
        bool timed;
    } kCases[] = {
        {"300 frames, timed", 301, false, true},
        {"300 frames of two fields, untimed", 301, true, false},
        // temporal_reference wraps inside the group.
        {"1100 frames, untimed", 1102, false, false},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        stream.Reset();
        const LongGroup group = MakeLongGroup(row.frames, row.fields);
        size_t most_held = 0;
        for (size_t i = 0; i < group.pictures.size(); ++i) {
            Receive(group.pictures[i], row.timed ? group.starts[i] : kNoTime);
            // The picture just received waits for the next start code, and the one before it for
            // the next picture header.
            most_held = std::max(most_held, i + 1 - stream.pending.size());
        }
        EXPECT_LE(most_held, MP4MuxerStreamVideo::kMostHeldPictures + 2);
        End();
        EXPECT_THAT(Starts(), ElementsAreArray(group.starts));
        EXPECT_THAT(Durations(), testing::Each(k25));
        const auto ranges = Ranges();
        for (size_t i = 1; i < ranges.size(); ++i) {
            ASSERT_EQ(ranges[i].first, ranges[i - 1].second) << "sample " << i;
        }
    }
}

TEST_F(Mpeg2StreamFixture, ABlockThatIsShortOrContradictsItselfRefusesTheType) {
    const Bytes header = SeqHdr();
    const Bytes whole = Mpeg2VideoInfo(64, 64, header);
    Bytes overlong = whole;
    const DWORD claimed = static_cast<DWORD>(header.size() + 1);
    std::memcpy(overlong.data() + offsetof(MPEG2VIDEOINFO, cbSequenceHeader), &claimed,
                sizeof(claimed));
    struct Row {
        const char* name;
        ByteView block;
        ULONG size;
    };
    const Row rows[] = {
        {"shorter than the fixed part", whole, static_cast<ULONG>(kHeaderOffset - 1)},
        {"sequence header past the block", overlong, static_cast<ULONG>(overlong.size())},
        {"no block at all", {}, static_cast<ULONG>(whole.size())},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AM_MEDIA_TYPE type = Mpeg2Type(row.block);
        type.cbFormat = row.size;
        type.pbFormat = row.block.empty() ? nullptr : type.pbFormat;
        EXPECT_TRUE(FAILED(stream.SetMediaType(&type)));
        MP4MuxerManager manager;
        EXPECT_EQ(manager.CreateStream(&type), nullptr);
    }
    const AM_MEDIA_TYPE type = Mpeg2Type(whole);
    MP4MuxerManager manager;
    EXPECT_NE(manager.CreateStream(&type), nullptr);
}

TEST_F(Mpeg2StreamFixture, TheSampleEntryTakesItsSizeFromTheSequenceHeader) {
    // The block's sequence header says 64 x 64, its bitmap header 704 x 480.
    const Bytes block = Mpeg2VideoInfo(704, 480, Join({SeqHdr(), SeqExt(true)}));
    const AM_MEDIA_TYPE mpeg2 = Mpeg2Type(block);
    const test::MediaType video_info = test::VideoInfoType(MEDIASUBTYPE_MPEG2_VIDEO, 704, 480, k25);
    const Bytes elementary = Join({SequenceStart(), Frame(0, kI)});
    for (const AM_MEDIA_TYPE* type : {&mpeg2, &video_info.type}) {
        MP4MuxerStreamMPEG2 fresh(&list);
        ASSERT_EQ(fresh.SetMediaType(type), S_OK);
        // A FORMAT_VideoInfo block says nothing of the stream: the stream's header does.
        EXPECT_EQ(fresh.CurrentSeqHdr().IsValid(), type == &mpeg2);
        ASSERT_EQ(fresh.Receive(elementary.data(), static_cast<uint32_t>(elementary.size()),
                                kNoTime, kNoTime, 0),
                  S_OK);
        ASSERT_EQ(fresh.EndOfStream(), S_OK);
        ZOLT_BOX::BOX_TRAK trak;
        ASSERT_EQ(trak.Init(), S_OK);
        ASSERT_EQ(fresh.BuildTrack(&trak), S_OK);
        EXPECT_EQ(trak.tkhd->width, test::mpeg2::kWidth);
        EXPECT_EQ(trak.tkhd->height, test::mpeg2::kHeight);
        const auto entries =
            trak.mdia->minf->stbl->stsd->FindChildren<ZOLT_BOX::BOX_SampleEntryVisual>(
                FourCC("mp4v"));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0]->width, test::mpeg2::kWidth);
        EXPECT_EQ(entries[0]->height, test::mpeg2::kHeight);
        // After its version and flags: an ES descriptor (ISO/IEC 14496-1, 7.2.6.5) with a
        // DecoderConfigDescriptor of object type 0x65 and stream type 4, and no
        // DecoderSpecificInfo, then the SLConfigDescriptor predefined 2.
        auto* const esds = entries[0]->FindChild<ZOLT_BOX::BOX_ESDS>(FourCC("esds"));
        ASSERT_NE(esds, nullptr);
        MP4IOWriteMemory memory;
        ASSERT_EQ(memory.Allocate(256), S_OK);
        ASSERT_EQ(esds->Write(&memory), S_OK);
        const ByteView written(memory.GetBuffer(), memory.GetDataSize());
        EXPECT_EQ(test::Copy(written.subspan(12)),
                  test::Hex("03 15 0000 00  04 0D 65 11 000000 00000000 00000000  06 01 02"));
    }
}

TEST_F(Mpeg2StreamFixture, ADamagedSequenceHeaderStillGivesTheSamplesAnEntry) {
    // The marker bit after bit_rate_value (ISO/IEC 13818-2, 6.2.2.1) is bit 50 after the start
    // code: cleared, the header does not parse.
    Bytes damaged = SeqHdr();
    damaged[4 + 6] &= static_cast<uint8_t>(~0x20);
    const Bytes block = Mpeg2VideoInfo(704, 480, {});
    const AM_MEDIA_TYPE type = Mpeg2Type(block);
    MP4MuxerStreamMPEG2 fresh(&list);
    ASSERT_EQ(fresh.SetMediaType(&type), S_OK);
    const Bytes elementary =
        Join({damaged, SeqExt(true), Gop(), Frame(0, kI), Frame(1, kP), Frame(2, kI)});
    ASSERT_EQ(fresh.Receive(elementary.data(), static_cast<uint32_t>(elementary.size()), kNoTime,
                            kNoTime, 0),
              S_OK);
    ASSERT_EQ(fresh.EndOfStream(), S_OK);
    ASSERT_FALSE(fresh.CurrentSeqHdr().IsValid());
    ASSERT_FALSE(fresh.pending.empty());
    ZOLT_BOX::BOX_TRAK trak;
    ASSERT_EQ(trak.Init(), S_OK);
    ASSERT_EQ(fresh.BuildTrack(&trak), S_OK);
    const auto entries =
        trak.mdia->minf->stbl->stsd->FindChildren<ZOLT_BOX::BOX_SampleEntryVisual>(FourCC("mp4v"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->width, 704);
    EXPECT_EQ(entries[0]->height, 480);
    EXPECT_NE(trak.mdia->minf->vmhd, nullptr);
}

}  // namespace
}  // namespace ZOLTMUX
