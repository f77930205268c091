#include "muxer/video/PictureCollectorMPEG4.h"

#include <gmock/gmock.h>

#include "streamparser/mpeg4/MPEG4VideoHeaders.h"

namespace ZOLTMUX {
namespace {

using testing::ElementsAre;
using VQS_MPEG4::MPEG4HdrVidObjPlane;
using VQS_MPEG4::MPEG4HdrVisObjSeqStart;

// 25 frames a second.
constexpr REFERENCE_TIME kFrame = 400'000;

class PictureCollectorMPEG4Fixture : public testing::Test {
protected:
    void SequenceStart(int64_t position, REFERENCE_TIME time) {
        auto unit = std::make_unique<AcessUnit<MPEG4HdrVisObjSeqStart>>(kUnitMPEG4VisObjSeqStart);
        unit->position = position;
        unit->size = 5;
        unit->time = time;
        units.push_back(std::move(unit));
    }
    // `clock` is the VOP's own time, as the consumer counts it from the stream.
    void Vop(int64_t position, uint32_t size, char type, REFERENCE_TIME time, uint32_t config = 1,
             int64_t clock = 0) {
        auto unit = std::make_unique<AcessUnit<MPEG4HdrVidObjPlane>>(kUnitMPEG4VidObjPlane);
        unit->position = position;
        unit->size = size;
        unit->time = time;
        unit->decoder_config_index = config;
        unit->header.codingType = type == 'I' ? 0 : type == 'P' ? 1 : 2;
        unit->header.displayTime = clock;
        units.push_back(std::move(unit));
    }
    void Collect(PictureGopBase* into = nullptr) {
        std::vector<AcessUnitBase*> list;
        for (const auto& unit : units) {
            list.push_back(unit.get());
        }
        PictureCollectorMPEG4 collector(into != nullptr ? into : &gop, &timeline);
        collector.Collect(list);
    }

    std::vector<std::unique_ptr<AcessUnitBase>> units;
    PictureGopBase gop;
    Mpeg4Timeline timeline;
};

TEST_F(PictureCollectorMPEG4Fixture, EachVopIsOnePictureOfItsOwnBytesShownByTheStreamsClock) {
    // I, P, B as they arrive, the B shown before the P; a GOV between them opens the P's sample.
    // Untimed, the pictures count from the track's start by their own clock.
    timeline.start = 1'000'000;
    SequenceStart(0, kNoTime);
    Vop(10, 100, 'I', kNoTime, 1, 5 * kFrame);
    auto gov = std::make_unique<AcessUnit<VQS_MPEG4::MPEG4HdrGOV>>(kUnitMPEG4GOV);
    gov->position = 110;
    gov->size = 7;
    units.push_back(std::move(gov));
    Vop(117, 43, 'P', kNoTime, 2, 7 * kFrame);
    Vop(160, 20, 'B', kNoTime, 2, 6 * kFrame);
    Collect();
    ASSERT_EQ(gop.size(), 3u);
    const auto& pictures = gop.Pictures();
    EXPECT_THAT(pictures[0]->ranges,
                testing::ElementsAre(testing::Field(&NalRangeRecord::position, 10)));
    EXPECT_EQ(pictures[0]->ranges[0].size, 100u);
    EXPECT_THAT(pictures[1]->ranges,
                testing::ElementsAre(testing::Field(&NalRangeRecord::position, 110),
                                     testing::Field(&NalRangeRecord::position, 117)));
    EXPECT_EQ(pictures[2]->ranges[0].position, 160);
    EXPECT_TRUE(pictures[0]->sync);
    EXPECT_FALSE(pictures[1]->sync);
    EXPECT_FALSE(pictures[2]->sync);
    EXPECT_EQ(pictures[1]->decoder_config_index, 2u);
    // The last one shown lasts as long as the step before it.
    EXPECT_EQ(gop.AssignTimes(0, kNoTime), 1'000'000 + 3 * kFrame);
    EXPECT_EQ(pictures[1]->presentation_time, 1'000'000 + 2 * kFrame);
    EXPECT_EQ(pictures[2]->presentation_time, 1'000'000 + kFrame);
    EXPECT_EQ(pictures[2]->duration, kFrame);
}

TEST_F(PictureCollectorMPEG4Fixture, AVopTakesItsOwnTimeOrTheFirstOneBeforeIt) {
    SequenceStart(0, 2'000'000);
    Vop(10, 100, 'I', kNoTime);
    SequenceStart(110, 3'000'000);
    Vop(120, 100, 'P', 4'000'000);
    // The sequence start after the last VOP belongs to no picture.
    SequenceStart(220, 5'000'000);
    Collect();
    ASSERT_EQ(gop.size(), 2u);
    EXPECT_EQ(gop.Pictures()[0]->time, 2'000'000);
    EXPECT_EQ(gop.Pictures()[1]->time, 4'000'000);
    // Each lasts until the next one's time, the last one until the GOP's end.
    gop.AssignTimes(0, 4'400'000);
    EXPECT_EQ(gop.Pictures()[0]->duration, 2'000'000);
    EXPECT_EQ(gop.Pictures()[1]->duration, 400'000);
}

TEST_F(PictureCollectorMPEG4Fixture, AnUntimedVopCountsOnFromTheLatestTimedOne) {
    // Decode order I P B B of 40 ms pictures at 10 s, with the stream's clock at 2 s: the B-VOPs
    // of a buffer that a P-VOP opens have no time of their own. Each lasts until the next shown.
    for (const bool all_timed : {true, false}) {
        SCOPED_TRACE(all_timed);
        units.clear();
        timeline = {};
        PictureGopBase gop;
        const REFERENCE_TIME at = 10 * kUnitsPerSecond;
        const int64_t clock = 2 * kUnitsPerSecond;
        Vop(0, 10, 'I', at, 1, clock);
        Vop(10, 10, 'P', at + 3 * kFrame, 1, clock + 3 * kFrame);
        Vop(20, 10, 'B', all_timed ? at + kFrame : kNoTime, 1, clock + kFrame);
        Vop(30, 10, 'B', all_timed ? at + 2 * kFrame : kNoTime, 1, clock + 2 * kFrame);
        Collect(&gop);
        gop.AssignTimes(0, at + 4 * kFrame);
        std::vector<REFERENCE_TIME> starts;
        std::vector<REFERENCE_TIME> durations;
        for (const auto& picture : gop.Pictures()) {
            starts.push_back(picture->presentation_time);
            durations.push_back(picture->duration);
        }
        EXPECT_THAT(starts, ElementsAre(at, at + 3 * kFrame, at + kFrame, at + 2 * kFrame));
        EXPECT_THAT(durations, ElementsAre(kFrame, kFrame, kFrame, kFrame));
    }
}

}  // namespace
}  // namespace ZOLTMUX
