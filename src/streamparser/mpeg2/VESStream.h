// An ISO/IEC 13818-2 video stream of header events, with one handler per kind of header for the
// engine to override.
#pragma once

#include "streamparser/BaseStream.h"
#include "streamparser/mpeg2/VESHeaders.h"

namespace VQS_VES {

enum E_VESStreamState : uint32_t {
    kStateSeqHdr = 0,
    kStateSeqExt = 1,
    kStateGop = 2,
    kStatePictureHdr = 3,
    kStatePictureCodingExt = 4,
    kStateSeqDisplayExt = 5,
    kStateUserData = 6,
    kStateSlice = 7,
};

template <class Header>
using VESEvent = VQS::BaseEventParser<Header>;

// Each handler notes the kind of the header, writes 1 to `out` and returns true; an override does
// its own work first and then calls the base version.
class VESStream : public VQS::CodecStream<E_VESStreamState> {
public:
    using CodecStream::CodecStream;

    // False for an event of none of the eight kinds.
    bool OnEvent(const VQS::BaseEvent& event, uint32_t* out) override;

    virtual bool OnSeqHdr(const VESEvent<VESSeqHdr>& event, uint32_t* out);
    virtual bool OnSeqExt(const VESEvent<VESSeqExt>& event, uint32_t* out);
    virtual bool OnGop(const VESEvent<VESGop>& event, uint32_t* out);
    virtual bool OnPictureHdr(const VESEvent<VESPictureHdr>& event, uint32_t* out);
    virtual bool OnPictureCodingExt(const VESEvent<VESPictureCodingExt>& event, uint32_t* out);
    virtual bool OnSlice(const VESEvent<VESSliceHdr>& event, uint32_t* out);
    virtual bool OnSeqDisplayExt(const VESEvent<VESHdrSeqDisplayExt>& event, uint32_t* out);
    virtual bool OnUserData(const VESEvent<VESHdrUserData>& event, uint32_t* out);

private:
    static constexpr uint32_t kHandled = 1;

    bool Note(E_VESStreamState state, const VQS::BaseEvent& event, uint32_t* out) {
        return Handled(state, event, kHandled, out);
    }
};

}  // namespace VQS_VES
