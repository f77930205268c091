#include "muxer/video/MP4MuxerStreamDV.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "MP4BOX/MediaBoxes.h"
#include "MP4BOX/MovieBoxes.h"
#include "MP4BOX/SampleEntryBoxes.h"
#include "MP4BOX/SampleTableBoxes.h"
#include "logging/Failure.h"
#include "platform/MediaType.h"

namespace ZOLTMUX {

namespace {

struct DvSubtype {
    GUID subtype;
    uint32_t sample_entry;
};

// The sample-entry codes of DV in MP4 files: 25 Mbit/s (IEC 61834, SMPTE 314M), 50 Mbit/s and
// DVCPRO HD (SMPTE 370M).
const std::array<DvSubtype, 5> kDvSubtypes = {{
    {platform::FourCCSubtype("dvsd"), FourCC("dvcp")},
    {platform::FourCCSubtype("dv25"), FourCC("dvcp")},
    {platform::FourCCSubtype("dv50"), FourCC("dv5p")},
    {platform::FourCCSubtype("dvhd"), FourCC("dv5p")},
    {platform::FourCCSubtype("dvh1"), FourCC("dvh5")},
}};

// The frame times of the two DV systems, for a type that gives none: 525 lines at 30000/1001
// frames a second, 625 lines at 25.
constexpr REFERENCE_TIME kFrameTime525 = 333667;
constexpr REFERENCE_TIME kFrameTime625 = 400000;
constexpr REFERENCE_TIME kLongestFrameTime = kUnitsPerSecond;
constexpr int32_t kLines525 = 480;
constexpr int32_t kLargestSide = 0xFFFF;

}  // namespace

MP4MuxerStreamDV::MP4MuxerStreamDV(MP4MuxerStreamList* owner)
    : MP4MuxerStreamVideo("DV", owner, CodecId::DV) {}

MP4MuxerStreamDV::~MP4MuxerStreamDV() = default;

HRESULT MP4MuxerStreamDV::SetMediaType(const AM_MEDIA_TYPE* type) {
    RETURN_IF_FAILED(MP4MuxerStream::SetMediaType(type));
    const auto* const info = platform::FormatBlockAs<VIDEOINFOHEADER>(type, FORMAT_VideoInfo);
    if (info == nullptr) {
        return E_FAIL;
    }
    const auto row = std::ranges::find_if(
        kDvSubtypes, [&](const DvSubtype& known) { return known.subtype == type->subtype; });
    const int32_t width = info->bmiHeader.biWidth;
    // A negative height only says that rows run top-down.
    const int32_t height = std::abs(info->bmiHeader.biHeight);
    if (row == kDvSubtypes.end() || width <= 0 || width > kLargestSide || height == 0 ||
        height > kLargestSide) {
        return E_FAIL;
    }
    sample_entry_ = row->sample_entry;
    size_ = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    // A DV frame lasts a 25th or about a 30th of a second: a stated time beyond a second is no
    // frame time, and would carry the untimed frames' times past any that the engine can add.
    const REFERENCE_TIME stated = info->AvgTimePerFrame;
    frame_time_ = stated > 0 && stated <= kLongestFrameTime ? stated
                  : height == kLines525                     ? kFrameTime525
                                                            : kFrameTime625;
    return S_OK;
}

HRESULT MP4MuxerStreamDV::Receive(const uint8_t* data, uint32_t length, REFERENCE_TIME start,
                                  REFERENCE_TIME stop, REFERENCE_TIME media_start) {
    RETURN_IF_FAILED(AdjustTime(data, length, &start, &stop, media_start));
    if (data == nullptr || length == 0) {
        return S_OK;
    }
    if (start == kNoTime) {
        start = next_sample_time;
    }
    if (stop == kNoTime || stop < start) {
        stop = start + frame_time_;
    }
    int64_t position = 0;
    RETURN_IF_FAILED(
        buffer.Append(data, length, {.start = start, .media_start = media_start}, &position));
    PendingSampleRecord sample;
    sample.ranges.push_back({.position = position, .size = length, .kind = 0});
    sample.start = start;
    sample.end = stop;
    sample.sync = true;
    sample.sample_description_index = 1;
    next_sample_time = stop;
    RETURN_IF_FAILED(QueueSample(sample));
    return S_OK;
}

HRESULT MP4MuxerStreamDV::FlushPicture(bool, bool, REFERENCE_TIME) {
    return S_OK;
}

HRESULT MP4MuxerStreamDV::BuildSampleDescription(ZOLT_BOX::BOX_TRAK* trak) {
    RETURN_IF_FAILED(FillVideoTrackHeader(trak, size_, size_));
    auto* const minf = trak->mdia->minf;
    auto* const stsd = minf->stbl->stsd;
    if (!stsd->children.empty()) {
        return S_OK;  // built already, at an earlier fragment
    }
    minf->vmhd = minf->AddChild<ZOLT_BOX::BOX_VMHD>();
    auto* const entry = stsd->AddChild<ZOLT_BOX::BOX_SampleEntryVisual>(sample_entry_, false);
    entry->width = static_cast<uint16_t>(size_.width);
    entry->height = static_cast<uint16_t>(size_.height);
    return S_OK;
}

HRESULT MP4MuxerStreamDV::BuildTrack(ZOLT_BOX::BOX_TRAK* trak) {
    RETURN_IF_FAILED(BuildSampleDescription(trak));
    // Every DV frame is a sync sample, presented as it is decoded.
    auto* const stbl = trak->mdia->minf->stbl;
    stbl->ctts->entries.clear();
    stbl->stss->entries.clear();
    BuildTimeToSampleFromEnds(trak);
    BuildSampleSizes(trak);
    RETURN_IF_FAILED(BuildChunkTable(trak, written, Settings()));
    return S_OK;
}

}  // namespace ZOLTMUX
