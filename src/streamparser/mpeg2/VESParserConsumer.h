// Turns the start-code units of an ISO/IEC 13818-2 video stream into header events. It keeps the
// last unit of each kind as parsed.
#pragma once

#include "streamparser/BaseConsumer.h"
#include "streamparser/mpeg2/VESHeaders.h"

namespace VQS_VES {

class VESParserConsumer : public VQS::BaseParserConsumer {
public:
    // One unit with its start code. The event and its header stay valid until the next call.
    // Null for a unit of no known kind, or one that fails the strict checks of its header.
    VQS::BaseEvent* Consume(uint64_t position, ByteView unit) override;

    const VESSeqHdr& GetSeqHdr() const { return seq_hdr_.header; }
    const VESSeqExt& GetSeqExt() const { return seq_ext_.header; }

private:
    Record<VESSeqHdr> seq_hdr_;
    Record<VESSeqExt> seq_ext_;
    Record<VESGop> gop_;
    Record<VESPictureHdr> picture_hdr_;
    Record<VESPictureCodingExt> picture_coding_ext_;
    Record<VESHdrSeqDisplayExt> seq_display_ext_;
    Record<VESHdrUserData> user_data_;
    Record<VESSliceHdr> slice_;
};

}  // namespace VQS_VES
