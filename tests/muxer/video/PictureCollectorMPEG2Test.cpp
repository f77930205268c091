/*
 * Checks how long PictureCollectorMPEG2 makes a frame last for different repeat flags, frame rates
 * and sequence types. Each row's headers are built as bytes, parsed into units and collected into
 * a GOP of one picture, so the flags reach the collector through the real header parsers.
 */
#include "muxer/video/PictureCollectorMPEG2.h"

#include <gmock/gmock.h>

#include "muxer/video/MPEG2TestUnits.h"

namespace ZOLTMUX {
namespace {

using test::mpeg2::Coding;
using test::mpeg2::kI;

// A unit of the header parsed from `bytes`, at `position`.
template <class Header, class... Strict>
std::unique_ptr<AcessUnitBase> Parsed(uint32_t type, int64_t position, const Bytes& bytes,
                                      Strict... strict) {
    // The strict arguments are handed on to Parse as they are; the picture headers pass none. A
    // failed parse marks the test as failed but still returns the unit.
    auto unit = std::make_unique<AcessUnit<Header>>(type);
    EXPECT_TRUE(unit->header.Parse(bytes, strict...));
    unit->position = position;
    unit->size = static_cast<uint32_t>(bytes.size());
    return unit;
}

// The display time that the repeat flags give a frame (ISO/IEC 13818-2, 6.3.10).
TEST(PictureCollectorMPEG2Test, TheRepeatFlagsStretchAFrame) {
    struct Row {
        const char* name;
        uint32_t frame_rate_code;
        bool progressive_sequence;
        Coding coding;
        int32_t duration;
    };
    // Durations are in 100 ns, so a frame at 25 a second is 400,000 and a field 200,000. In a
    // progressive sequence the repeat adds whole frames, two with top_field_first and one without.
    // In an interlaced sequence it adds one field, and only to a progressive frame: the third and
    // last rows differ in that flag alone.
    const Row rows[] = {
        {"progressive, three frames",
         3,
         true,
         {.top_field_first = true, .repeat_first_field = true},
         1'200'000},
        {"progressive, two frames", 3, true, {.repeat_first_field = true}, 800'000},
        {"interlaced, three fields", 3, false, {.repeat_first_field = true}, 600'000},
        {"interlaced at 29.97, three fields", 4, false, {.repeat_first_field = true}, 500'500},
        {"no repeat", 3, true, {.top_field_first = true}, 400'000},
        {"repeat in an interlaced frame",
         3,
         false,
         {.repeat_first_field = true, .progressive_frame = false},
         400'000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::unique_ptr<AcessUnitBase>> units;
        units.push_back(Parsed<VQS_VES::VESSeqHdr>(kUnitVESSeqHdr, 0,
                                                   test::mpeg2::SeqHdr(row.frame_rate_code), true));
        units.push_back(Parsed<VQS_VES::VESSeqExt>(
            kUnitVESSeqExt, 20, test::mpeg2::SeqExt(row.progressive_sequence), true));
        units.push_back(
            Parsed<VQS_VES::VESPictureHdr>(kUnitVESPictureHdr, 40, test::mpeg2::PictureHdr(0, kI)));
        units.push_back(Parsed<VQS_VES::VESPictureCodingExt>(
            kUnitVESPictureCodingExt, 50, test::mpeg2::PictureCodingExt(kI, row.coding)));
        // The list only borrows the units, so the vector that owns them must outlive the
        // collecting.
        std::vector<AcessUnitBase*> list;
        for (const auto& unit : units) {
            list.push_back(unit.get());
        }
        PictureGopBase gop;
        PictureCollectorMPEG2 collector(&gop);
        // The headers end before byte 60 and no slice unit is listed. The 100 passed here is the
        // end of the data, so the picture's range runs from the sequence header at 0 up to it.
        collector.Collect(list, 100);
        ASSERT_EQ(gop.size(), 1u);
        EXPECT_EQ(gop.Pictures()[0]->duration, row.duration);
        EXPECT_EQ(gop.Pictures()[0]->ranges[0].size, 100u);
    }
}

}  // namespace
}  // namespace ZOLTMUX
