#include "muxer/video/MP4MuxerStreamMPEG4.h"

#include <gmock/gmock.h>

#include "MP4BOX/MediaBoxes.h"
#include "MP4BOX/MovieBoxes.h"
#include "MP4BOX/SampleEntryBoxes.h"
#include "MP4BOX/SampleTableBoxes.h"
#include "muxer/DrainingWriter.h"
#include "muxer/MP4MuxerManager.h"
#include "muxer/video/MPEG4TestUnits.h"
#include "support/TestBytes.h"

namespace ZOLTMUX {
namespace {

using test::Join;
using test::MakeGov;
using test::MakeUserData;
using test::MakeVop;
using testing::ElementsAre;

// A tick of the test layers' clock: 25 a second.
constexpr REFERENCE_TIME kTick = kUnitsPerSecond / test::kMpeg4Resolution;

Bytes Headers(uint32_t width = 352, uint32_t height = 288) {
    return Join({test::MakeVisualObjectSequence(), test::MakeVisualObject(),
                 test::MakeVideoObject(), test::MakeVol(width, height)});
}

// Streams spelt unit by unit, fed to a stream whose samples are written at once. The media type
// carries the headers of a 352 x 288 layer after its VIDEOINFOHEADER.
class Mpeg4StreamFixture : public testing::Test {
protected:
    void SetUp() override { Start(true); }

    void Start(bool multiple_decoder_configs) {
        WriterSettings settings;
        settings.multiple_decoder_configs = multiple_decoder_configs;
        list.SetSettings(settings);
        writer.stream = &stream;
        stream.SetNotify(&writer);
        block.assign(sizeof(VIDEOINFOHEADER), 0);
        const Bytes headers = Headers();
        block.insert(block.end(), headers.begin(), headers.end());
        AM_MEDIA_TYPE type{};
        type.subtype = platform::FourCCSubtype("MP4V");
        type.formattype = FORMAT_VideoInfo;
        type.cbFormat = static_cast<ULONG>(block.size());
        type.pbFormat = block.data();
        ASSERT_EQ(stream.SetMediaType(&type), S_OK);
    }

    void Receive(ByteView bytes, REFERENCE_TIME start = kNoTime) {
        ASSERT_TRUE(SUCCEEDED(
            stream.Receive(bytes.data(), static_cast<uint32_t>(bytes.size()), start, kNoTime, 0)));
    }

    template <class Field>
    std::vector<Field> Written(Field WrittenSampleRecord::*field) const {
        std::vector<Field> values;
        for (const WrittenSampleRecord& record : stream.written) {
            values.push_back(record.*field);
        }
        return values;
    }

