// What is known of an ISO/IEC 13818-2 video stream before its first picture: the first sequence
// header, its extension and the picture header that follows them, found in a block of stream
// bytes such as the sequence header that a media type carries.
#pragma once

#include "streamparser/BaseStreamDescriptor.h"
#include "streamparser/mpeg2/VESHeaders.h"

namespace VQS_VES {

class VESStreamDetector : public VQS::BaseStreamDescriptor {
public:
    // True once a sequence header is followed by a picture header. With `want_coding_ext`, that
    // picture must be an I or P picture, and the picture coding extension after it is kept too.
    // The blob holds the bytes from the sequence header to the first unit after its extension.
    bool Detect(ByteView data, bool want_coding_ext);

    std::unique_ptr<VQS::BaseStreamDescriptor> Clone() const override {
        return std::make_unique<VESStreamDetector>(*this);
    }

    VESSeqHdr seq_hdr;
    VESSeqExt seq_ext;
    VESPictureHdr picture_hdr;
    VESPictureCodingExt picture_coding_ext;
};

}  // namespace VQS_VES
