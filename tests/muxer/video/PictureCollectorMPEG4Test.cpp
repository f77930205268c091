#include "muxer/video/PictureCollectorMPEG4.h"

#include <gmock/gmock.h>

#include "streamparser/mpeg4/MPEG4VideoHeaders.h"

namespace ZOLTMUX {
namespace {

using testing::ElementsAre;
using VQS_MPEG4::MPEG4HdrVidObjPlane;
using VQS_MPEG4::MPEG4HdrVisObjSeqStart;

constexpr REFERENCE_TIME kFrame = PictureCollectorMPEG4::kFrameDuration;

class PictureCollectorMPEG4Fixture : public testing::Test {
protected:
    void SequenceStart(int64_t position, REFERENCE_TIME time) {
        auto unit = std::make_unique<AcessUnit<MPEG4HdrVisObjSeqStart>>(kUnitMPEG4VisObjSeqStart);
        unit->position = position;
        unit->size = 5;
        unit->time = time;
        units.push_back(std::move(unit));
    }
    void Vop(int64_t position, uint32_t size, char type, REFERENCE_TIME time, uint32_t config = 1) {
        auto unit = std::make_unique<AcessUnit<MPEG4HdrVidObjPlane>>(kUnitMPEG4VidObjPlane);
        unit->position = position;
        unit->size = size;
        unit->time = time;
        unit->decoder_config_index = config;
        unit->header.codingType = type == 'I' ? 0 : type == 'P' ? 1 : 2;
        units.push_back(std::move(unit));
    }
    void Collect(PictureGopBase* into = nullptr) {
        std::vector<AcessUnitBase*> list;
        for (const auto& unit : units) {
            list.push_back(unit.get());
        }
        PictureCollectorMPEG4 collector(into != nullptr ? into : &gop);
        collector.Collect(list);
    }

    std::vector<std::unique_ptr<AcessUnitBase>> units;
    PictureGopBase gop;
};

TEST_F(PictureCollectorMPEG4Fixture, EachVopIsOnePictureOfItsOwnBytesInArrivalOrder) {
    // I, P, B as they arrive, the B presented where it arrives; user data and GOV units between
    // them reach no picture.
    SequenceStart(0, kNoTime);
    Vop(10, 100, 'I', kNoTime);
    units.push_back(std::make_unique<AcessUnit<VQS_MPEG4::MPEG4HdrGOV>>(kUnitMPEG4GOV));
    Vop(110, 50, 'P', kNoTime, 2);
    Vop(160, 20, 'B', kNoTime, 2);
    Collect();
    ASSERT_EQ(gop.size(), 3u);
    const auto& pictures = gop.Pictures();
    EXPECT_THAT(pictures[0]->ranges,
                testing::ElementsAre(testing::Field(&NalRangeRecord::position, 10)));
    EXPECT_EQ(pictures[0]->ranges[0].size, 100u);
    EXPECT_EQ(pictures[1]->ranges.size(), 1u);
    EXPECT_EQ(pictures[2]->ranges[0].position, 160);
    EXPECT_TRUE(pictures[0]->sync);
    EXPECT_FALSE(pictures[1]->sync);
    EXPECT_FALSE(pictures[2]->sync);
    EXPECT_EQ(pictures[1]->decoder_config_index, 2u);
    EXPECT_EQ(gop.AssignTimes(1'000'000, kNoTime), 1'000'000 + 3 * kFrame);
    EXPECT_EQ(pictures[2]->presentation_time, 1'000'000 + 2 * kFrame);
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

TEST_F(PictureCollectorMPEG4Fixture, TimedVopsAreShownInTheOrderOfTheirTimes) {
    // Decode order I P B B of 40 ms pictures: each lasts until the next one shown, so none lasts
    // less than nothing; with one VOP untimed the arrival order stands.
    for (const bool all_timed : {true, false}) {
        SCOPED_TRACE(all_timed);
        units.clear();
        PictureGopBase gop;
        Vop(0, 10, 'I', 0);
        Vop(10, 10, 'P', 1'200'000);
        Vop(20, 10, 'B', 400'000);
        Vop(30, 10, 'B', all_timed ? 800'000 : kNoTime);
        Collect(&gop);
        gop.AssignTimes(0, 1'600'000);
        std::vector<int32_t> durations;
        for (const auto& picture : gop.Pictures()) {
            durations.push_back(picture->duration);
        }
        if (all_timed) {
            EXPECT_THAT(durations, ElementsAre(400'000, 400'000, 400'000, 400'000));
        } else {
            EXPECT_THAT(durations, ElementsAre(1'200'000, -800'000, static_cast<int32_t>(kFrame),
                                               1'600'000 - 400'000 - static_cast<int32_t>(kFrame)));
        }
    }
}

}  // namespace
}  // namespace ZOLTMUX