    MP4MuxerStreamList list;
    MP4MuxerStreamMPEG4 stream{&list};
    test::DrainingWriter writer;
    Bytes block;
};

TEST_F(Mpeg4StreamFixture, EachVopIsOneSampleAndAGopLeavesAtTheNextIVop) {
    // The last VOP is short: a P-VOP a second on, whose texture is empty, right at the end.
    const Bytes vops[] = {MakeVop('I', 0, 40), MakeVop('P', 1, 30), MakeVop('P', 2, 20),
                          MakeVop('I', 3, 40), MakeVop('P', 0, 0, 1)};
    Receive(Join({Headers(), vops[0], vops[1], vops[2], vops[3], vops[4]}));
    // The second I-VOP hands on the GOP before it; the headers are in no sample.
    EXPECT_THAT(writer.Samples(), ElementsAre(vops[0], vops[1], vops[2]));
    ASSERT_EQ(stream.EndOfStream(), S_OK);
    EXPECT_THAT(writer.Samples(), ElementsAre(vops[0], vops[1], vops[2], vops[3], vops[4]));
    EXPECT_THAT(Written(&WrittenSampleRecord::sync), ElementsAre(true, false, false, true, false));
    // Untimed VOPs are shown at the times that they carry: the last one a second on.
    EXPECT_THAT(Written(&WrittenSampleRecord::start),
                ElementsAre(0, kTick, 2 * kTick, 3 * kTick, kUnitsPerSecond));
}

TEST_F(Mpeg4StreamFixture, AVopTakesTheTimeOfTheBufferThatItsHeadersOpen) {
    // The last two buffers open with headers: a GOV, user data.
    Receive(Join({Headers(), MakeVop('I', 0)}), 0);
    Receive(MakeVop('P', 10), 400000);
    Receive(Join({MakeGov(), MakeVop('I', 20)}), 800000);
    Receive(Join({MakeUserData('u'), MakeVop('P', 5, 8, 1)}), 1200000);
    ASSERT_EQ(stream.EndOfStream(), S_OK);
    EXPECT_THAT(Written(&WrittenSampleRecord::start), ElementsAre(0, 400000, 800000, 1200000));
}

TEST_F(Mpeg4StreamFixture, TheLastPictureEndsAtTheLatestStopTimeOfTheInput) {
    // 25 frames a second, B-VOPs among them: the track ends where the last picture shown does.
    const REFERENCE_TIME starts[] = {0, 1'200'000, 400'000, 800'000, 2'000'000, 1'600'000};
    const char types[] = {'I', 'P', 'B', 'B', 'P', 'B'};
    for (size_t i = 0; i < std::size(starts); ++i) {
        const Bytes vop = MakeVop(types[i], static_cast<uint32_t>(i));
        const Bytes bytes = i == 0 ? Join({Headers(), vop}) : vop;
        ASSERT_EQ(stream.Receive(bytes.data(), static_cast<uint32_t>(bytes.size()), starts[i],
                                 starts[i] + 400'000, 0),
                  S_OK);
    }
    ASSERT_EQ(stream.EndOfStream(), S_OK);
    EXPECT_THAT(Written(&WrittenSampleRecord::end),
                ElementsAre(400'000, 1'600'000, 800'000, 1'200'000, 2'400'000, 2'000'000));
    EXPECT_EQ(stream.next_sample_time, 2'400'000);
}

TEST_F(Mpeg4StreamFixture, AVopThatIsNotCodedLeavesNoSampleAndStretchesTheOneBefore) {
    Receive(Join({Headers(), MakeVop('I', 0)}), 0);
    Receive(test::MakeNotCodedVop(10), 400000);
    Receive(MakeVop('P', 20), 800000);
    ASSERT_EQ(stream.EndOfStream(), S_OK);
    EXPECT_THAT(Written(&WrittenSampleRecord::start), ElementsAre(0, 800000));
    EXPECT_EQ(stream.written[0].end, 800000);
}

// The `k`th VOP of a stream of P-VOPs after one I-VOP at 25 a second: its increment wraps each
// second, and the seconds pass in modulo_time_base.
Bytes VopAt(char type, size_t k) {
    const auto tick = static_cast<uint32_t>(k % test::kMpeg4Resolution);
    return MakeVop(type, tick, 8, k > 0 && tick == 0 ? 1 : 0);
}

TEST_F(Mpeg4StreamFixture, ALongGroupIsHandedOnInPartsAtTheTimesOfTheWholeGroup) {
    // A group of 400 VOPs, then the next I-VOP and a P-VOP, untimed and timed.
    constexpr size_t kGroup = 400;
    for (const bool timed : {false, true}) {
        SCOPED_TRACE(timed);
        stream.Reset();
        Start(true);
        size_t most_held = 0;
        for (size_t k = 0; k < kGroup + 2; ++k) {
            const Bytes vop = VopAt(k % kGroup == 0 ? 'I' : 'P', k);
            const REFERENCE_TIME start = timed ? static_cast<REFERENCE_TIME>(k) * kTick : kNoTime;
            Receive(k == 0 ? Join({Headers(), vop}) : vop, start);
            most_held = std::max(most_held, k + 1 - stream.written.size() - stream.pending.size());
        }
        EXPECT_LE(most_held, MP4MuxerStreamVideo::kMostHeldPictures + 2);
        ASSERT_EQ(stream.EndOfStream(), S_OK);
        ASSERT_EQ(stream.written.size(), kGroup + 2);
        for (size_t k = 0; k < kGroup + 2; ++k) {
            EXPECT_EQ(stream.written[k].start, static_cast<REFERENCE_TIME>(k) * kTick) << k;
            EXPECT_EQ(stream.written[k].end - stream.written[k].start, kTick) << k;
            EXPECT_EQ(stream.written[k].sync, k % kGroup == 0) << k;
        }
    }
}

// Writes every queued sample at once and, at the first one, moves the stream's timeline by
// `delta`, as the write pass of a first fragment does.
class ShiftingWriter final : public test::DrainingWriter {
public:
    HRESULT OnSampleQueued() override {
        if (++queued == 1) {
            stream->ShiftTimes(delta);
        }
        return DrainingWriter::OnSampleQueued();
    }

    REFERENCE_TIME delta = 0;
    size_t queued = 0;
};

TEST_F(Mpeg4StreamFixture, TheVopThatEndsAGroupMovesWithTheTimelineThatItsFlushMoves) {
    // The first sample is queued when the second I-VOP is parsed, and moves the timeline then.
    constexpr REFERENCE_TIME kLate = 10 * kUnitsPerSecond;
    ShiftingWriter shifting;
    shifting.stream = &stream;
    shifting.delta = -kLate;
    stream.SetNotify(&shifting);
    constexpr size_t kCount = 14;
    for (size_t k = 0; k < kCount; ++k) {
        const Bytes vop = VopAt(k % 6 == 0 ? 'I' : 'P', k);
        Receive(k == 0 ? Join({Headers(), vop}) : vop,
                kLate + static_cast<REFERENCE_TIME>(k) * kTick);
    }
    ASSERT_EQ(stream.EndOfStream(), S_OK);
    ASSERT_EQ(stream.written.size(), kCount);
    for (size_t k = 0; k < kCount; ++k) {
        EXPECT_EQ(stream.written[k].start, static_cast<REFERENCE_TIME>(k) * kTick) << k;
    }
}

TEST_F(Mpeg4StreamFixture, InBandHeadersMakeAConfigurationOnlyWithMultipleConfigurations) {
    // The stream repeats its headers, of another size than the media type's, at each I-VOP.
    struct Row {
        bool multiple;
        std::vector<uint32_t> indexes;
        std::vector<std::pair<uint16_t, uint16_t>> entries;
    };
    const Row rows[] = {
        {true, {2, 2, 2, 2}, {{352, 288}, {720, 576}}},
        {false, {1, 1, 1, 1}, {{352, 288}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.multiple);
        Start(row.multiple);
        for (int gop = 0; gop < 2; ++gop) {
            Receive(Join({Headers(720, 576), MakeVop('I', 0), MakeVop('P', 1)}));
        }
        ASSERT_EQ(stream.EndOfStream(), S_OK);
        EXPECT_EQ(Written(&WrittenSampleRecord::sample_description_index), row.indexes);

        ZOLT_BOX::BOX_TRAK trak;
        ASSERT_EQ(trak.Init(), S_OK);
        ASSERT_EQ(stream.BuildTrack(&trak), S_OK);
        // The track takes the size of the layer last seen.
        EXPECT_EQ(trak.tkhd->width, 720u);
        EXPECT_EQ(trak.tkhd->height, 576u);
        std::vector<std::pair<uint16_t, uint16_t>> entries;
        for (const auto* entry :
             trak.mdia->minf->stbl->stsd->FindChildren<ZOLT_BOX::BOX_SampleEntryVisual>(
                 FourCC("mp4v"))) {
            entries.emplace_back(entry->width, entry->height);
        }
        EXPECT_EQ(entries, row.entries);
    }
}

TEST_F(Mpeg4StreamFixture, UserDataJoinsTheConfigurationOnlyBesideItsHeaders) {
    const Bytes beside = MakeUserData('a');
    Receive(Join({Headers(720, 576), beside, MakeVop('I', 0)}));
    // After a GOV nothing is pending: this user data would otherwise make a third record.
    Receive(Join({MakeGov(), MakeUserData('b'), MakeVop('P', 1), MakeVop('P', 2)}));
    ASSERT_EQ(stream.EndOfStream(), S_OK);
    const auto& records = stream.DecoderConfig().GetRecords();
    ASSERT_EQ(records.size(), 2u);
    std::vector<std::vector<ByteView>> sets;
    ASSERT_TRUE(stream.DecoderConfig().GetRecordSets(records[1], &sets));
    EXPECT_EQ(test::Copy(sets[0][0]), Join({Headers(720, 576), beside}));
    EXPECT_THAT(Written(&WrittenSampleRecord::sample_description_index), ElementsAre(2, 2, 2));
}

TEST(Mpeg4StreamFactoryTest, EverySubtypeOfTheCodecMakesAnMpeg4Track) {
    const GUID subtypes[] = {
        platform::FourCCSubtype("MP4V"),
        platform::FourCCSubtype("mp4v"),
        platform::FourCCSubtype("DIVX"),
        platform::FourCCSubtype("divx"),
        platform::FourCCSubtype("DX50"),
        platform::FourCCSubtype("XVID"),
        {0xA963763D, 0xB0A4, 0x4F81, {0xA2, 0x96, 0xC4, 0x31, 0x99, 0xC3, 0x89, 0xB4}},
    };
    Bytes block(sizeof(VIDEOINFOHEADER), 0);
    const Bytes headers = Headers();
    block.insert(block.end(), headers.begin(), headers.end());
    for (const GUID& subtype : subtypes) {
        MP4MuxerManager manager;
        AM_MEDIA_TYPE type{};
        type.majortype = MEDIATYPE_Video;
        type.subtype = subtype;
        type.formattype = FORMAT_VideoInfo;
        type.cbFormat = static_cast<ULONG>(block.size());
        type.pbFormat = block.data();
        const MP4MuxerStream* const stream = manager.CreateStream(&type);
        ASSERT_NE(stream, nullptr) << subtype.Data1;
        EXPECT_EQ(stream->codec_id, CodecId::MPEG4);
        // Without the layer the stream cannot be made.
        type.cbFormat = sizeof(VIDEOINFOHEADER);
        EXPECT_EQ(manager.CreateStream(&type), nullptr);
    }
}

}  // namespace
}  // namespace ZOLTMUX
