/*
 * Turns received H.264 bytes into access units, groups of pictures and the track's sample
 * description. Receive stores a buffer and splits it, ParseUnit has each NAL unit parsed, and
 * HandOn brings the event to the handlers below. These keep the header as an access unit and pass
 * parameter sets on to the configurations; the first slice of a picture flushes what came before
 * it. The collector then forms pictures from the units, and its state is kept in resume_ when a
 * group is handed on in parts.
 */
#include "muxer/video/MP4MuxerStreamAVC.h"

#include "MP4BOX/MediaBoxes.h"
#include "MP4BOX/MovieBoxes.h"
#include "MP4BOX/SampleEntryBoxes.h"
#include "MP4BOX/SampleTableBoxes.h"
#include "logging/Failure.h"
#include "muxer/video/PictureCollectorAVC.h"

namespace ZOLTMUX {

namespace {

constexpr uint8_t kStartCode[] = {0, 0, 1};
// payloadType of recovery_point (ITU-T H.264, D.1.1).
constexpr uint32_t kRecoveryPointPayload = 6;

}  // namespace

MP4MuxerStreamAVC::MP4MuxerStreamAVC(MP4MuxerStreamList* owner)
    : MP4MuxerStreamVideo("AVC", owner, CodecId::AVC) {
    Reset();
}

MP4MuxerStreamAVC::~MP4MuxerStreamAVC() = default;

HRESULT MP4MuxerStreamAVC::SetMediaType(const AM_MEDIA_TYPE* type) {
    RETURN_IF_FAILED(MP4MuxerStream::SetMediaType(type));
    RETURN_IF_FAILED(framing_.InitFromMediaType(type));
    // front() needs a list that is not empty, which this check ensures. The first sets only give
    // the descriptor its starting values.
    if (framing_.HasParameterSets()) {
        descriptor_.sps = framing_.sps.front();
        descriptor_.pps = framing_.pps.front();
        consumer_.LoadParameterSets(descriptor_);
        // Slices may name any set of the media type, so the parser learns every one.
        for (const auto* sets : {&framing_.sps_bytes, &framing_.pps_bytes}) {
            for (const Bytes& set : *sets) {
                // The SPS list goes first because a PPS refers to its SPS by id. The returned
                // events are dropped, so these sets make no access units; Build hands them to the
                // configurations instead.
                ConsumeWithoutStartCode(0, set);
            }
        }
        config_.Build(framing_.sps_bytes, framing_.pps_bytes);
    }
    return S_OK;
}

void MP4MuxerStreamAVC::Reset() {
    MP4MuxerStreamVideo::Reset();
    slices_.Reset();
    // An SEI from before the reset must not end a group after it.
    recovery_point_ = false;
}

HRESULT MP4MuxerStreamAVC::Receive(const uint8_t* data, uint32_t length, REFERENCE_TIME start,
                                   REFERENCE_TIME stop, REFERENCE_TIME media_start) {
    RETURN_IF_FAILED(StoreBuffer(data, length, start, stop, media_start));
    // A unit between start codes ends only where the next code begins, so the splitter is told
    // when a call brings no data. A length prefix gives the end by itself.
    const HRESULT result = framing_.annex_b ? SplitAtStartCodes(data == nullptr)
                                            : SplitLengthPrefixed(framing_.input_length_size);
    RETURN_IF_FAILED(result);
    return result;
}

VQS::BaseEvent* MP4MuxerStreamAVC::ConsumeWithoutStartCode(int64_t position, ByteView nal_unit) {
    // A unit 67 42 is parsed as 00 00 01 67 42. The buffer is overwritten by the next call.
    with_start_code_.assign(std::begin(kStartCode), std::end(kStartCode));
    with_start_code_.insert(with_start_code_.end(), nal_unit.begin(), nal_unit.end());
    return consumer_.Consume(static_cast<uint64_t>(position), with_start_code_);
}

void MP4MuxerStreamAVC::ParseUnit(const CutUnit& unit) {
    // Units cut at start codes still have theirs in front and go in unchanged; a length of 0 marks
    // one cut by its length prefix.
    const uint32_t code = unit.start_code_length;
    VQS::BaseEvent* const event =
        code != 0 ? consumer_.Consume(static_cast<uint64_t>(unit.position), unit.bytes)
                  : ConsumeWithoutStartCode(unit.position, unit.bytes);
    if (event == nullptr) {
        return;  // A kind that is not reported, or a slice without its parameter sets.
    }
    HandOn(event, unit, this);
}

bool MP4MuxerStreamAVC::OnAccessUnitDelimiter(
    const VQS_H264::H264Event<VQS_H264::H264HdrAccessUD>& event, uint32_t* out) {
    AddAccessUnit(kUnitH264AccessUD, event, *event.GetHeader(), true);
    return H264Stream::OnAccessUnitDelimiter(event, out);
}

bool MP4MuxerStreamAVC::OnFiller(const VQS_H264::H264Event<VQS_H264::H264HdrFiller>& event,
                                 uint32_t* out) {
    AddAccessUnit(kUnitH264Filler, event, *event.GetHeader(), true);
    return H264Stream::OnFiller(event, out);
}

bool MP4MuxerStreamAVC::OnSEI(const VQS_H264::H264Event<VQS_H264::H264HdrSEI>& event,
                              uint32_t* out) {
    AddAccessUnit(kUnitH264SEI, event, *event.GetHeader(), true);
    // The flag stays set through further SEI units: a recovery point followed by an SEI without
    // one still counts for the next picture.
    recovery_point_ = recovery_point_ || event.GetHeader()->HasPayloadType(kRecoveryPointPayload);
    return H264Stream::OnSEI(event, out);
}

bool MP4MuxerStreamAVC::OnPictParSet(const VQS_H264::H264Event<VQS_H264::H264HdrPictParSet>& event,
                                     uint32_t* out) {
    const VQS_H264::H264HdrPictParSet& pps = *event.GetHeader();
    AddAccessUnit(kUnitH264PictParSet, event, pps, false);
    descriptor_.pps = pps;
    // Registered at once, so that the slices behind this set get the number of a configuration
    // that includes it.
    config_.AddPictParSet(event.GetPosition(), event.GetData(), pps.pic_parameter_set_id);
    return H264Stream::OnPictParSet(event, out);
}

bool MP4MuxerStreamAVC::OnSeqParSet(const VQS_H264::H264Event<VQS_H264::H264HdrSeqParSet>& event,
                                    uint32_t* out) {
    const VQS_H264::H264HdrSeqParSet& sps = *event.GetHeader();
    AddAccessUnit(kUnitH264SeqParSet, event, sps, false);
    // This copy is also what a collector without a saved state starts from, and the picture size
    // when the first configuration gives no SPS.
    descriptor_.sps = sps;
    config_.AddSeqParSet(event.GetPosition(), event.GetData(), sps.seq_parameter_set_id);
    return H264Stream::OnSeqParSet(event, out);
}

bool MP4MuxerStreamAVC::OnSlice(const VQS_H264::H264Event<VQS_H264::H264HdrSlice>& event,
                                uint32_t* out) {
    const VQS_H264::H264HdrSlice& slice = *event.GetHeader();
    // The slice has to be added first, since IsNewPicture answers for the slice added last.
    slices_.AddSlice(slice);
    // Read before the flush, which may move the timeline: the event was timed earlier, and
    // MoveWithTimeline needs the old value to bring its unit along.
    const REFERENCE_TIME moved_before = TimelineMoved();
    if (slices_.IsNewPicture()) {
        // A GOP ends before the first slice of each intra picture, and of each picture that an
        // SEI names a recovery point (ITU-T H.264, D.2.8), where an intra-refresh stream can be
        // entered. A failed write pass is kept by the manager, which stops feeding the stream.
        const HRESULT flushed = FlushPicture(slice.IsIntra() || recovery_point_, false, event.time);
        // The SEI speaks for one picture only. The flag is cleared even when the flush failed, and
        // the slice is still kept below.
        recovery_point_ = false;
        if (FAILED(flushed)) {
            LOG_FAILURE(flushed);
        }
    }
    // Added after the flush, so that the first slice of a picture does not end up in the group
    // before it.
    AcessUnit<VQS_H264::H264HdrSlice>* const unit =
        AddAccessUnit(kUnitH264Slice, event, slice, true);
    MoveWithTimeline(unit, moved_before);
    unit->decoder_config_index = config_.GetCurrentIndex();
    return H264Stream::OnSlice(event, out);
}

// What follows the last slice belongs to the next picture: for SPS, PPS, slice, slice, SEI the
// split is 4, and the SEI stays behind.
size_t MP4MuxerStreamAVC::FindAccessUnitSplit() const {
    return SplitAfterLast(kUnitH264Slice);
}

// CollectPictures and KeepCollectorState both start here, so that a pass made only for its state
// begins exactly as the one that forms the pictures.
void MP4MuxerStreamAVC::PrepareCollector(PictureCollectorAVC* collector) const {
    if (resume_) {
        collector->RestoreState(*resume_);
    } else {
        collector->SetSps(descriptor_.sps);
    }
}

void MP4MuxerStreamAVC::CollectPictures(const std::vector<AcessUnitBase*>& units, bool,
                                        PictureGopBase* gop) {
    PictureCollectorAVC collector(gop);
    PrepareCollector(&collector);
    collector.Collect(units, true);
}

// Collects the units into a group that is thrown away, just to learn the state behind them. The
// old resume_ is read before it is replaced, so the state of a second part builds on that of the
// first.
void MP4MuxerStreamAVC::KeepCollectorState(const std::vector<AcessUnitBase*>& units) {
    PictureGopBase passed;
    PictureCollectorAVC collector(&passed);
    PrepareCollector(&collector);
    collector.Collect(units, true);
    resume_ = collector.SaveState();
}

HRESULT MP4MuxerStreamAVC::WriteSampleData(ZOLTCOMMON::MP4BoxIO* io, PendingSampleRecord* sample) {
    return WriteLengthPrefixed(io, sample);
}

HRESULT MP4MuxerStreamAVC::BuildSampleDescription(ZOLT_BOX::BOX_TRAK* trak) {
    // The track header gives the size that the track starts with, its first sample entry's, as a
    // player shows it; the SPS seen last may code another.
    VQS_H264::H264HdrSeqParSet first;
    // No copy is made: sps refers to `first` or to the descriptor, so `first` must live as long as
    // sps is used.
    const VQS_H264::H264HdrSeqParSet& sps =
        config_.FirstSeqParSet(&first) ? first : descriptor_.sps;
    const VQS_H264::H264Rect rect = sps.GetDisplayRect();
    const VideoSize picture{static_cast<uint32_t>(rect.right - rect.left),
                            static_cast<uint32_t>(rect.bottom - rect.top)};
    // Only the width is stretched: 1440x1080 with 4:3 samples is shown as 1920x1080.
    const VideoSize display{
        static_cast<uint32_t>(sps.ApplySampleAspectRatio(static_cast<int32_t>(picture.width))),
        picture.height};
    RETURN_IF_FAILED(FillVideoTrackHeader(trak, picture, display));

    auto* const minf = trak->mdia->minf;
    auto* const stsd = minf->stbl->stsd;
    // The track header above is filled at each call, but the entries are built once; a second pass
    // would add another 'vmhd' and repeat the entries. Without a configuration there is nothing to
    // build, which is no failure.
    if (config_.GetRecords().empty() || !stsd->children.empty()) {
        return S_OK;
    }
    minf->vmhd = minf->AddChild<ZOLT_BOX::BOX_VMHD>();
    // The length size stated here must match the prefixes that WriteSampleData puts before the NAL
    // units, or a reader would cut the samples wrongly.
    RETURN_IF_FAILED(config_.BuildAvcC(stsd, descriptor_.sps, ConfigAVC::kOutputLengthSize, false));
    return S_OK;
}

}  // namespace ZOLTMUX
