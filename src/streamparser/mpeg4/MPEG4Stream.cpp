/*
 * Routes a header event to the handler for its header type. The handlers differ only in the state
 * constant that they give to Handled, along with the event, the answer kHandled and the caller's
 * out.
 */
#include "streamparser/mpeg4/MPEG4Stream.h"

namespace VQS_MPEG4 {

bool MPEG4Stream::OnEvent(const VQS::BaseEvent& event, uint32_t* out) {
    // A pointer to a virtual member calls the override of the object's own class, so naming the
    // handlers of this class still reaches those of an engine that derives from it.
    return Dispatch(event, out, &MPEG4Stream::OnUserData, &MPEG4Stream::OnGOV,
                    &MPEG4Stream::OnVidObj, &MPEG4Stream::OnVidObjLayer,
                    &MPEG4Stream::OnVidObjPlane, &MPEG4Stream::OnVisObjStart,
                    &MPEG4Stream::OnVisObjSeqStart);
}

bool MPEG4Stream::OnUserData(const MPEG4Event<MPEG4HdrUD>& event, uint32_t* out) {
    return Handled(kStateUserData, event, kHandled, out);
}

bool MPEG4Stream::OnGOV(const MPEG4Event<MPEG4HdrGOV>& event, uint32_t* out) {
    return Handled(kStateGOV, event, kHandled, out);
}

bool MPEG4Stream::OnVidObj(const MPEG4Event<MPEG4HdrVidObj>& event, uint32_t* out) {
    return Handled(kStateVidObj, event, kHandled, out);
}

bool MPEG4Stream::OnVidObjLayer(const MPEG4Event<MPEG4HdrVidObjLayer>& event, uint32_t* out) {
    return Handled(kStateVidObjLayer, event, kHandled, out);
}

bool MPEG4Stream::OnVidObjPlane(const MPEG4Event<MPEG4HdrVidObjPlane>& event, uint32_t* out) {
    return Handled(kStateVidObjPlane, event, kHandled, out);
}

bool MPEG4Stream::OnVisObjStart(const MPEG4Event<MPEG4HdrVisObjStart>& event, uint32_t* out) {
    return Handled(kStateVisObjStart, event, kHandled, out);
}

bool MPEG4Stream::OnVisObjSeqStart(const MPEG4Event<MPEG4HdrVisObjSeqStart>& event, uint32_t* out) {
    return Handled(kStateVisObjSeqStart, event, kHandled, out);
}

}  // namespace VQS_MPEG4
