// The split layout: a series of plain files, cut at the wall-clock times of the crop time
// template. Each cut falls on a video sync sample, so that every file begins where a player can
// start; each file's sample times count from its own first sample.
#include <algorithm>

#include "logging/Failure.h"
#include "muxer/MP4MuxerManager.h"
#include "muxer/MP4MuxerStream.h"
#include "muxer/MP4MuxerWriter.h"

namespace ZOLTMUX {
namespace {

// The start of the first pending video sync sample that starts no later than `limit`. While the
// file holds none of the stream's pictures its oldest pending one stays behind, so that the file
// that ends has at least one. kNoTime when no video stream has such a sample yet.
REFERENCE_TIME FindCut(const MP4MuxerStreamList& streams, REFERENCE_TIME limit) {
    for (const auto& stream : streams) {
        if (stream->media_kind != MediaKind::Video || stream->end_of_stream) {
            continue;
        }
        for (size_t i = stream->written.empty() ? 1 : 0; i < stream->pending.size(); ++i) {
            const PendingSampleRecord& sample = stream->pending[i];
            if (sample.start > limit) {
                break;
            }
            if (sample.sync && sample.start != kNoTime) {
                return sample.start;
            }
        }
    }
    return kNoTime;
}

}  // namespace

HRESULT MP4MuxerWriter::WriteSplit(bool flush) {
    if (streams_ == nullptr) {
        return LOG_FAILURE(E_POINTER);
    }
    REFERENCE_TIME limit = kNoTime;
    if (const HRESULT hr = FindTimeLimit(&limit, flush); hr != S_OK) {
        return hr;
    }
    // Every file of a series needs a destination of its own: a downstream stream offers only
    // one, so its series stays one file. The flushing pass at the end keeps the rest together.
    REFERENCE_TIME cut = kNoTime;
    if (!flush && sink_.WritesFile() && crop_.IsCutDue()) {
        cut = FindCut(*streams_, limit);
    }
    if (cut != kNoTime) {
        limit = cut;
    }
    RETURN_IF_FAILED(BeginFile());
    for (const auto& stream : *streams_) {
        while (!stream->pending.empty()) {
            PendingSampleRecord& sample = stream->pending.front();
            // The cut sample, and everything of its time, begins the next file.
            if (!flush && (sample.start > limit || (cut != kNoTime && sample.start >= limit))) {
                break;
            }
            const REFERENCE_TIME start = sample.start;
            const REFERENCE_TIME end = sample.end;
            if (start != kNoTime) {
                sample.start -= split_offset_;
            }
            if (end != kNoTime) {
                sample.end -= split_offset_;
            }
            if (const HRESULT hr = stream->WriteFrontSample(&sink_); FAILED(hr)) {
                // A sample that stays queued keeps the times it came with.
                sample.start = start;
                sample.end = end;
                return LOG_FAILURE(hr);
            }
        }
    }
    mux_time_ = limit;
    if (cut != kNoTime) {
        RETURN_IF_FAILED(CutFile(cut));
        crop_.CutMade();
    }
    return S_OK;
}

HRESULT MP4MuxerWriter::CutFile(REFERENCE_TIME at) {
    // Finishing moves every stream's timeline, queued samples included, so that the file's first
    // sample starts at 0; the file then spans from that sample to the cut, and the cut moves too.
    REFERENCE_TIME first = kNoTime;
    for (const auto& stream : *streams_) {
        first = std::min(first, stream->GetFirstWrittenTime());
    }
    if (first == kNoTime) {
        first = 0;
    }
    RETURN_IF_FAILED(FinishFile(split_offset_ + first, at));
    moov_.Clear();
    moov_.offset = ZOLT_BOX::kNotPlaced;
    ftyp_.offset = ZOLT_BOX::kNotPlaced;
    mdat_.offset = ZOLT_BOX::kNotPlaced;
    mdat_.size = 0;
    for (const auto& stream : *streams_) {
        stream->written.clear();
    }
    split_offset_ = at - first;
    RETURN_IF_FAILED(sink_.Reopen());
    return S_OK;
}

}  // namespace ZOLTMUX
