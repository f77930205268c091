#include "streamparser/hevc/HEVCParserConsumer.h"

namespace VQS_HEVC {

VQS::BaseEvent* HEVCParserConsumer::Consume(uint64_t position, ByteView unit) {
    HEVCNalUnit header;
    if (HEVCNalUnit::ParseNalHeader(header, unit) == nullptr) {
        return nullptr;
    }
    if (IsSliceNalType(header.nal_unit_type)) {
        return ConsumeSlice(position, unit);
    }
    // Every kind needs its own nal_unit_type, so the type picks the one parse that can succeed.
    switch (header.nal_unit_type) {
        case kNalVps: {
            HEVCHdrVPS parsed;
            if (!parsed.Parse(unit) ||
                !Store(vps_map_, parsed.vps_video_parameter_set_id, parsed)) {
                return nullptr;
            }
            vps_.header = parsed;
            return vps_.Report(position, unit);
        }
        case kNalSps: {
            HEVCHdrSPS parsed;
            if (!parsed.Parse(unit) || !Store(sps_map_, parsed.sps_seq_parameter_set_id, parsed)) {
                return nullptr;
            }
            sps_.header = parsed;
            return sps_.Report(position, unit);
        }
        case kNalPps: {
            HEVCHdrPPS parsed;
            if (!parsed.Parse(unit) || !Store(pps_map_, parsed.pps_pic_parameter_set_id, parsed)) {
                return nullptr;
            }
            pps_.header = parsed;
            return pps_.Report(position, unit);
        }
        case kNalAccessUnitDelimiter:
            return aud_.header.Parse(unit) ? aud_.Report(position, unit) : nullptr;
        case kNalPrefixSei:
        case kNalSuffixSei:
            // The most recent SPS, whatever its id, decides the syntax of the timing messages.
            return sei_.header.Parse(unit, sps_.header) ? sei_.Report(position, unit) : nullptr;
        default:
            return nullptr;
    }
}

void HEVCParserConsumer::LoadParameterSets(const HEVCDescriptor& descriptor) {
    // A set that never parsed must not stand in for one that a slice names.
    if (descriptor.vps.IsValid()) {
        Store(vps_map_, descriptor.vps.vps_video_parameter_set_id, descriptor.vps);
    }
    if (descriptor.sps.IsValid()) {
        Store(sps_map_, descriptor.sps.sps_seq_parameter_set_id, descriptor.sps);
    }
    if (descriptor.pps.IsValid()) {
        Store(pps_map_, descriptor.pps.pps_pic_parameter_set_id, descriptor.pps);
    }
}

// A slice is reported only once the PPS that it names, the SPS of that PPS and the VPS of that
// SPS have all been seen.
VQS::BaseEvent* HEVCParserConsumer::ConsumeSlice(uint64_t position, ByteView unit) {
    HEVCHdrSlice& slice = slice_.header;
    if (!slice.ParsePPSId(unit)) {
        return nullptr;
    }
    const HEVCHdrPPS* const pps = Find(pps_map_, slice.slice_pic_parameter_set_id);
    const HEVCHdrSPS* const sps =
        pps != nullptr ? Find(sps_map_, pps->pps_seq_parameter_set_id) : nullptr;
    if (sps == nullptr || Find(vps_map_, sps->sps_video_parameter_set_id) == nullptr ||
        !slice.Parse(unit, *sps, *pps)) {
        return nullptr;
    }
    return slice_.Report(position, unit);
}

}  // namespace VQS_HEVC
