// Builds the pictures of an MPEG-4 Part 2 GOP from its access units: each VOP is one picture of
// its own bytes, at the first time known since the previous VOP (its own first), and a sync
// sample when it is an I-VOP. Untimed VOPs are presented in the order they arrived; when every VOP
// of the GOP has a time they are presented in the order of their times, so that each lasts until
// the next one shown rather than until the next one decoded.
#pragma once

#include <memory>
#include <vector>

#include "muxer/video/Picture.h"

namespace ZOLTMUX {

class PictureCollectorMPEG4 : public AcessUnitVisitor {
public:
    // 30000/1001 frames a second, rounded down: each VOP lasts this until the next one's time.
    static constexpr uint32_t kFrameDuration = 333333;

    explicit PictureCollectorMPEG4(PictureGopBase* gop) : gop_(gop) {}

    // Visits the units in order and hands on the last picture that a VOP filled.
    void Collect(const std::vector<AcessUnitBase*>& units);
    // Appends a byte range to the open picture, opening one when there is none.
    void AddNal(int64_t position, uint32_t size);
    // Keeps the open picture for the GOP once a VOP has filled it.
    void ClosePicture();

    void VisitMPEG4HdrVidObjLayer(AcessUnit<VQS_MPEG4::MPEG4HdrVidObjLayer>* unit) override;
    void VisitMPEG4HdrVidObjPlane(AcessUnit<VQS_MPEG4::MPEG4HdrVidObjPlane>* unit) override;
    void VisitMPEG4HdrOther(AcessUnitBase* unit) override;
    void VisitMPEG4HdrVisObjSeqStart(AcessUnit<VQS_MPEG4::MPEG4HdrVisObjSeqStart>* unit) override;

private:
    void CaptureTime(const AcessUnitBase& unit);

    PictureGopBase* gop_;
    std::unique_ptr<PictureBase> open_;
    // A VOP has filled the open picture.
    bool closing_allowed_ = false;
    REFERENCE_TIME pending_time_ = kNoTime;
    // In decode order, until their display keys are known.
    std::vector<std::unique_ptr<PictureBase>> pictures_;
};

}  // namespace ZOLTMUX
