// What is known of an ISO/IEC 14496-2 visual stream outside its VOPs: the video object layer found
// in a block of configuration bytes (a media type's format block, a decoder configuration), its
// bytes as the blob, and the frame duration that the first VOPs after it suggest.
#pragma once

#include <memory>

#include "streamparser/BaseStreamDescriptor.h"
#include "streamparser/mpeg4/MPEG4VideoHeaders.h"

namespace VQS_MPEG4 {

class MPEG4StreamDescriptor : public VQS::BaseStreamDescriptor {
public:
    // 33 frames a second: the duration assumed until the VOPs tell another.
    static constexpr uint32_t kDefaultFrameDuration = 303030;

    MPEG4StreamDescriptor() = default;
    // The VOL position is not copied.
    MPEG4StreamDescriptor(const MPEG4StreamDescriptor& other);
    MPEG4StreamDescriptor& operator=(const MPEG4StreamDescriptor& other);

    std::unique_ptr<VQS::BaseStreamDescriptor> Clone() const override;

    // Finds the first VOL of `data` that a start code follows; its unit becomes the blob. With
    // `full` it also reads the VOPs after it for the frame duration, and is true only once an
    // I-VOP was seen and the data end right after it, a second I-VOP comes, or a fourth VOP.
    bool Detect(ByteView data, bool full);

    // The first unit of `data` that parses as a VOL, read with the verid of a visual object
    // before it; empty when there is none. The unit runs to the next start code or the end.
    static ByteView FindVideoObjectLayer(ByteView data, MPEG4HdrVidObjLayer* vol);

    // Into the bytes that Detect scanned: only while those live.
    const uint8_t* GetVolPosition() const { return vol_position_; }

    MPEG4HdrVidObjLayer vol;
    // 100 ns.
    uint32_t frameDuration = 0;

private:
    void CopyRecords(const MPEG4StreamDescriptor& other);

    const uint8_t* vol_position_ = nullptr;
};

}  // namespace VQS_MPEG4
