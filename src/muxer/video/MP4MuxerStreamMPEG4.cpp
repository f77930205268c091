#include "muxer/video/MP4MuxerStreamMPEG4.h"

#include <algorithm>

#include "MP4BOX/MediaBoxes.h"
#include "MP4BOX/MovieBoxes.h"
#include "MP4BOX/SampleEntryBoxes.h"
#include "MP4BOX/SampleTableBoxes.h"
#include "logging/Failure.h"
#include "streamparser/mpeg4/MPEG4Parser.h"

namespace ZOLTMUX {

namespace {

template <class Header>
bool Is(const VQS::BaseEvent& event) {
    return dynamic_cast<const VQS_MPEG4::MPEG4Event<Header>*>(&event) != nullptr;
}

}  // namespace

MP4MuxerStreamMPEG4::MP4MuxerStreamMPEG4(MP4MuxerStreamList* owner)
    : MP4MuxerStreamVideo("MPEG4", owner, CodecId::MPEG4) {
    Reset();
}

MP4MuxerStreamMPEG4::~MP4MuxerStreamMPEG4() = default;

HRESULT MP4MuxerStreamMPEG4::SetMediaType(const AM_MEDIA_TYPE* type) {
    RETURN_IF_FAILED(MP4MuxerStream::SetMediaType(type));
    RETURN_IF_FAILED(config_.LoadFromMediaType(type));
    // VOPs can then be read before the stream repeats its VOL.
    consumer_.LoadVideoObjectLayer(config_.descriptor);
    return S_OK;
}

void MP4MuxerStreamMPEG4::Reset() {
    MP4MuxerStreamVideo::Reset();
    header_time_ = kNoTime;
    last_stop_ = kNoTime;
    timeline_ = {};
    collected_timeline_ = {};
}

void MP4MuxerStreamMPEG4::ShiftTimes(REFERENCE_TIME delta) {
    MP4MuxerStreamVideo::ShiftTimes(delta);
    if (header_time_ != kNoTime) {
        header_time_ += delta;
    }
    if (last_stop_ != kNoTime) {
        last_stop_ += delta;
    }
    if (timeline_.input != kNoTime) {
        timeline_.input += delta;
    }
}

HRESULT MP4MuxerStreamMPEG4::FlushPicture(bool intra, bool flush, REFERENCE_TIME time) {
    const bool to_last_stop = flush && time == kNoTime && last_stop_ != kNoTime;
    collected_ = false;
    const HRESULT result =
        MP4MuxerStreamVideo::FlushPicture(intra, flush, to_last_stop ? last_stop_ : time);
    RETURN_IF_FAILED(result);
    if (to_last_stop && collected_) {
        // The track then ends where its last picture does.
        next_sample_time = last_stop_;
    }
    return result;
}

HRESULT MP4MuxerStreamMPEG4::Receive(const uint8_t* data, uint32_t length, REFERENCE_TIME start,
                                     REFERENCE_TIME stop, REFERENCE_TIME media_start) {
    if (data != nullptr && start != kNoTime && stop != kNoTime) {
        REFERENCE_TIME adjusted_start = start;
        REFERENCE_TIME adjusted_stop = stop;
        RETURN_IF_FAILED(AdjustTime(data, length, &adjusted_start, &adjusted_stop, media_start));
        last_stop_ = last_stop_ == kNoTime ? adjusted_stop : std::max(last_stop_, adjusted_stop);
    }
    return MP4MuxerStreamVideo::Receive(data, length, start, stop, media_start);
}

std::unique_ptr<VQS::BaseParserSimple> MP4MuxerStreamMPEG4::CreateScanner(size_t minimum) const {
    return std::make_unique<VQS_MPEG4::MPEG4Parser>(minimum);
}

void MP4MuxerStreamMPEG4::ParseUnit(const CutUnit& unit) {
    using namespace VQS_MPEG4;
    VQS::BaseEvent* const event =
        consumer_.Consume(static_cast<uint64_t>(unit.position), unit.bytes);
    if (event == nullptr) {
        return;  // A VOP not coded or before any VOL, or a unit of no known kind.
    }
    uint32_t out = 0;
    if (Is<MPEG4HdrVidObjPlane>(*event)) {
        // The headers in front of the VOP are its decoder configuration.
        config_.Commit();
        event->time = unit.time != kNoTime ? unit.time : header_time_;
        header_time_ = kNoTime;
        OnEvent(*event, &out);
        return;
    }
    const bool sequence_start = Is<MPEG4HdrVisObjSeqStart>(*event);
    if (!sequence_start && header_time_ == kNoTime) {
        header_time_ = unit.time;
    }
    if (Is<MPEG4HdrUD>(*event) && config_.IsEmpty()) {
        return;  // Not next to the headers of a configuration.
    }
    const bool gov = Is<MPEG4HdrGOV>(*event);
    if (sequence_start || gov || Is<MPEG4HdrVidObjLayer>(*event)) {
        event->time = unit.time;
        OnEvent(*event, &out);
    }
    if (!gov) {
        // With a single configuration, the media type's stays the only one.
        config_.Append(unit.bytes, !Settings().multiple_decoder_configs);
    }
}

bool MP4MuxerStreamMPEG4::OnVisObjSeqStart(
    const VQS_MPEG4::MPEG4Event<VQS_MPEG4::MPEG4HdrVisObjSeqStart>& event, uint32_t* out) {
    AddAccessUnit(kUnitMPEG4VisObjSeqStart, event, *event.GetHeader(), false);
    return MPEG4Stream::OnVisObjSeqStart(event, out);
}

bool MP4MuxerStreamMPEG4::OnVidObjLayer(
    const VQS_MPEG4::MPEG4Event<VQS_MPEG4::MPEG4HdrVidObjLayer>& event, uint32_t* out) {
    config_.descriptor.vol = *event.GetHeader();
    return MPEG4Stream::OnVidObjLayer(event, out);
}

bool MP4MuxerStreamMPEG4::OnVidObjPlane(
    const VQS_MPEG4::MPEG4Event<VQS_MPEG4::MPEG4HdrVidObjPlane>& event, uint32_t* out) {
    const VQS_MPEG4::MPEG4HdrVidObjPlane& vop = *event.GetHeader();
    // The GOP handed on ends with the previous VOP. A failed write pass is kept by the manager,
    // which stops feeding the stream.
    const REFERENCE_TIME moved_before = TimelineMoved();
    const HRESULT flushed = FlushPicture(vop.codingType == VQS_MPEG4::kVopI, false, event.time);
    if (FAILED(flushed)) {
        LOG_FAILURE(flushed);
    }
    AcessUnit<VQS_MPEG4::MPEG4HdrVidObjPlane>* const unit =
        AddAccessUnit(kUnitMPEG4VidObjPlane, event, vop, false);
    MoveWithTimeline(unit, moved_before);
    unit->decoder_config_index = config_.GetCurrentIndex();
    return MPEG4Stream::OnVidObjPlane(event, out);
}

bool MP4MuxerStreamMPEG4::OnUserData(const VQS_MPEG4::MPEG4Event<VQS_MPEG4::MPEG4HdrUD>& event,
                                     uint32_t* out) {
    AddAccessUnit(kUnitMPEG4UserData, event, *event.GetHeader(), false)->decoder_config_index =
        config_.GetCurrentIndex();
    return MPEG4Stream::OnUserData(event, out);
}

bool MP4MuxerStreamMPEG4::OnGOV(const VQS_MPEG4::MPEG4Event<VQS_MPEG4::MPEG4HdrGOV>& event,
                                uint32_t* out) {
    AddAccessUnit(kUnitMPEG4GOV, event, *event.GetHeader(), false)->decoder_config_index =
        config_.GetCurrentIndex();
    return MPEG4Stream::OnGOV(event, out);
}

size_t MP4MuxerStreamMPEG4::FindAccessUnitSplit() const {
    return SplitAfterLast(kUnitMPEG4VidObjPlane);
}

void MP4MuxerStreamMPEG4::CollectPictures(const std::vector<AcessUnitBase*>& units, bool,
                                          PictureGopBase* gop) {
    const VQS_MPEG4::MPEG4HdrVidObjLayer& vol = consumer_.GetCurrentVol();
    collected_timeline_ = timeline_;
    collected_timeline_.start = next_sample_time;
    collected_timeline_.fixed_step =
        vol.fixed_vop_rate != 0 && vol.fixed_vop_time_increment != 0
            ? VQS_MPEG4::MPEG4VopClock::kUnitsPerSecond * vol.fixed_vop_time_increment /
                  std::max<uint32_t>(vol.vop_time_increment_resolution, 1)
            : kNoTime;
    PictureCollectorMPEG4 collector(gop, &collected_timeline_);
    collector.Collect(units);
    collected_ = !gop->empty();
}

// The part handed on is collected again on its own, with the start and step that timed the VOPs
// held: its VOPs then leave the clock where the whole group would have it at their end. The VOPs
// after them are all shown later, so a B-VOP packed behind the last of them is never cut off.
void MP4MuxerStreamMPEG4::KeepCollectorState(const std::vector<AcessUnitBase*>& units) {
    Mpeg4Timeline settled = timeline_;
    settled.start = collected_timeline_.start;
    settled.fixed_step = collected_timeline_.fixed_step;
    PictureGopBase passed;
    PictureCollectorMPEG4 collector(&passed, &settled);
    collector.Collect(units);
    timeline_ = settled;
}

HRESULT MP4MuxerStreamMPEG4::BuildSampleDescription(ZOLT_BOX::BOX_TRAK* trak) {
    const VQS_MPEG4::MPEG4HdrVidObjLayer& vol = config_.descriptor.vol;
    const VideoSize size{vol.video_object_layer_width, vol.video_object_layer_height};
    RETURN_IF_FAILED(FillVideoTrackHeader(trak, size, size));

    auto* const minf = trak->mdia->minf;
    auto* const stsd = minf->stbl->stsd;
    if (config_.GetRecords().empty() || !stsd->children.empty()) {
        return S_OK;
    }
    minf->vmhd = minf->AddChild<ZOLT_BOX::BOX_VMHD>();
    config_.default_width = size.width;
    config_.default_height = size.height;
    RETURN_IF_FAILED(config_.CreateSampleEntries(stsd));
    return S_OK;
}

}  // namespace ZOLTMUX
