/*
 * Routes each header event to the handler for its header type. OnEvent gives Dispatch the six
 * handlers, and each base handler passes its own state constant to Handled with the event and
 * `out`.
 */
#include "streamparser/hevc/HEVCStream.h"

namespace VQS_HEVC {

bool HEVCStream::OnEvent(const VQS::BaseEvent& event, uint32_t* out) {
    // These point to virtual members, so a call through them runs the override of a derived class,
    // which must call the base version itself.
    return Dispatch(event, out, &HEVCStream::OnSPS, &HEVCStream::OnVPS, &HEVCStream::OnPPS,
                    &HEVCStream::OnSlice, &HEVCStream::OnAccessUnitDelimiter, &HEVCStream::OnSEI);
}

bool HEVCStream::OnVPS(const HEVCEvent<HEVCHdrVPS>& event, uint32_t* out) {
    return Handled(kStateVPS, event, out);
}

bool HEVCStream::OnSPS(const HEVCEvent<HEVCHdrSPS>& event, uint32_t* out) {
    return Handled(kStateSPS, event, out);
}

bool HEVCStream::OnPPS(const HEVCEvent<HEVCHdrPPS>& event, uint32_t* out) {
    return Handled(kStatePPS, event, out);
}

bool HEVCStream::OnSlice(const HEVCEvent<HEVCHdrSlice>& event, uint32_t* out) {
    return Handled(kStateSlice, event, out);
}

bool HEVCStream::OnAccessUnitDelimiter(const HEVCEvent<HEVCHdrAccessUD>& event, uint32_t* out) {
    return Handled(kStateAccessUnitDelimiter, event, out);
}

bool HEVCStream::OnSEI(const HEVCEvent<HEVCHdrSEI>& event, uint32_t* out) {
    return Handled(kStateSEI, event, out);
}

}  // namespace VQS_HEVC
