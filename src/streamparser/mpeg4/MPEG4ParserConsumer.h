// Turns the start-code units of an ISO/IEC 14496-2 visual stream into header events. It keeps the
// current video object layer, which every VOP is read against, and the clock that gives every
// VOP event its display time.
#pragma once

#include "streamparser/BaseConsumer.h"
#include "streamparser/mpeg4/MPEG4VideoHeaders.h"
#include "streamparser/mpeg4/MPEG4VopClock.h"

namespace VQS_MPEG4 {

class MPEG4StreamDescriptor;

class MPEG4ParserConsumer : public VQS::BaseParserConsumer {
public:
    // One unit with its start code. The event and its header stay valid until the next call.
    // Null for a unit that no header accepts, a VOP before any layer and a VOP not coded.
    VQS::BaseEvent* Consume(uint64_t position, ByteView unit) override;
    // Lets VOPs be read before a layer arrives in the stream; a layer that does replaces it.
    void LoadVideoObjectLayer(const MPEG4HdrVidObjLayer& vol) { vol_.header = vol; }
    // The layer that the descriptor found.
    void LoadVideoObjectLayer(const MPEG4StreamDescriptor& descriptor);

    const MPEG4HdrVidObjLayer& GetCurrentVol() const { return vol_.header; }

private:
    Record<MPEG4HdrVidObjLayer> vol_;  // the current layer
    Record<MPEG4HdrUD> user_data_;
    Record<MPEG4HdrGOV> gov_;
    Record<MPEG4HdrVidObj> video_object_;
    Record<MPEG4HdrVidObjPlane> vop_;
    Record<MPEG4HdrVisObjStart> visual_object_;
    Record<MPEG4HdrVisObjSeqStart> sequence_;
    // Counts the VOPs that are not coded too: a later VOP's time base counts on from theirs.
    MPEG4VopClock clock_;
};

}  // namespace VQS_MPEG4
