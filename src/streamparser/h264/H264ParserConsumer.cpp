/*
 * Turns single H.264 NAL units into events, keeping the parameter sets that later units depend on.
 * Consume takes units with a start code and resolves each slice through maps keyed by id, from
 * slice to PPS to SPS. ConsumeNalUnit takes units without one and uses the latest SPS and PPS
 * headers instead of the maps. LoadParameterSets seeds both the maps and those headers, so either
 * route can start from a descriptor. A null result means that the unit produced no event.
 */
#include "streamparser/h264/H264ParserConsumer.h"

namespace VQS_H264 {
namespace {

// The type of a unit given with its start code, or 0 without a start code and header byte.
uint32_t NalUnitTypeOf(ByteView unit) {
    H264HdrNU header;
    // Passing 0 accepts whatever type the header byte holds; a failed read gives 0, which
    // Consume's switch sends to its default branch.
    return header.ParseNalHeader(unit, 0) ? header.nal_unit_type : 0;
}

}  // namespace

// A copy takes over the SPS and PPS state, but its subset SPS map starts empty, so slice
// extensions yield nothing until it has consumed a subset SPS itself.
H264ParserConsumer::H264ParserConsumer(const H264ParserConsumer& other)
    : sps_map_(other.sps_map_), pps_map_(other.pps_map_) {
    sps_.header = other.sps_.header;
    pps_.header = other.pps_.header;
}

VQS::BaseEvent* H264ParserConsumer::Consume(uint64_t position, ByteView unit) {
    // Every kind needs its own nal_unit_type, so the type picks the one parse that can succeed.
    switch (NalUnitTypeOf(unit)) {
        case kNalSlice:
        case kNalIdrSlice:
            return ConsumeSlice(position, unit);
        case kNalSei:
            return sei_.header.Parse(unit, &sps_.header) ? sei_.Report(position, unit) : nullptr;
        case kNalAccessUnitDelimiter:
            return aud_.header.Parse(unit) ? aud_.Report(position, unit) : nullptr;
        case kNalSps: {
            // Parsing into a local keeps the stored set and the latest header intact when the unit
            // is malformed.
            H264HdrSeqParSet parsed;
            if (!parsed.Parse(unit) || !Store(sps_map_, parsed.seq_parameter_set_id, parsed)) {
                return nullptr;
            }
            sps_.header = parsed;
            return sps_.Report(position, unit);
        }
        case kNalPps: {
            H264HdrPictParSet parsed;
            if (!parsed.Parse(unit) || !Store(pps_map_, parsed.pic_parameter_set_id, parsed)) {
                return nullptr;
            }
            pps_.header = parsed;
            return pps_.Report(position, unit);
        }
        case kNalFiller: {
            H264HdrFiller parsed;
            if (!parsed.Parse(unit)) {
                return nullptr;
            }
            filler_.header = parsed;
            return filler_.Report(position, unit);
        }
        case kNalSubsetSps: {
            H264HdrSubSetSPS parsed;
            // Subset SPSs have a map of their own, so one with id 0 does not displace the ordinary
            // SPS with id 0.
            if (!parsed.Parse(unit) ||
                !Store(subset_sps_map_, parsed.sps.seq_parameter_set_id, parsed)) {
                return nullptr;
            }
            subset_sps_.header = parsed;
            return subset_sps_.Report(position, unit);
        }
        case kNalSliceExtension:
            return ConsumeSliceExtension(position, unit);
        case kNalPrefix:
            return prefix_.header.Parse(unit) ? prefix_.Report(position, unit) : nullptr;
        default:
            return nullptr;
    }
}

// A slice is parsed with the PPS it names and the SPS that PPS names, or not at all.
VQS::BaseEvent* H264ParserConsumer::ConsumeSlice(uint64_t position, ByteView unit) {
    H264HdrSlice& slice = slice_.header;
    if (!slice.ParseSliceStart(unit)) {
        return nullptr;
    }
    // The chain is followed when the slice arrives: if it names PPS 3 and that names SPS 1, both
    // must be stored by now, in whichever order they came.
    const H264HdrPictParSet* const pps = Find(pps_map_, slice.pic_parameter_set_id);
    const H264HdrSeqParSet* const sps =
        pps != nullptr ? Find(sps_map_, pps->seq_parameter_set_id) : nullptr;
    if (sps == nullptr || !slice.Parse(unit, sps, pps)) {
        return nullptr;
    }
    return slice_.Report(position, unit);
}

VQS::BaseEvent* H264ParserConsumer::ConsumeSliceExtension(uint64_t position, ByteView unit) {
    H264HdrSliceExt& extension = slice_ext_.header;
    // The first parse, without parameter sets, serves to learn the PPS id; the second repeats it
    // with the sets found.
    if (!subset_sps_.header.IsValid() || !extension.Parse(unit, nullptr, nullptr)) {
        return nullptr;
    }
    const H264HdrPictParSet* const pps = Find(pps_map_, extension.slice.pic_parameter_set_id);
    const H264HdrSubSetSPS* const subset =
        pps != nullptr ? Find(subset_sps_map_, pps->seq_parameter_set_id) : nullptr;
    if (subset == nullptr || !extension.Parse(unit, &subset->sps, pps)) {
        return nullptr;
    }
    return slice_ext_.Report(position, unit);
}

VQS::BaseEvent* H264ParserConsumer::ConsumeNalUnit(uint64_t position, ByteView nal) {
    if (nal.empty()) {
        return nullptr;
    }
    const H264HdrSeqParSet& sps = sps_.header;
    const H264HdrPictParSet& pps = pps_.header;
    // The low five bits are the type: 0x65 gives 5, an IDR slice.
    switch (nal[0] & 0x1F) {
        case kNalSlice:
        case kNalIdrSlice:
            if (!sps.IsValid() || !pps.IsValid() || !slice_.header.ParseNalUnit(nal, &sps, &pps)) {
                return nullptr;
            }
            return slice_.Report(position, nal);
        case kNalSps: {
            H264HdrSeqParSet parsed;
            if (!parsed.ParseNalUnit(nal)) {
                return nullptr;
            }
            // Only the latest header is replaced; the maps that Consume searches stay as they
            // were.
            sps_.header = parsed;
            return sps_.Report(position, nal);
        }
        case kNalPps: {
            H264HdrPictParSet parsed;
            if (!parsed.ParseNalUnit(nal)) {
                return nullptr;
            }
            pps_.header = parsed;
            return pps_.Report(position, nal);
        }
        case kNalSei:
            if (!sps.IsValid() || !sei_.header.ParseNalUnit(nal, &sps)) {
                return nullptr;
            }
            return sei_.Report(position, nal);
        case kNalAccessUnitDelimiter:
            return aud_.header.ParseNalUnit(nal) ? aud_.Report(position, nal) : nullptr;
        default:
            return nullptr;
    }
}

void H264ParserConsumer::LoadParameterSets(const H264StreamDescriptor& descriptor) {
    sps_map_.clear();
    pps_map_.clear();
    sps_.header = descriptor.sps;
    pps_.header = descriptor.pps;
    // An invalid set may still carry the default id 0, and storing it would let slices resolve to
    // it.
    if (descriptor.sps.IsValid()) {
        Store(sps_map_, descriptor.sps.seq_parameter_set_id, descriptor.sps);
    }
    if (descriptor.pps.IsValid()) {
        Store(pps_map_, descriptor.pps.pic_parameter_set_id, descriptor.pps);
    }
}

}  // namespace VQS_H264
