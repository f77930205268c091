/*
 * Checks how the access unit cache files units under their type number, in what order and up to
 * what count it returns them, and which visitor method each header type reaches. The queue tests
 * use a probe header that counts its destructions, so that dropped units can be seen. The reuse
 * and visitor tests use real H.264 headers, because there the header's C++ type matters as well as
 * the number.
 */
#include "muxer/video/AccessUnit.h"

#include <gmock/gmock.h>

#include "streamparser/h264/H264Slice.h"

namespace ZOLTMUX {
namespace {

using testing::ElementsAre;

// A header whose copies count their own destruction.
struct Probe {
    // One count for the whole program, raised by each probe that dies in whichever test, so a test
    // has to reset it just before the step it measures.
    static inline int destroyed = 0;
    ~Probe() { ++destroyed; }
};

constexpr uint32_t kProbeType = 99;

std::unique_ptr<AcessUnitBase> ProbeUnit(int64_t position) {
    auto unit = std::make_unique<AcessUnit<Probe>>(kProbeType);
    unit->position = position;
    return unit;
}

TEST(AcessUnitCasheTest, GivesUnitsBackOldestFirstAndNullWhenNoneIsLeft) {
    AcessUnitCashe cache;
    EXPECT_EQ(cache.Get(kProbeType), nullptr);
    for (const int64_t position : {1, 2, 3}) {
        cache.Put(ProbeUnit(position));
    }
    std::vector<int64_t> order;
    while (const auto unit = cache.Get(kProbeType)) {
        order.push_back(unit->position);
    }
    EXPECT_THAT(order, ElementsAre(1, 2, 3));
    EXPECT_EQ(cache.Get(kProbeType), nullptr);
}

TEST(AcessUnitCasheTest, KeepsAtMost1001UnitsOfAKindAndDeletesTheRest) {
    AcessUnitCashe cache;
    for (int64_t position = 0; position < 1001; ++position) {
        cache.Put(ProbeUnit(position));
    }
    // Reset only after the cache is full, so that the 1 below comes from the one extra unit.
    Probe::destroyed = 0;
    cache.Put(ProbeUnit(5000));
    EXPECT_EQ(Probe::destroyed, 1);

    // Positions 0 to 1000 are all still there and in order: the newcomer, 5000, was dropped and
    // not the oldest.
    for (int64_t position = 0; position < 1001; ++position) {
        const auto unit = cache.Get(kProbeType);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->position, position);
    }
    EXPECT_EQ(cache.Get(kProbeType), nullptr);
}

TEST(AcessUnitCasheTest, TakeReusesOnlyAUnitOfTheSameHeader) {
    AcessUnitCashe cache;
    auto slice = std::make_unique<AcessUnit<VQS_H264::H264HdrSlice>>(kUnitH264Slice);
    // Ownership moves into the cache on the next line; the bare address is kept only to prove that
    // the very same object comes back.
    const AcessUnitBase* const kept = slice.get();
    cache.Put(std::move(slice));
    EXPECT_EQ(cache.Take<VQS_H264::H264HdrSlice>(kUnitH264Slice).get(), kept);

    // A unit of another header filed under the id is not handed out as a slice.
    auto stray = std::make_unique<AcessUnit<Probe>>(kUnitH264Slice);
    cache.Put(std::move(stray));
    const auto fresh = cache.Take<VQS_H264::H264HdrSlice>(kUnitH264Slice);
    EXPECT_EQ(fresh->type, kUnitH264Slice);
    // The stray was taken out of the queue although it could not be used, so it does not block
    // later calls.
    EXPECT_EQ(cache.Get(kUnitH264Slice), nullptr);
}

class RecordingVisitor : public AcessUnitVisitor {
public:
    void VisitH264HdrSlice(AcessUnit<VQS_H264::H264HdrSlice>*) override { seen.push_back("slice"); }
    void VisitH264HdrSEI(AcessUnit<VQS_H264::H264HdrSEI>*) override { seen.push_back("sei"); }
    void VisitOther(AcessUnitBase*) override { seen.push_back("other"); }

    std::vector<std::string> seen;
};

// The filler has a header of its own and the plain unit has none, yet both arrive at VisitOther.
TEST(AcessUnitTest, UnitsReachTheVisitorSlotOfTheirHeader) {
    AcessUnit<VQS_H264::H264HdrSlice> slice(kUnitH264Slice);
    AcessUnit<VQS_H264::H264HdrSEI> sei(kUnitH264SEI);
    AcessUnit<VQS_H264::H264HdrFiller> filler(kUnitH264Filler);
    AcessUnitBase plain(0, kUnitOther, 0, kNoTime);
    AcessUnit<VQS_H264::H264HdrAccessUD> delimiter(kUnitH264AccessUD);

    RecordingVisitor visitor;
    for (AcessUnitBase* unit :
         std::initializer_list<AcessUnitBase*>{&slice, &sei, &filler, &plain, &delimiter}) {
        unit->Accept(&visitor);
    }
    // The delimiter reaches a slot this visitor leaves alone.
    EXPECT_THAT(visitor.seen, ElementsAre("slice", "sei", "other", "other"));
}

}  // namespace
}  // namespace ZOLTMUX
