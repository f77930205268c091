// What is known of an HEVC stream before its first picture: one video, sequence and picture
// parameter set, and the bytes from the first of them up to the first slice, found by a scan of
// the stream's first bytes.
#pragma once

#include <memory>

#include "streamparser/BaseStreamDescriptor.h"
#include "streamparser/hevc/HEVCHeaders.h"

namespace VQS_HEVC {

class HEVCDescriptor : public VQS::BaseStreamDescriptor {
public:
    std::unique_ptr<VQS::BaseStreamDescriptor> Clone() const override;

    // Looks for a VPS followed closely by an SPS and a PPS, then for a slice: the descriptor
    // then holds the three sets and, as its blob, the bytes from the VPS to the slice. Without
    // them, a stretch of well-formed slices with several IRAP pictures still passes for HEVC,
    // and the descriptor stays invalid.
    bool Detect(ByteView data);

    HEVCHdrVPS vps;
    HEVCHdrSPS sps;
    HEVCHdrPPS pps;
};

}  // namespace VQS_HEVC
