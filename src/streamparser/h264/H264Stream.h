// An H.264 stream of header events, with one handler per kind of header for the engine to
// override, and the picture tracker that finds where pictures begin and orders them.
#pragma once

#include "streamparser/BaseStream.h"
#include "streamparser/h264/H264Extensions.h"

namespace VQS_H264 {

enum E_H264StreamState : uint32_t {
    kStateSeqParSet = 0,
    kStatePictParSet = 1,
    kStateSEI = 2,
    kStateSlice = 3,
    kStateAccessUnitDelimiter = 4,
    kStateFiller = 5,
    kStateSubSetSPS = 6,
    kStateSliceExt = 7,
    kStateNalPrev = 8,
};

template <class Header>
using H264Event = VQS::BaseEventParser<Header>;

// Each handler notes the kind of the header, answers its start-code length through `out` and
// returns true; an override does its own work first and then calls the base version.
class H264Stream : public VQS::CodecStream<E_H264StreamState> {
public:
    using CodecStream::CodecStream;

    // False for an event of none of the nine kinds.
    bool OnEvent(const VQS::BaseEvent& event, uint32_t* out) override;

    virtual bool OnSeqParSet(const H264Event<H264HdrSeqParSet>& event, uint32_t* out);
    virtual bool OnPictParSet(const H264Event<H264HdrPictParSet>& event, uint32_t* out);
    virtual bool OnSEI(const H264Event<H264HdrSEI>& event, uint32_t* out);
    virtual bool OnSlice(const H264Event<H264HdrSlice>& event, uint32_t* out);
    virtual bool OnAccessUnitDelimiter(const H264Event<H264HdrAccessUD>& event, uint32_t* out);
    virtual bool OnFiller(const H264Event<H264HdrFiller>& event, uint32_t* out);
    virtual bool OnSubSetSPS(const H264Event<H264HdrSubSetSPS>& event, uint32_t* out);
    virtual bool OnSliceExt(const H264Event<H264HdrSliceExt>& event, uint32_t* out);
    virtual bool OnNalPrev(const H264Event<H264HdrNalPrev>& event, uint32_t* out);
};

// Follows the slices of a stream in decode order: derives each picture's order count
// (ITU-T H.264 8.2.1, types 0 to 2), extended across wrap-around and IDR pictures so that it
// keeps growing, and tells whether a slice starts a new picture (a frame or a field pair).
class H264StateSlices {
public:
    H264StateSlices() = default;
    H264StateSlices(const H264StateSlices&) = default;
    H264StateSlices& operator=(const H264StateSlices&) = default;
    virtual ~H264StateSlices() = default;

    void Reset();
    void AddSlice(const H264HdrSlice& slice);
    bool IsNewPicture() const { return new_picture_; }
    int32_t GetPicOrderCnt() const { return pic_order_cnt_; }
    // The next frame slice starts a new picture, as after an access unit delimiter.
    void ForceNewPicture() { force_new_picture_ = true; }
    // The first-slice test of 7.4.1.2.4; reads and clears the force flag.
    bool IsFirstSliceOfPicture(const H264HdrSlice& previous, const H264HdrSlice& slice);
    // For a field slice: whether it opens a field pair, by the parities seen so far.
    bool IsFirstFieldOfPair(const H264HdrSlice& slice);

private:
    void DecodePicOrderCnt(const H264HdrSlice& slice);
    void DecodeType0(const H264HdrSlice& slice);
    void DecodeType1(const H264HdrSlice& slice, uint32_t max_frame_num);
    void DecodeType2(const H264HdrSlice& slice, uint32_t max_frame_num);
    void SetFieldOrderCounts(const H264HdrSlice& slice, int32_t top, int32_t bottom);

    uint32_t picture_frame_num_ = UINT32_MAX;  // of the slice that last started a picture
    H264HdrSlice previous_;
    int32_t pic_order_cnt_ = 0;
    bool new_picture_ = true;
    bool top_field_seen_ = false;
    bool bottom_field_seen_ = false;
    bool force_new_picture_ = false;

    int32_t PicOrderCntMsb_ = 0;
    int32_t prevPicOrderCntLsb_ = 0;
    int32_t prevPicOrderCntMsb_ = 0;
    int32_t prevFrameNum_ = 0;
    int32_t BottomFieldOrderCnt_ = 0;
    int32_t TopFieldOrderCnt_ = 0;
    int32_t picture_poc_ = 0;  // this picture's count before the extension
    int32_t poc_extension_ = 0;
    int32_t previous_picture_poc_ = 0;
    int32_t absFrameNum_ = 0;
    int32_t FrameNumOffset_ = 0;
    int32_t ExpectedDeltaPerPicOrderCntCycle_ = 0;
    int32_t picOrderCntCycleCnt_ = 0;
    int32_t frameNumInPicOrderCntCycle_ = 0;
    int32_t expectedPicOrderCnt_ = 0;
    int32_t prevFrameNumOffset_ = 0;
};

}  // namespace VQS_H264
