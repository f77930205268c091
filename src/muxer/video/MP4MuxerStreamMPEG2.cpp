#include "muxer/video/MP4MuxerStreamMPEG2.h"

#include <cstdlib>

#include "MP4BOX/MediaBoxes.h"
#include "MP4BOX/MovieBoxes.h"
#include "MP4BOX/SampleEntryBoxes.h"
#include "MP4BOX/SampleTableBoxes.h"
#include "logging/Failure.h"
#include "muxer/video/MP4DecoderConfigBase.h"
#include "streamparser/mpeg2/VESParser.h"

namespace ZOLTMUX {

MP4MuxerStreamMPEG2::MP4MuxerStreamMPEG2(MP4MuxerStreamList* owner)
    : MP4MuxerStreamVideo("MPEG2", owner, CodecId::MPEG2) {
    Reset();
}

MP4MuxerStreamMPEG2::~MP4MuxerStreamMPEG2() = default;

HRESULT MP4MuxerStreamMPEG2::SetMediaType(const AM_MEDIA_TYPE* type) {
    RETURN_IF_FAILED(MP4MuxerStream::SetMediaType(type));
    if (type == nullptr) {
        return LOG_FAILURE(E_POINTER);
    }
    if (!(type->formattype == FORMAT_MPEG2Video)) {
        return S_OK;
    }
    MPEG2VIDEOINFO info{};
    ByteView sequence_header;
    if (!platform::ReadMpeg2VideoInfo(type, &info, &sequence_header)) {
        return LOG_FAILURE(E_FAIL);
    }
    const BITMAPINFOHEADER& bitmap = info.hdr.bmiHeader;
    VQS_VES::VESSeqHdr& current = detector_.seq_hdr;
    if (bitmap.biWidth != 0 && bitmap.biHeight != 0) {
        // A negative height only says that the rows run top down.
        current.width = static_cast<uint16_t>(bitmap.biWidth);
        current.height = static_cast<uint16_t>(std::abs(bitmap.biHeight));
    }
    if (!sequence_header.empty()) {
        // Without a picture header after them the headers are kept all the same.
        detector_.Detect(sequence_header, true);
    }
    gop_seq_hdr_ = current;
    return S_OK;
}

void MP4MuxerStreamMPEG2::Reset() {
    MP4MuxerStreamVideo::Reset();
    gop_seq_hdr_ = detector_.seq_hdr;
    collected_seq_hdr_.reset();
    flushing_picture_position_ = kNoPosition;
    fields_.Reset();
}

std::unique_ptr<VQS::BaseParserSimple> MP4MuxerStreamMPEG2::CreateScanner(size_t minimum) const {
    return std::make_unique<VQS_VES::VESParser>(minimum);
}

void MP4MuxerStreamMPEG2::ParseUnit(const CutUnit& unit) {
    VQS::BaseEvent* const event =
        consumer_.Consume(static_cast<uint64_t>(unit.position), unit.bytes);
    if (event == nullptr) {
        // No header of a known kind: its bytes end up inside the neighbouring picture.
        return;
    }
    event->time = unit.time;
    uint32_t out = 0;
    OnEvent(*event, &out);
}

bool MP4MuxerStreamMPEG2::OnSeqHdr(const VQS_VES::VESEvent<VQS_VES::VESSeqHdr>& event,
                                   uint32_t* out) {
    detector_.seq_hdr = *event.GetHeader();
    AddAccessUnit(kUnitVESSeqHdr, event, *event.GetHeader(), false);
    return VESStream::OnSeqHdr(event, out);
}

bool MP4MuxerStreamMPEG2::OnSeqExt(const VQS_VES::VESEvent<VQS_VES::VESSeqExt>& event,
                                   uint32_t* out) {
    AddAccessUnit(kUnitVESSeqExt, event, *event.GetHeader(), false);
    return VESStream::OnSeqExt(event, out);
}

bool MP4MuxerStreamMPEG2::OnGop(const VQS_VES::VESEvent<VQS_VES::VESGop>& event, uint32_t* out) {
    AddAccessUnit(kUnitVESGop, event, *event.GetHeader(), false);
    return VESStream::OnGop(event, out);
}

bool MP4MuxerStreamMPEG2::OnPictureHdr(const VQS_VES::VESEvent<VQS_VES::VESPictureHdr>& event,
                                       uint32_t* out) {
    const VQS_VES::VESPictureHdr& header = *event.GetHeader();
    const bool second_field = fields_.IsSecondField(header);
    fields_.OnPictureHdr(header);
    const REFERENCE_TIME moved_before = TimelineMoved();
    if (!second_field) {
        // The GOP handed on ends with the previous picture, before this header joins the list. A
        // failed write pass is kept by the manager, which stops feeding the stream.
        flushing_picture_position_ = static_cast<int64_t>(event.GetPosition());
        const HRESULT flushed =
            FlushPicture(header.picture_type == VQS_VES::kPictureI, false, event.time);
        if (FAILED(flushed)) {
            LOG_FAILURE(flushed);
        }
    }
    MoveWithTimeline(AddAccessUnit(kUnitVESPictureHdr, event, header, false), moved_before);
    return VESStream::OnPictureHdr(event, out);
}

bool MP4MuxerStreamMPEG2::OnPictureCodingExt(
    const VQS_VES::VESEvent<VQS_VES::VESPictureCodingExt>& event, uint32_t* out) {
    fields_.OnPictureCodingExt(*event.GetHeader());
    AddAccessUnit(kUnitVESPictureCodingExt, event, *event.GetHeader(), false);
    return VESStream::OnPictureCodingExt(event, out);
}

bool MP4MuxerStreamMPEG2::OnSeqDisplayExt(
    const VQS_VES::VESEvent<VQS_VES::VESHdrSeqDisplayExt>& event, uint32_t* out) {
    AddAccessUnit(kUnitVESSeqDisplayExt, event, *event.GetHeader(), false);
    return VESStream::OnSeqDisplayExt(event, out);
}

bool MP4MuxerStreamMPEG2::OnUserData(const VQS_VES::VESEvent<VQS_VES::VESHdrUserData>& event,
                                     uint32_t* out) {
    AddAccessUnit(kUnitVESUserData, event, *event.GetHeader(), false);
    return VESStream::OnUserData(event, out);
}

size_t MP4MuxerStreamMPEG2::FindAccessUnitSplit() const {
    const auto& units = AccessUnits();
    size_t split = SplitAfterLast(kUnitVESPictureHdr);
    if (split == 0) {
        return 0;
    }
    // The coding extension and user data of the last picture belong to it.
    while (split < units.size() && (units[split]->type == kUnitVESPictureCodingExt ||
                                    units[split]->type == kUnitVESUserData)) {
        ++split;
    }
    return split;
}

void MP4MuxerStreamMPEG2::CollectPictures(const std::vector<AcessUnitBase*>& units, bool flush,
                                          PictureGopBase* gop) {
    if (units.empty()) {
        return;
    }
    const auto& list = AccessUnits();
    // The last picture runs up to the first unit of the next GOP: at the end of the stream the
    // last byte, else the first unit left in the list, or the picture header flushing the GOP
    // when it follows the last picture's units directly.
    int64_t end = flushing_picture_position_;
    if (flush) {
        end = buffer.end_position();
    } else if (units.size() < list.size()) {
        end = list[units.size()]->position;
    }
    PictureCollectorMPEG2 collector(gop);
    PrepareCollector(&collector);
    collector.Collect(units, end);
    if (!gop->empty()) {
        collected_seq_hdr_ = collector.GetSeqHdr();
    }
}

void MP4MuxerStreamMPEG2::PrepareCollector(PictureCollectorMPEG2* collector) const {
    if (resume_) {
        collector->RestoreState(*resume_);
    } else {
        collector->SetSeqHdr(gop_seq_hdr_);
    }
}

void MP4MuxerStreamMPEG2::KeepCollectorState(const std::vector<AcessUnitBase*>& units) {
    PictureGopBase passed;
    PictureCollectorMPEG2 collector(&passed);
    PrepareCollector(&collector);
    // Where the part ends does not matter: only the state after its units is kept.
    collector.Collect(units, units.empty() ? 0 : units.back()->position);
    resume_ = collector.SaveState();
}

void MP4MuxerStreamMPEG2::ForgetCollectorState() {
    resume_.reset();
    // The group collected last has been handed on: the next one runs on its sequence header.
    if (collected_seq_hdr_) {
        gop_seq_hdr_ = *collected_seq_hdr_;
    }
}

size_t MP4MuxerStreamMPEG2::SettledSplit(const PictureBase&, const PictureBase& first_held,
                                         size_t split) const {
    // A frame's bytes run up to the first header in front of the next frame's picture header,
    // and those headers open the part that stays held.
    const auto& units = AccessUnits();
    size_t settled_split = 0;
    while (settled_split < split && units[settled_split]->position < first_held.start_position) {
        ++settled_split;
    }
    return settled_split;
}

HRESULT MP4MuxerStreamMPEG2::BuildSampleDescription(ZOLT_BOX::BOX_TRAK* trak) {
    const VQS_VES::VESSeqHdr& seq_hdr = detector_.seq_hdr;
    const VideoSize size{seq_hdr.width, seq_hdr.height};
    RETURN_IF_FAILED(FillVideoTrackHeader(trak, size, size));

    auto* const minf = trak->mdia->minf;
    auto* const stsd = minf->stbl->stsd;
    // Without a sequence header that parses the entry still goes in, sized as far as the format
    // block tells: samples that name no entry make the whole file unreadable, and a decoder may
    // well read the header bytes that the samples carry.
    if (!stsd->children.empty()) {
        return S_OK;
    }
    minf->vmhd = minf->AddChild<ZOLT_BOX::BOX_VMHD>();
    RETURN_IF_FAILED(MP4DecoderConfigBase::AddMp4vSampleEntry(stsd, seq_hdr.width, seq_hdr.height,
                                                              {}, kObjectTypeMpeg2Video));
    // 13818-2 video has no DecoderSpecificInfo: its sequence header travels in the samples.
    return S_OK;
}

}  // namespace ZOLTMUX
