// Builds the pictures of an MPEG-4 Part 2 GOP from its access units: each VOP is one picture of
// its own bytes and of the GOV in front of it, a sync sample when it is an I-VOP. A VOP keeps the
// first input time known since the previous VOP (its own first); one without takes its time from
// the stream's own clock, counted from the latest VOP that had one. The pictures are shown in the
// order of their times, and each lasts until the next one shown.
#pragma once

#include <memory>
#include <vector>

#include "muxer/video/Picture.h"

namespace ZOLTMUX {

// Where the VOPs' own clock meets the input times, carried from one GOP to the next.
struct Mpeg4Timeline {
    // The input time of the latest VOP that had one, and its time on the stream's clock; kNoTime
    // until a VOP had one or an untimed stream began.
    REFERENCE_TIME input = kNoTime;
    int64_t clock = 0;
    // Where the first VOP shown of an untimed stream begins.
    REFERENCE_TIME start = 0;
    // The time between the last two VOPs shown: how long a VOP lasts that nothing follows.
    REFERENCE_TIME step = 333333;
    // The layer's fixed_vop_time_increment, in 100 ns, which takes the place of `step`; kNoTime
    // when the layer states no fixed rate.
    REFERENCE_TIME fixed_step = kNoTime;
};

class PictureCollectorMPEG4 : public AcessUnitVisitor {
public:
    PictureCollectorMPEG4(PictureGopBase* gop, Mpeg4Timeline* timeline)
        : gop_(gop), timeline_(timeline) {}

    // Visits the units in order and hands on the pictures that the VOPs filled.
    void Collect(const std::vector<AcessUnitBase*>& units);
    // Appends a byte range to the open picture, opening one when there is none.
    void AddNal(int64_t position, uint32_t size);
    // Keeps the open picture for the GOP once a VOP has filled it.
    void ClosePicture();

    void VisitMPEG4HdrVidObjLayer(AcessUnit<VQS_MPEG4::MPEG4HdrVidObjLayer>* unit) override;
    void VisitMPEG4HdrVidObjPlane(AcessUnit<VQS_MPEG4::MPEG4HdrVidObjPlane>* unit) override;
    void VisitMPEG4HdrOther(AcessUnitBase* unit) override;
    void VisitMPEG4HdrVisObjSeqStart(AcessUnit<VQS_MPEG4::MPEG4HdrVisObjSeqStart>* unit) override;
    // A GOV opens the sample of the VOP after it: its time code is the time base from which that
    // VOP counts its seconds, and a decoder without it shows the VOP at another time, or drops
    // the B-VOPs after it. User data is left out.
    void VisitOther(AcessUnitBase* unit) override;

private:
    void CaptureTime(const AcessUnitBase& unit);
    // Times, display keys and durations of the collected pictures.
    void TimePictures();

    PictureGopBase* gop_;
    Mpeg4Timeline* timeline_;
    std::unique_ptr<PictureBase> open_;
    // A VOP has filled the open picture.
    bool closing_allowed_ = false;
    REFERENCE_TIME pending_time_ = kNoTime;
    // In decode order, until their display keys are known, each with its time on the clock.
    std::vector<std::unique_ptr<PictureBase>> pictures_;
    std::vector<int64_t> clocks_;
    int64_t open_clock_ = 0;
};

}  // namespace ZOLTMUX
