/*
 * Turns parsed HEVC units into access units, groups of pictures and 'hvc1' sample entries.
 * ParseUnit hands each event to the handlers below, which keep its header and register parameter
 * sets with the configurations. The first slice segment of a picture flushes what came before it,
 * and only then may the group's SPS change. That SPS starts the collector, unless resume_ holds
 * the state in which an earlier part of the same group ended.
 */
#include "muxer/video/MP4MuxerStreamHEVC.h"

#include "MP4BOX/MediaBoxes.h"
#include "MP4BOX/MovieBoxes.h"
#include "MP4BOX/SampleEntryBoxes.h"
#include "MP4BOX/SampleTableBoxes.h"
#include "logging/Failure.h"
#include "muxer/video/PictureCollectorHEVC.h"

namespace ZOLTMUX {

MP4MuxerStreamHEVC::MP4MuxerStreamHEVC(MP4MuxerStreamList* owner)
    : MP4MuxerStreamVideo("HEVC", owner, CodecId::HEVC) {
    Reset();
}

MP4MuxerStreamHEVC::~MP4MuxerStreamHEVC() = default;

HRESULT MP4MuxerStreamHEVC::SetMediaType(const AM_MEDIA_TYPE* type) {
    RETURN_IF_FAILED(MP4MuxerStream::SetMediaType(type));
    // Only a type that the base class accepts clears the configurations. No sets are read from the
    // format block here: they come from the VPS, SPS and PPS units of the stream.
    config_.Reset();
    return S_OK;
}

void MP4MuxerStreamHEVC::Reset() {
    MP4MuxerStreamVideo::Reset();
    slices_.Reset();
    // With no valid SPS held, the next picture whose SPS is known sets it, even if that picture is
    // not intra.
    gop_sps_ = VQS_HEVC::HEVCHdrSPS();
    recovery_point_ = false;
}

void MP4MuxerStreamHEVC::ParseUnit(const CutUnit& unit) {
    VQS::BaseEvent* const event =
        consumer_.Consume(static_cast<uint64_t>(unit.position), unit.bytes);
    if (event == nullptr) {
        return;  // A kind that is not reported, or a slice without its parameter sets.
    }
    HandOn(event, unit, this);
}

bool MP4MuxerStreamHEVC::OnVPS(const VQS_HEVC::HEVCEvent<VQS_HEVC::HEVCHdrVPS>& event,
                               uint32_t* out) {
    const VQS_HEVC::HEVCHdrVPS& vps = *event.GetHeader();
    AddAccessUnit(kUnitHEVCVPS, event, vps, false);
    descriptor_.vps = vps;
    config_.AddVPS(event.GetData(), vps.vps_video_parameter_set_id);
    return HEVCStream::OnVPS(event, out);
}

bool MP4MuxerStreamHEVC::OnSPS(const VQS_HEVC::HEVCEvent<VQS_HEVC::HEVCHdrSPS>& event,
                               uint32_t* out) {
    const VQS_HEVC::HEVCHdrSPS& sps = *event.GetHeader();
    AddAccessUnit(kUnitHEVCSPS, event, sps, false);
    // The SPS seen last serves only as a fallback for the track size. It need not be the one a
    // picture uses, which ActiveSps looks up.
    descriptor_.sps = sps;
    config_.AddSPS(event.GetData(), sps.sps_seq_parameter_set_id);
    return HEVCStream::OnSPS(event, out);
}

bool MP4MuxerStreamHEVC::OnPPS(const VQS_HEVC::HEVCEvent<VQS_HEVC::HEVCHdrPPS>& event,
                               uint32_t* out) {
    const VQS_HEVC::HEVCHdrPPS& pps = *event.GetHeader();
    AddAccessUnit(kUnitHEVCPPS, event, pps, false);
    descriptor_.pps = pps;
    config_.AddPPS(event.GetData(), pps.pps_pic_parameter_set_id);
    return HEVCStream::OnPPS(event, out);
}

bool MP4MuxerStreamHEVC::OnAccessUnitDelimiter(
    const VQS_HEVC::HEVCEvent<VQS_HEVC::HEVCHdrAccessUD>& event, uint32_t* out) {
    AddAccessUnit(kUnitHEVCAccessUD, event, *event.GetHeader(), false);
    return HEVCStream::OnAccessUnitDelimiter(event, out);
}

bool MP4MuxerStreamHEVC::OnSEI(const VQS_HEVC::HEVCEvent<VQS_HEVC::HEVCHdrSEI>& event,
                               uint32_t* out) {
    const VQS_HEVC::HEVCHdrSEI& sei = *event.GetHeader();
    AddAccessUnit(kUnitHEVCSEI, event, sei, false);
    // A suffix SEI belongs to the picture whose slices precede it, so it must not make the next
    // picture start a group.
    recovery_point_ = recovery_point_ || (sei.nal_unit_type == VQS_HEVC::kNalPrefixSei &&
                                          sei.payload_type == VQS_HEVC::kSeiRecoveryPoint);
    return HEVCStream::OnSEI(event, out);
}

bool MP4MuxerStreamHEVC::OnSlice(const VQS_HEVC::HEVCEvent<VQS_HEVC::HEVCHdrSlice>& event,
                                 uint32_t* out) {
    const VQS_HEVC::HEVCHdrSlice& slice = *event.GetHeader();
    // Null when the slice's sets are unknown. The pointer leads into the parser's map, so it is
    // used within this call and its target copied where it must last.
    const VQS_HEVC::HEVCHdrSPS* const sps = ActiveSps(slice);
    slices_.AddSlice(slice);
    // Taken ahead of FlushPicture for MoveWithTimeline, as the slice was timed before any move
    // that the flush makes.
    const REFERENCE_TIME moved_before = TimelineMoved();
    if (slices_.IsFirstSliceSegment()) {
        // A GOP ends before the first slice segment of each intra picture, and of each picture
        // that a prefix SEI names a recovery point (ITU-T H.265, D.3.8). A failed write pass is
        // kept by the manager, which stops feeding the stream.
        const bool starts_group = slice.IsIntra() || recovery_point_;
        // Cleared only once starts_group has taken it in, because the choice of the group's SPS
        // below needs the answer again.
        recovery_point_ = false;
        const HRESULT flushed = FlushPicture(starts_group, false, event.time);
        if (FAILED(flushed)) {
            LOG_FAILURE(flushed);
        }
        // This must follow the flush. When a 1920x1080 group is followed by an intra picture of
        // 1280x720, the flush still collects the old group with the 1920x1080 SPS, and the new one
        // takes over afterwards. An unknown SPS leaves the former in place.
        if (sps != nullptr && (starts_group || !gop_sps_.IsValid())) {
            gop_sps_ = *sps;
        }
    }
    AcessUnit<VQS_HEVC::HEVCHdrSlice>* const unit =
        AddAccessUnit(kUnitHEVCSlice, event, slice, true);
    MoveWithTimeline(unit, moved_before);
    // The sets current at this slice decide the number, and the SPS id tells which of several is
    // in use; id 0 is asked for when the SPS is unknown.
    unit->decoder_config_index =
        config_.GetCurrentIndex(sps != nullptr ? sps->sps_seq_parameter_set_id : 0);
    return HEVCStream::OnSlice(event, out);
}

// Follows the ids from slice to PPS to SPS: a slice that names PPS 3, which names SPS 1, gets SPS
// 1 even if SPS 0 arrived later. Null if either set is missing.
const VQS_HEVC::HEVCHdrSPS* MP4MuxerStreamHEVC::ActiveSps(
    const VQS_HEVC::HEVCHdrSlice& slice) const {
    const auto& pps_map = consumer_.GetPpsMap();
    const auto pps = pps_map.find(static_cast<int32_t>(slice.slice_pic_parameter_set_id));
    if (pps == pps_map.end()) {
        return nullptr;
    }
    const auto& sps_map = consumer_.GetSpsMap();
    const auto sps = sps_map.find(static_cast<int32_t>(pps->second.pps_seq_parameter_set_id));
    return sps != sps_map.end() ? &sps->second : nullptr;
}

size_t MP4MuxerStreamHEVC::FindAccessUnitSplit() const {
    const auto& units = AccessUnits();
    // The type is tested first because the cast is valid only for a unit that holds an SEI header.
    const auto is_suffix_sei = [&](size_t i) {
        return units[i]->type == kUnitHEVCSEI &&
               static_cast<const AcessUnit<VQS_HEVC::HEVCHdrSEI>&>(*units[i])
                       .header.nal_unit_type == VQS_HEVC::kNalSuffixSei;
    };
    // Suffix SEI units stay with the picture they follow. For slice, slice, suffix SEI, prefix SEI
    // the split moves from 2 to 3, so the prefix SEI waits for the next picture. A split of 0 is
    // left alone, as there is then no slice to follow.
    size_t split = SplitAfterLast(kUnitHEVCSlice);
    while (split != 0 && split < units.size() && is_suffix_sei(split)) {
        ++split;
    }
    return split;
}

void MP4MuxerStreamHEVC::CollectPictures(const std::vector<AcessUnitBase*>& units, bool,
                                         PictureGopBase* gop) {
    PictureCollectorHEVC collector(gop);
    PrepareCollector(&collector);
    collector.Collect(units, false);
}

void MP4MuxerStreamHEVC::PrepareCollector(PictureCollectorHEVC* collector) const {
    if (resume_) {
        collector->RestoreState(*resume_);
    } else {
        // A GOP without an SPS of its own runs on the one that its pictures use.
        collector->SetSps(gop_sps_);
    }
}

// A trial run whose pictures are dropped; only the collector's final state is wanted. It starts
// from the state of the part before, so the parts of a long group link up.
void MP4MuxerStreamHEVC::KeepCollectorState(const std::vector<AcessUnitBase*>& units) {
    PictureGopBase passed;
    PictureCollectorHEVC collector(&passed);
    PrepareCollector(&collector);
    collector.Collect(units, false);
    resume_ = collector.SaveState();
}

HRESULT MP4MuxerStreamHEVC::WriteSampleData(ZOLTCOMMON::MP4BoxIO* io, PendingSampleRecord* sample) {
    return WriteLengthPrefixed(io, sample);
}

HRESULT MP4MuxerStreamHEVC::BuildSampleDescription(ZOLT_BOX::BOX_TRAK* trak) {
    // The track header gives the size that the track starts with, its first sample entry's, as a
    // player shows it; the SPS seen last may code another.
    VQS_HEVC::HEVCHdrSPS first;
    // A reference, not a copy, so `first` has to stay in scope with it.
    const VQS_HEVC::HEVCHdrSPS& sps = config_.FirstSeqParSet(&first) ? first : descriptor_.sps;
    const VQS_HEVC::HEVCRect rect = sps.GetDisplayRect();
    const VideoSize size{static_cast<uint32_t>(rect.right - rect.left),
                         static_cast<uint32_t>(rect.bottom - rect.top)};
    // The cropped size is given twice: no sample aspect ratio is applied here, so the picture and
    // display sizes are equal.
    RETURN_IF_FAILED(FillVideoTrackHeader(trak, size, size));

    auto* const minf = trak->mdia->minf;
    auto* const stsd = minf->stbl->stsd;
    // Entries from an earlier call are kept as they are, and a track that has seen no sets yet
    // succeeds without any.
    if (config_.GetRecords().empty() || !stsd->children.empty()) {
        return S_OK;
    }
    minf->vmhd = minf->AddChild<ZOLT_BOX::BOX_VMHD>();
    // All configurations are written, not just the first, because the slices' decoder_config_index
    // may name any of them.
    RETURN_IF_FAILED(config_.CreateSampleEntries(stsd, false));
    return S_OK;
}

}  // namespace ZOLTMUX
