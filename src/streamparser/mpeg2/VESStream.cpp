/*
 * Sorts MPEG-2 video events by the type of their header. OnEvent gives Dispatch one handler for
 * each of the eight header records, and each handler passes its own state constant, the event and
 * `out` to Note and returns what Note answers. A handler missing from the list in OnEvent is not
 * offered to Dispatch.
 */
#include "streamparser/mpeg2/VESStream.h"

namespace VQS_VES {

bool VESStream::OnEvent(const VQS::BaseEvent& event, uint32_t* out) {
    return Dispatch(event, out, &VESStream::OnSlice, &VESStream::OnPictureHdr,
                    &VESStream::OnPictureCodingExt, &VESStream::OnUserData, &VESStream::OnSeqHdr,
                    &VESStream::OnSeqExt, &VESStream::OnGop, &VESStream::OnSeqDisplayExt);
}

bool VESStream::OnSeqHdr(const VESEvent<VESSeqHdr>& event, uint32_t* out) {
    return Note(kStateSeqHdr, event, out);
}

bool VESStream::OnSeqExt(const VESEvent<VESSeqExt>& event, uint32_t* out) {
    return Note(kStateSeqExt, event, out);
}

bool VESStream::OnGop(const VESEvent<VESGop>& event, uint32_t* out) {
    return Note(kStateGop, event, out);
}

bool VESStream::OnPictureHdr(const VESEvent<VESPictureHdr>& event, uint32_t* out) {
    return Note(kStatePictureHdr, event, out);
}

bool VESStream::OnPictureCodingExt(const VESEvent<VESPictureCodingExt>& event, uint32_t* out) {
    return Note(kStatePictureCodingExt, event, out);
}

// VESSliceHdr has no fields of its own, so the event tells that a slice was met, not what it
// holds.
bool VESStream::OnSlice(const VESEvent<VESSliceHdr>& event, uint32_t* out) {
    return Note(kStateSlice, event, out);
}

bool VESStream::OnSeqDisplayExt(const VESEvent<VESHdrSeqDisplayExt>& event, uint32_t* out) {
    return Note(kStateSeqDisplayExt, event, out);
}

bool VESStream::OnUserData(const VESEvent<VESHdrUserData>& event, uint32_t* out) {
    return Note(kStateUserData, event, out);
}

}  // namespace VQS_VES
