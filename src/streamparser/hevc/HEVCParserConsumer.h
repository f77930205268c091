// Turns HEVC NAL units into header events. It keeps every video, sequence and picture parameter
// set by id, so that each slice is parsed with the sets that it names.
#pragma once

#include <map>

#include "streamparser/BaseConsumer.h"
#include "streamparser/hevc/HEVCDescriptor.h"
#include "streamparser/hevc/HEVCSei.h"
#include "streamparser/hevc/HEVCSlice.h"

namespace VQS_HEVC {

class HEVCParserConsumer : public VQS::BaseParserConsumer {
public:
    HEVCParserConsumer() = default;
    // Each event points at its own consumer's record: copies would point at the original's.
    HEVCParserConsumer(const HEVCParserConsumer&) = delete;
    HEVCParserConsumer& operator=(const HEVCParserConsumer&) = delete;

    // One unit with its start code. The event and its header stay valid until the next unit of
    // the same kind; null for a unit that cannot be parsed, or a slice whose sets are missing.
    VQS::BaseEvent* Consume(uint64_t position, ByteView unit) override;
    // Learns the descriptor's sets, as if they had arrived in the stream, so that slices can be
    // parsed before the stream repeats them. The current records stay as they are.
    void LoadParameterSets(const HEVCDescriptor& descriptor);

    const HEVCHdrSPS& GetCurrentSps() const { return sps_.header; }
    const std::map<int32_t, HEVCHdrVPS>& GetVpsMap() const { return vps_map_; }
    const std::map<int32_t, HEVCHdrSPS>& GetSpsMap() const { return sps_map_; }
    const std::map<int32_t, HEVCHdrPPS>& GetPpsMap() const { return pps_map_; }

private:
    VQS::BaseEvent* ConsumeSlice(uint64_t position, ByteView unit);

    Record<HEVCHdrVPS> vps_;
    Record<HEVCHdrSPS> sps_;
    Record<HEVCHdrPPS> pps_;
    Record<HEVCHdrAccessUD> aud_;
    Record<HEVCHdrSEI> sei_;
    std::map<int32_t, HEVCHdrVPS> vps_map_;
    std::map<int32_t, HEVCHdrSPS> sps_map_;
    std::map<int32_t, HEVCHdrPPS> pps_map_;
    Record<HEVCHdrSlice> slice_;
};

}  // namespace VQS_HEVC
