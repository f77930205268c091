// An ISO/IEC 14496-2 visual stream of header events, with one handler per kind of header for the
// engine to override.
#pragma once

#include "streamparser/BaseStream.h"
#include "streamparser/mpeg4/MPEG4VideoHeaders.h"

namespace VQS_MPEG4 {

// The kind of the last header handled.
enum E_MPEG4StreamState : uint32_t {
    kStateUserData = 0,
    kStateGOV = 1,
    kStateVidObj = 2,
    kStateVidObjLayer = 3,
    kStateVidObjPlane = 4,
    kStateVisObjStart = 5,
    kStateVisObjSeqStart = 6,
};

template <class Header>
using MPEG4Event = VQS::BaseEventParser<Header>;

// Each handler notes the kind of the header, answers 1 through `out` and returns true; an
// override does its own work first and then calls the base version.
class MPEG4Stream : public VQS::CodecStream<E_MPEG4StreamState> {
public:
    using CodecStream::CodecStream;

    // False for an event of none of the seven kinds.
    bool OnEvent(const VQS::BaseEvent& event, uint32_t* out) override;

    virtual bool OnUserData(const MPEG4Event<MPEG4HdrUD>& event, uint32_t* out);
    virtual bool OnGOV(const MPEG4Event<MPEG4HdrGOV>& event, uint32_t* out);
    virtual bool OnVidObj(const MPEG4Event<MPEG4HdrVidObj>& event, uint32_t* out);
    virtual bool OnVidObjLayer(const MPEG4Event<MPEG4HdrVidObjLayer>& event, uint32_t* out);
    virtual bool OnVidObjPlane(const MPEG4Event<MPEG4HdrVidObjPlane>& event, uint32_t* out);
    virtual bool OnVisObjStart(const MPEG4Event<MPEG4HdrVisObjStart>& event, uint32_t* out);
    virtual bool OnVisObjSeqStart(const MPEG4Event<MPEG4HdrVisObjSeqStart>& event, uint32_t* out);

private:
    static constexpr uint32_t kHandled = 1;
};

}  // namespace VQS_MPEG4
