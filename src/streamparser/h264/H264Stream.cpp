/*
 * Routes parsed H.264 header events to one handler per kind and, separately, works out from slice
 * headers where pictures begin and how they are ordered. Slices enter the tracker through
 * AddSlice, which derives the slice's order count by the method its pic_order_cnt_type selects,
 * then compares the slice with the preceding one. At a boundary it adjusts a running extension and
 * publishes the extended count. Slices must arrive in decode order, because each count builds on
 * values saved from earlier slices.
 */
#include "streamparser/h264/H264Stream.h"

#include <algorithm>

namespace VQS_H264 {
namespace {

// Order counts wrap as 32-bit two's complement numbers, as a long stream may make them.
int32_t Wrap(int64_t value) {
    // The unsigned steps keep the low 32 bits, so 2147483648 becomes -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// Adds as unsigned because signed overflow is undefined in C++, while unsigned sums wrap.
int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

uint32_t PowerOfTwo(uint32_t exponent) {
    // The modulo keeps the shift defined for any exponent; 32 gives 1, the same as 0.
    return uint32_t{1} << (exponent % 32);
}

uint32_t MaxPicOrderCntLsb(const H264HdrSlice& slice) {
    return PowerOfTwo(slice.log2_max_pic_order_cnt_lsb_minus4 + 4);
}

}  // namespace

bool H264Stream::OnEvent(const VQS::BaseEvent& event, uint32_t* out) {
    // These are pointers to virtual members, so a call through them reaches a derived class's
    // override.
    return Dispatch(event, out, &H264Stream::OnSeqParSet, &H264Stream::OnPictParSet,
                    &H264Stream::OnSEI, &H264Stream::OnSlice, &H264Stream::OnAccessUnitDelimiter,
                    &H264Stream::OnFiller, &H264Stream::OnSubSetSPS, &H264Stream::OnSliceExt,
                    &H264Stream::OnNalPrev);
}

bool H264Stream::OnSeqParSet(const H264Event<H264HdrSeqParSet>& event, uint32_t* out) {
    return Handled(kStateSeqParSet, event, out);
}

bool H264Stream::OnPictParSet(const H264Event<H264HdrPictParSet>& event, uint32_t* out) {
    return Handled(kStatePictParSet, event, out);
}

bool H264Stream::OnSEI(const H264Event<H264HdrSEI>& event, uint32_t* out) {
    return Handled(kStateSEI, event, out);
}

bool H264Stream::OnSlice(const H264Event<H264HdrSlice>& event, uint32_t* out) {
    return Handled(kStateSlice, event, out);
}

bool H264Stream::OnAccessUnitDelimiter(const H264Event<H264HdrAccessUD>& event, uint32_t* out) {
    return Handled(kStateAccessUnitDelimiter, event, out);
}

bool H264Stream::OnFiller(const H264Event<H264HdrFiller>& event, uint32_t* out) {
    return Handled(kStateFiller, event, out);
}

bool H264Stream::OnSubSetSPS(const H264Event<H264HdrSubSetSPS>& event, uint32_t* out) {
    return Handled(kStateSubSetSPS, event, out);
}

bool H264Stream::OnSliceExt(const H264Event<H264HdrSliceExt>& event, uint32_t* out) {
    return Handled(kStateSliceExt, event, out);
}

bool H264Stream::OnNalPrev(const H264Event<H264HdrNalPrev>& event, uint32_t* out) {
    return Handled(kStateNalPrev, event, out);
}

void H264StateSlices::Reset() {
    *this = H264StateSlices();
}

void H264StateSlices::AddSlice(const H264HdrSlice& slice) {
    // The count must be decoded first, since the code below reads picture_poc_. Further slices of
    // the same picture are decoded again and arrive at the same count.
    DecodePicOrderCnt(slice);

    new_picture_ = false;
    if (IsFirstSliceOfPicture(previous_, slice)) {
        // Keep the order count growing where the stream's own restarts or wraps.
        const int64_t half = MaxPicOrderCntLsb(slice) / 2;
        // Widened to 64 bits so that the differences below cannot overflow.
        const int64_t previous = previous_picture_poc_;
        const int64_t current = picture_poc_;
        if (previous_.IsValid() && slice.IsValid() && previous_.IsIDR() && slice.IsIDR() &&
            previous_.idr_pic_id != slice.idr_pic_id) {
            // Two IDR pictures in a row may both count from 0; one extra step keeps their
            // published counts apart.
            poc_extension_ = WrapAdd(poc_extension_, 1);
        } else if (current < previous && previous - current >= half) {
            // A fall of half the range or more counts as a restart. With a range of 16, going from
            // 14 to 0 adds 16, so the published count goes from 14 to 16.
            poc_extension_ = Wrap(int64_t{poc_extension_} + MaxPicOrderCntLsb(slice));
        } else if (current > previous && current - previous > half + 2) {
            // A large jump upwards undoes a range. With a range of 16 the jump must exceed 10:
            // from 2 to 14 subtracts 16 and publishes -2.
            poc_extension_ = Wrap(int64_t{poc_extension_} - MaxPicOrderCntLsb(slice));
        }
        // Kept without the extension, because the next comparison is between unextended counts.
        previous_picture_poc_ = picture_poc_;
        // The second field of a pair also updates this, although it does not set new_picture_.
        pic_order_cnt_ = WrapAdd(poc_extension_, picture_poc_);

        if (!slice.field_pic_flag) {
            new_picture_ = true;
        } else {
            // An IDR field after a non-IDR slice, a switch between frame and field coding or a new
            // frame_num opens a new pair. Both parities are forgotten so that this field counts as
            // its first.
            if ((slice.IsIDR() && previous_.IsValid() && !previous_.IsIDR()) ||
                previous_.field_pic_flag != slice.field_pic_flag ||
                picture_frame_num_ != slice.frame_num) {
                new_picture_ = true;
                top_field_seen_ = false;
                bottom_field_seen_ = false;
            }
            // Must follow the clearing above, and must run even when new_picture_ is already true,
            // because it records this field's parity.
            if (IsFirstFieldOfPair(slice)) {
                new_picture_ = true;
            }
        }
        picture_frame_num_ = slice.frame_num;
    }
    // Stored last, as the tests above compare against the preceding slice.
    previous_ = slice;
}

// Returns true when both parities were already seen: top, bottom, top with one frame_num gives
// true at the third field. The first field after a clear gives false, and AddSlice marks that
// picture itself.
bool H264StateSlices::IsFirstFieldOfPair(const H264HdrSlice& slice) {
    bool& seen = slice.bottom_field_flag ? bottom_field_seen_ : top_field_seen_;
    const bool third = top_field_seen_ && bottom_field_seen_;
    if (third) {
        top_field_seen_ = false;
        bottom_field_seen_ = false;
    }
    seen = true;
    return third;
}

bool H264StateSlices::IsFirstSliceOfPicture(const H264HdrSlice& previous,
                                            const H264HdrSlice& slice) {
    // Taken before any return, so one request affects one comparison at most, even if another test
    // decides it.
    const bool forced = force_new_picture_;
    force_new_picture_ = false;
    // An equal first_mb_in_slice means the macroblocks start over, as with pictures of one slice
    // that each begin at 0.
    if (!previous.IsValid() || !slice.IsValid() ||
        (previous.IsIDR() && slice.IsIDR() && previous.idr_pic_id != slice.idr_pic_id) ||
        previous.pic_parameter_set_id != slice.pic_parameter_set_id ||
        previous.frame_num != slice.frame_num || previous.field_pic_flag != slice.field_pic_flag ||
        previous.first_mb_in_slice == slice.first_mb_in_slice) {
        return true;
    }
    const bool fields = previous.field_pic_flag != 0;
    // Opposite parity separates two fields, so a true result may mean a new field and not a new
    // picture. The force flag counts for frame slices alone.
    if ((fields && previous.bottom_field_flag != slice.bottom_field_flag) || (!fields && forced)) {
        return true;
    }
    switch (previous.pic_order_cnt_type) {
        case 0:
            return (!fields && previous.pic_order_cnt_lsb != slice.pic_order_cnt_lsb) ||
                   previous.delta_pic_order_cnt_bottom != slice.delta_pic_order_cnt_bottom;
        case 1:
            return previous.delta_pic_order_cnt != slice.delta_pic_order_cnt;
        default:
            // Type 2 counts follow from frame_num, which was compared above.
            return false;
    }
}

void H264StateSlices::DecodePicOrderCnt(const H264HdrSlice& slice) {
    const uint32_t max_frame_num = PowerOfTwo(slice.log2_max_frame_num_minus4 + 4);
    switch (slice.pic_order_cnt_type) {
        case 0:
            DecodeType0(slice);
            break;
        case 1:
            DecodeType1(slice, max_frame_num);
            break;
        case 2:
            DecodeType2(slice, max_frame_num);
            break;
        default:
            break;
    }
}

// A frame sets both counts and takes the lower: 8 and 9 give 8. A field sets its own parity's
// count and leaves the other as it was.
void H264StateSlices::SetFieldOrderCounts(const H264HdrSlice& slice, int32_t top, int32_t bottom) {
    if (!slice.field_pic_flag) {
        TopFieldOrderCnt_ = top;
        BottomFieldOrderCnt_ = bottom;
        picture_poc_ = std::min(top, bottom);
    } else if (!slice.bottom_field_flag) {
        TopFieldOrderCnt_ = top;
        picture_poc_ = top;
    } else {
        BottomFieldOrderCnt_ = bottom;
        picture_poc_ = bottom;
    }
}

// 8.2.1.1.
void H264StateSlices::DecodeType0(const H264HdrSlice& slice) {
    if (slice.IsIDR()) {
        prevPicOrderCntMsb_ = 0;
        prevPicOrderCntLsb_ = 0;
    }
    const int64_t max_lsb = MaxPicOrderCntLsb(slice);
    const auto lsb = static_cast<int64_t>(slice.pic_order_cnt_lsb);
    const int64_t prev_lsb = prevPicOrderCntLsb_;
    // The low bits wrapped if they fell by half the range or more. With a range of 16 and a
    // previous MSB of 0, going from 14 to 2 gives MSB 16 and count 18. The next branch handles the
    // step back, from 2 to 14.
    if (lsb < prev_lsb && prev_lsb - lsb >= max_lsb / 2) {
        PicOrderCntMsb_ = Wrap(prevPicOrderCntMsb_ + max_lsb);
    } else if (lsb > prev_lsb && lsb - prev_lsb > max_lsb / 2) {
        PicOrderCntMsb_ = Wrap(prevPicOrderCntMsb_ - max_lsb);
    } else {
        PicOrderCntMsb_ = prevPicOrderCntMsb_;
    }
    const int32_t value = Wrap(PicOrderCntMsb_ + lsb);
    SetFieldOrderCounts(
        slice, value, WrapAdd(value, slice.field_pic_flag ? 0 : slice.delta_pic_order_cnt_bottom));
    prevFrameNum_ = static_cast<int32_t>(slice.frame_num);
    // Later slices are measured from reference pictures, so a non-reference picture must not move
    // the base.
    if (slice.nal_ref_idc != 0) {
        prevPicOrderCntLsb_ = static_cast<int32_t>(lsb);
        prevPicOrderCntMsb_ = PicOrderCntMsb_;
    }
}

// 8.2.1.2.
void H264StateSlices::DecodeType1(const H264HdrSlice& slice, uint32_t max_frame_num) {
    const auto frame_num = static_cast<int32_t>(slice.frame_num);
    if (slice.IsIDR()) {
        FrameNumOffset_ = 0;
    } else if (frame_num < prevFrameNum_ && !slice.gaps_in_frame_num_value_allowed_flag) {
        FrameNumOffset_ = Wrap(int64_t{prevFrameNumOffset_} + max_frame_num);
    } else {
        FrameNumOffset_ = prevFrameNumOffset_;
    }
    // The limit keeps the loops below inside offset_for_ref_frame.
    const uint32_t cycle = std::min<uint32_t>(slice.num_ref_frames_in_pic_order_cnt_cycle,
                                              kMaxRefFramesInPicOrderCntCycle);
    // An empty cycle gives 0, which also skips the division by cycle below.
    absFrameNum_ = cycle != 0 ? WrapAdd(FrameNumOffset_, frame_num) : 0;
    // A non-reference picture is counted from the reference frame before it;
    // offset_for_non_ref_pic is added later.
    if (slice.nal_ref_idc == 0 && absFrameNum_ > 0) {
        --absFrameNum_;
    }
    uint32_t expected_delta = 0;
    for (uint32_t i = 0; i < cycle; ++i) {
        expected_delta += static_cast<uint32_t>(slice.offset_for_ref_frame[i]);
    }
    ExpectedDeltaPerPicOrderCntCycle_ = static_cast<int32_t>(expected_delta);
    uint32_t expected = 0;
    // Whole cycles first, then the part of the current one. With offsets 2 and 4 and absFrameNum_
    // 4, frames is 3: one cycle gives 6, and both offsets add 6 more, making 12.
    if (absFrameNum_ > 0) {
        const auto frames = static_cast<uint32_t>(absFrameNum_ - 1);
        picOrderCntCycleCnt_ = static_cast<int32_t>(frames / cycle);
        frameNumInPicOrderCntCycle_ = static_cast<int32_t>(frames % cycle);
        expected = static_cast<uint32_t>(picOrderCntCycleCnt_) * expected_delta;
        for (int32_t i = 0; i <= frameNumInPicOrderCntCycle_; ++i) {
            expected += static_cast<uint32_t>(slice.offset_for_ref_frame[i]);
        }
    }
    if (slice.nal_ref_idc == 0) {
        expected += static_cast<uint32_t>(slice.offset_for_non_ref_pic);
    }
    expectedPicOrderCnt_ = static_cast<int32_t>(expected);
    const int32_t top = WrapAdd(expectedPicOrderCnt_, slice.delta_pic_order_cnt[0]);
    // A bottom field applies delta_pic_order_cnt[0] itself. In a frame that delta is already in
    // top, and the bottom adds delta_pic_order_cnt[1].
    const int32_t bottom =
        slice.field_pic_flag
            ? WrapAdd(WrapAdd(expectedPicOrderCnt_, slice.offset_for_top_to_bottom_field),
                      slice.delta_pic_order_cnt[0])
            : WrapAdd(WrapAdd(top, slice.offset_for_top_to_bottom_field),
                      slice.delta_pic_order_cnt[1]);
    SetFieldOrderCounts(slice, top, bottom);
    prevFrameNum_ = frame_num;
    prevFrameNumOffset_ = FrameNumOffset_;
}

// 8.2.1.3.
void H264StateSlices::DecodeType2(const H264HdrSlice& slice, uint32_t max_frame_num) {
    const auto frame_num = static_cast<int32_t>(slice.frame_num);
    if (slice.IsIDR()) {
        FrameNumOffset_ = 0;
        SetFieldOrderCounts(slice, 0, 0);
    } else {
        if (frame_num < prevFrameNum_) {
            const bool wraps = !slice.gaps_in_frame_num_value_allowed_flag ||
                               static_cast<uint32_t>(prevFrameNum_) + 1 == max_frame_num;
            FrameNumOffset_ =
                wraps ? Wrap(int64_t{prevFrameNumOffset_} + max_frame_num) : prevFrameNumOffset_;
        } else {
            FrameNumOffset_ = prevFrameNumOffset_;
        }
        // Reference pictures get even counts and non-reference ones the odd count just below.
        // Offset 16 with frame_num 1 gives 34, or 33 for a non-reference picture.
        const int32_t value =
            Wrap(2 * (int64_t{FrameNumOffset_} + frame_num) - (slice.nal_ref_idc == 0 ? 1 : 0));
        SetFieldOrderCounts(slice, value, value);
    }
    // Saved for non-reference slices too, unlike the base of type 0.
    prevFrameNum_ = frame_num;
    prevFrameNumOffset_ = FrameNumOffset_;
}

}  // namespace VQS_H264
