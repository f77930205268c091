// Turns H.264 NAL units into header events. It keeps the last and every received parameter set
// by id, so that each slice is parsed with the sets it names.
#pragma once

#include <map>

#include "streamparser/BaseConsumer.h"
#include "streamparser/h264/H264Extensions.h"
#include "streamparser/h264/H264StreamDescriptor.h"

namespace VQS_H264 {

class H264ParserConsumer : public VQS::BaseParserConsumer {
public:
    H264ParserConsumer() = default;
    // An empty consumer with the other's parameter sets.
    H264ParserConsumer(const H264ParserConsumer& other);
    H264ParserConsumer& operator=(const H264ParserConsumer&) = delete;

    // One unit with its start code. The event and its header stay valid until the next call.
    VQS::BaseEvent* Consume(uint64_t position, ByteView unit) override;
    // One unit without start code, as length-prefixed streams carry it. Slices are parsed with
    // the last SPS and PPS received, whatever ids they carry.
    VQS::BaseEvent* ConsumeNalUnit(uint64_t position, ByteView nal);
    // Empties both maps and starts them, and the current sets, with the descriptor's.
    void LoadParameterSets(const H264StreamDescriptor& descriptor);

    const H264HdrSeqParSet& GetCurrentSps() const { return sps_.header; }
    const H264HdrPictParSet& GetCurrentPps() const { return pps_.header; }
    const std::map<int32_t, H264HdrSeqParSet>& GetSpsMap() const { return sps_map_; }
    const std::map<int32_t, H264HdrPictParSet>& GetPpsMap() const { return pps_map_; }

private:
    VQS::BaseEvent* ConsumeSlice(uint64_t position, ByteView unit);
    VQS::BaseEvent* ConsumeSliceExtension(uint64_t position, ByteView unit);

    Record<H264HdrSeqParSet> sps_;  // the current SPS
    std::map<int32_t, H264HdrSeqParSet> sps_map_;
    Record<H264HdrPictParSet> pps_;  // the current PPS
    std::map<int32_t, H264HdrPictParSet> pps_map_;
    std::map<int32_t, H264HdrSubSetSPS> subset_sps_map_;
    Record<H264HdrSubSetSPS> subset_sps_;
    Record<H264HdrSliceExt> slice_ext_;
    Record<H264HdrNalPrev> prefix_;
    Record<H264HdrSEI> sei_;
    Record<H264HdrSlice> slice_;
    Record<H264HdrAccessUD> aud_;
    Record<H264HdrFiller> filler_;
};

}  // namespace VQS_H264
