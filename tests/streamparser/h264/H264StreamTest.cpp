/*
 * Tests the three stages behind the parser: H264ParserConsumer turns units into events and
 * remembers parameter sets, H264Stream hands events to the handler for their kind, and
 * H264StateSlices tells where pictures begin and computes their order counts. Sets must reach the
 * consumer before the slices that need them. The tracker also depends on order, as it compares a
 * slice with those added earlier, so its tests feed slices built by hand in sequence and call
 * Reset between unrelated sequences.
 */
#include <gmock/gmock.h>

#include "streamparser/h264/H264ParserConsumer.h"
#include "streamparser/h264/H264Stream.h"
#include "streamparser/h264/H264TestUnits.h"

namespace VQS_H264 {
namespace {

using test::Hex;
using namespace test_units;

// Gives null both for a missing event and for one of another kind, since dynamic_cast passes a
// null pointer through.
template <class Header>
const Header* HeaderOf(VQS::BaseEvent* event) {
    const auto* typed = dynamic_cast<H264Event<Header>*>(event);
    return typed != nullptr ? typed->GetHeader() : nullptr;
}

TEST(H264ParserConsumer, ParsesASliceWithTheSetsItNames) {
    H264ParserConsumer consumer;
    const Bytes slice = SliceUnit({.idr = true, .slice_type = 7, .pic_parameter_set_id = 1});
    // No parameter sets have arrived yet, so the slice cannot be read.
    EXPECT_EQ(consumer.Consume(0, slice), nullptr);

    ASSERT_NE(HeaderOf<H264HdrSeqParSet>(consumer.Consume(10, SpsUnit({}))), nullptr);
    ASSERT_NE(consumer.Consume(20, PpsUnit({.pic_parameter_set_id = 1})), nullptr);
    // A second SPS of another id becomes current but does not serve PPS 1.
    consumer.Consume(30, SpsUnit({.seq_parameter_set_id = 5, .log2_max_frame_num_minus4 = 4}));
    EXPECT_EQ(consumer.GetCurrentSps().seq_parameter_set_id, 5u);
    EXPECT_EQ(consumer.GetSpsMap().size(), 2u);

    VQS::BaseEvent* const event = consumer.Consume(40, slice);
    const H264HdrSlice* const header = HeaderOf<H264HdrSlice>(event);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(event->GetPosition(), 40u);
    // The event points into the caller's buffer instead of holding a copy, so the buffer must live
    // as long as the event's data is used.
    EXPECT_EQ(event->GetData().data(), slice.data());
    EXPECT_EQ(event->GetSize(), slice.size());
    // The value comes from SPS 0, which PPS 1 names, and not from the current SPS 5, which has 4.
    EXPECT_EQ(header->log2_max_frame_num_minus4, 0u);
    EXPECT_TRUE(header->IsIDR());

    // The same id again replaces its entry.
    consumer.Consume(50, SpsUnit({.log2_max_frame_num_minus4 = 2}));
    // The map is keyed by id, so sending id 0 again leaves two entries, 0 and 5.
    EXPECT_EQ(consumer.GetSpsMap().size(), 2u);
    EXPECT_EQ(consumer.GetSpsMap().at(0).log2_max_frame_num_minus4, 2u);
    EXPECT_EQ(consumer.Consume(60, Hex("00 00 01 1F 00 00")), nullptr);
}

// Units without start codes take another route: a slice is read with the sets that came last,
// whatever their ids. The slice here names PPS 0, while the sets sent have the ids 3 and 7.
TEST(H264ParserConsumer, ParsesLengthPrefixedSlicesWithTheLastSets) {
    H264ParserConsumer consumer;
    const auto without_start_code = [](const Bytes& unit) {
        return Bytes(unit.begin() + 3, unit.end());
    };
    const Bytes slice = without_start_code(SliceUnit({.slice_type = 2, .pic_parameter_set_id = 0}));
    EXPECT_EQ(consumer.ConsumeNalUnit(0, slice), nullptr);
    const Bytes sps = SpsUnit({.seq_parameter_set_id = 3});
    // SpsUnit starts with a four-byte start code, one byte more than the units the lambda cuts.
    ASSERT_NE(consumer.ConsumeNalUnit(0, Bytes(sps.begin() + 4, sps.end())), nullptr);
    ASSERT_NE(consumer.ConsumeNalUnit(0, without_start_code(PpsUnit({.pic_parameter_set_id = 7}))),
              nullptr);
    // Sets that arrive by this route are not entered in the map.
    EXPECT_THAT(consumer.GetSpsMap(), testing::IsEmpty());
    const H264HdrSlice* const header = HeaderOf<H264HdrSlice>(consumer.ConsumeNalUnit(0, slice));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->start_code_length, 0);
    EXPECT_NE(HeaderOf<H264HdrAccessUD>(consumer.ConsumeNalUnit(0, Hex("09 F0"))), nullptr);
}

TEST(H264Stream, HandsEachKindToItsHandler) {
    struct Stream : H264Stream {
        // Counts the call and passes it on, so that the base class still does its own part.
        bool OnSlice(const H264Event<H264HdrSlice>& event, uint32_t* out) override {
            ++slices;
            return H264Stream::OnSlice(event, out);
        }
        int slices = 0;
    } stream;
    H264ParserConsumer consumer;
    uint32_t out = 0;
    ASSERT_TRUE(stream.OnEvent(*consumer.Consume(0, SpsUnit({})), &out));
    EXPECT_EQ(stream.GetState(), kStateSeqParSet);
    // The length of the unit's start code: 4 for the SPS, 3 for the PPS below.
    EXPECT_EQ(out, 4u);
    ASSERT_TRUE(stream.OnEvent(*consumer.Consume(0, PpsUnit({})), &out));
    EXPECT_EQ(out, 3u);
    VQS::BaseEvent* const slice = consumer.Consume(0, SliceUnit({.slice_type = 2}));
    ASSERT_TRUE(stream.OnEvent(*slice, &out));
    EXPECT_EQ(stream.GetState(), kStateSlice);
    EXPECT_EQ(stream.GetEvent(), slice);
    EXPECT_EQ(stream.slices, 1);
    ASSERT_TRUE(stream.OnEvent(*consumer.Consume(0, Hex("00 00 00 01 09 F0")), &out));
    EXPECT_EQ(stream.GetState(), kStateAccessUnitDelimiter);
    // A plain base event carries no H.264 header, so no handler fits and the call fails.
    EXPECT_FALSE(stream.OnEvent(VQS::BaseEvent(), &out));
}

// Slices made by hand, as the tracker sees them; 4-bit frame_num and pic_order_cnt_lsb.
H264HdrSlice Slice(uint32_t frame_num, uint32_t lsb, uint8_t ref_idc = 1, bool idr = false) {
    H264HdrSlice slice;
    // Set by hand, as no Parse call does it here.
    slice.valid = true;
    slice.nal_unit_type = idr ? kNalIdrSlice : kNalSlice;
    slice.nal_ref_idc = ref_idc;
    slice.frame_num = frame_num;
    slice.pic_order_cnt_lsb = lsb;
    return slice;
}

H264HdrSlice Field(uint32_t frame_num, bool bottom) {
    // The bottom field gets an order count one above the top field, which makes the two
    // distinguishable in the results.
    H264HdrSlice slice = Slice(frame_num, bottom ? 1 : 0);
    slice.field_pic_flag = 1;
    slice.bottom_field_flag = bottom;
    return slice;
}

struct Seen {
    bool new_picture;
    int32_t poc;
    // Lets ElementsAre compare whole entries.
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> Track(H264StateSlices& tracker, const std::vector<H264HdrSlice>& slices) {
    std::vector<Seen> seen;
    for (const H264HdrSlice& slice : slices) {
        tracker.AddSlice(slice);
        // Both answers describe the slice added last, so they are taken before the next one goes
        // in.
        seen.push_back({tracker.IsNewPicture(), tracker.GetPicOrderCnt()});
    }
    return seen;
}

TEST(H264StateSlices, ExtendsTheOrderCountOfType0AcrossTheWrap) {
    H264StateSlices tracker;
    // Four bits wrap at 16. From 12 to 2 the value falls by 10, more than half the range, so a
    // wrap is assumed and the count is 16 + 2 = 18.
    EXPECT_THAT(Track(tracker, {Slice(0, 0, 1, true), Slice(1, 6), Slice(2, 12), Slice(3, 2)}),
                testing::ElementsAre(Seen{true, 0}, Seen{true, 6}, Seen{true, 12}, Seen{true, 18}));
    // An IDR with another idr_pic_id counts one on.
    tracker.Reset();
    H264HdrSlice second = Slice(0, 0, 1, true);
    // Both slices agree in frame_num and order count, so this id alone shows that a second picture
    // begins.
    second.idr_pic_id = 1;
    EXPECT_THAT(Track(tracker, {Slice(0, 0, 1, true), second}),
                testing::ElementsAre(Seen{true, 0}, Seen{true, 1}));
}

TEST(H264StateSlices, CountsType2FromFrameNumbers) {
    const auto type2 = [](H264HdrSlice slice) {
        slice.pic_order_cnt_type = 2;
        return slice;
    };
    H264StateSlices tracker;
    // The count is twice the frame number, less one for a non-reference picture: frame 3 gives 6,
    // frame 4 gives 2 * 4 - 1 = 7.
    EXPECT_THAT(Track(tracker, {type2(Slice(0, 0, 1, true)), type2(Slice(1, 0)), type2(Slice(2, 0)),
                                type2(Slice(3, 0)), type2(Slice(4, 0, 0))}),
                testing::ElementsAre(Seen{true, 0}, Seen{true, 2}, Seen{true, 4}, Seen{true, 6},
                                     Seen{true, 7}));
}

TEST(H264StateSlices, CountsType1FromTheCycle) {
    // 8.2.1.2 by hand: a cycle {4, 2}; frame 5 (reference) is 2 * 6 + 4 = 16, frame 6 as a
    // non-reference picture is absFrameNum 5: 2 * 6 + 4 - 1 = 15.
    const auto type1 = [](H264HdrSlice slice) {
        slice.pic_order_cnt_type = 1;
        slice.log2_max_pic_order_cnt_lsb_minus4 = 12;  // no wrap to make up for
        slice.num_ref_frames_in_pic_order_cnt_cycle = 2;
        slice.offset_for_ref_frame[0] = 4;
        slice.offset_for_ref_frame[1] = 2;
        slice.offset_for_non_ref_pic = -1;
        return slice;
    };
    H264StateSlices tracker;
    const auto seen =
        Track(tracker, {type1(Slice(0, 0, 1, true)), type1(Slice(5, 0)), type1(Slice(6, 0, 0))});
    // Frame 5 has (5 - 1) / 2 = 2 whole cycles of 4 + 2 behind it, and the first offset, 4, is
    // added.
    EXPECT_EQ(seen[1].poc, 16);
    EXPECT_EQ(seen[2].poc, 15);
}

TEST(H264StateSlices, FindsTheFirstSliceOfEachPicture) {
    H264StateSlices tracker;
    H264HdrSlice second = Slice(1, 4);
    second.first_mb_in_slice = 100;
    // A slice at macroblock 100 after one at 0 continues the picture. The same position again does
    // not move forward, so it must belong to a new picture.
    H264HdrSlice repeated = second;
    EXPECT_THAT(Track(tracker, {Slice(1, 4), second, repeated}),
                testing::ElementsAre(Seen{true, 4}, Seen{false, 4}, Seen{true, 4}));

    // Fields of one frame_num pair up; a third field starts the next picture.
    tracker.Reset();
    EXPECT_THAT(Track(tracker, {Field(2, false), Field(2, true), Field(2, false)}),
                testing::ElementsAre(Seen{true, 0}, Seen{false, 1}, Seen{true, 0}));

    // A delimiter forces a new picture for frames only.
    tracker.Reset();
    Track(tracker, {Slice(1, 4)});
    tracker.ForceNewPicture();
    H264HdrSlice same = Slice(1, 4);
    // Without the forced start, a slice at macroblock 10 after one at 0 would continue the
    // picture.
    same.first_mb_in_slice = 10;
    EXPECT_THAT(Track(tracker, {same}), testing::ElementsAre(Seen{true, 4}));
    tracker.Reset();
    Track(tracker, {Field(3, false)});
    tracker.ForceNewPicture();
    H264HdrSlice top = Field(3, false);
    // The same step as for the frame above, but the slice belongs to a field, so the request has
    // no effect and the picture goes on.
    top.first_mb_in_slice = 10;
    EXPECT_FALSE(Track(tracker, {top})[0].new_picture);
}

}  // namespace
}  // namespace VQS_H264
