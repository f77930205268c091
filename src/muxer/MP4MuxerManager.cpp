/*
 * Carries a run from Start to Stop. Received buffers go to their streams under one lock,
 * notifications set off the write passes, and Stop ends the streams, makes a last pass and
 * finishes the file, in that order. The steps share output_failure_: once it holds a failure, the
 * later ones are skipped, and Start does not clear it. The stream list also numbers the tracks and
 * can shift all streams onto a common timeline.
 */
#include "muxer/MP4MuxerManager.h"

#include <algorithm>
#include <limits>

#include "logging/Failure.h"
#include "muxer/MP4MuxerWriter.h"

using ZOLTMUX::MP4MuxerStream;

MP4MuxerStreamList::MP4MuxerStreamList() = default;

MP4MuxerStreamList::~MP4MuxerStreamList() = default;

MP4MuxerStream* MP4MuxerStreamList::AddStream(std::unique_ptr<MP4MuxerStream> stream) {
    stream->track_id = next_track_id_++;
    // The returned pointer stays valid while the list grows, since the vector moves only the
    // owning pointers. It dies when the stream is removed or the list is emptied.
    return streams_.emplace_back(std::move(stream)).get();
}

void MP4MuxerStreamList::RemoveStream(MP4MuxerStream* stream) {
    // The pointer is only compared, never dereferenced, so null or a stream that is not listed
    // removes nothing.
    std::erase_if(streams_, [stream](const auto& listed) { return listed.get() == stream; });
}

void MP4MuxerStreamList::DeleteAll() {
    streams_.clear();
}

HRESULT MP4MuxerStreamList::EndOfStreamAll() {
    HRESULT first_failure = S_OK;
    for (const auto& stream : streams_) {
        const HRESULT hr = stream->EndOfStream();
        // One failing stream must not keep the others from ending, so the loop goes on and
        // remembers only the first failure.
        if (FAILED(hr) && SUCCEEDED(first_failure)) {
            first_failure = LOG_FAILURE(hr);
        }
    }
    return first_failure;
}

void MP4MuxerStreamList::ResetAll() {
    for (const auto& stream : streams_) {
        stream->Reset();
    }
}

void MP4MuxerStreamList::Clear() {
    ResetAll();
    DeleteAll();
    next_track_id_ = 1;
}

HRESULT MP4MuxerStreamList::NormaliseStartTimes(REFERENCE_TIME* moved) {
    if (moved != nullptr) {
        *moved = 0;
    }
    // This needs kNoTime to be above every real time: it then yields to any real time in the
    // minimum, and a stream that answers kNoTime has no influence.
    REFERENCE_TIME earliest = kNoTime;
    for (const auto& stream : streams_) {
        earliest = std::min(earliest, stream->GetFirstWrittenTime());
    }
    if (earliest == kNoTime || earliest == 0) {
        return S_OK;
    }
    if (moved != nullptr) {
        *moved = -earliest;
    }
    // Everything moves, queued samples and the offset of later buffers included, so that the file
    // has one timeline on which every distance is kept.
    for (const auto& stream : streams_) {
        // With first samples at 500 and 800 every time moves by -500, giving 0 and 300. A negative
        // earliest time, say -200, moves everything forward by 200.
        stream->ShiftTimes(-earliest);
    }
    return S_OK;
}

namespace ZOLTMUX {
namespace {

// About 14 years either side of zero. No source means a time beyond it, and the engine's sums,
// shifts and conversions to a timescale are sized for times within it.
constexpr REFERENCE_TIME kFarthestTime = int64_t{1} << 52;

// A time beyond the range counts as none, so that the buffer's bytes are still written, timed
// from their neighbours.
REFERENCE_TIME UsableTime(REFERENCE_TIME time) {
    // Both limits are still usable. In units of 100 ns, 2^52 is about 450 million seconds.
    return time >= -kFarthestTime && time <= kFarthestTime ? time : kNoTime;
}

}  // namespace

MP4MuxerManager::MP4MuxerManager() : MP4MuxerManager(platform::SystemClock()) {}

MP4MuxerManager::MP4MuxerManager(const platform::Clock& clock)
    : clock_(clock),
      writer_(std::make_unique<MP4MuxerWriter>(clock)),
      factories_(DefaultStreamFactories()) {}

// Defaulted here and not in the header, because deleting the writer needs its complete type.
MP4MuxerManager::~MP4MuxerManager() = default;

HRESULT MP4MuxerManager::OnSampleQueued() {
    if (FAILED(output_failure_)) {
        return output_failure_;
    }
    // The argument false stands for a pass during the run; Stop passes true to WriteStep for the
    // last one.
    if (writer_->IsWaiting(false)) {
        return S_OK;
    }
    RETURN_IF_FAILED(KeepOutputFailure(writer_->WriteStep(false)));
    return S_OK;
}

HRESULT MP4MuxerManager::Receive(MP4MuxerStream* stream, const uint8_t* data, uint32_t length,
                                 REFERENCE_TIME start, REFERENCE_TIME stop,
                                 REFERENCE_TIME media_start) {
    // Answered before the lock and the checks, so an empty buffer succeeds even when nothing runs
    // or the output has failed.
    if (length == 0) {
        return S_OK;
    }
    VQS_SYS::CAutoLock lock(&lock_);
    if (!running_) {
        return S_FALSE;
    }
    if (FAILED(output_failure_)) {
        return output_failure_;
    }
    const HRESULT hr =
        stream->Receive(data, length, UsableTime(start), UsableTime(stop), UsableTime(media_start));
    // A write pass set off by this very buffer may have failed. That kept failure takes precedence
    // over the stream's own result.
    if (FAILED(output_failure_)) {
        return output_failure_;
    }
    RETURN_IF_FAILED(hr);
    return S_OK;
}

HRESULT MP4MuxerManager::CheckMediaType(const AM_MEDIA_TYPE* type) const {
    // Any class that FindStreamClass gives is enough here. CreateStream is stricter: it also turns
    // away StreamClass::Unsupported and a class without a factory.
    if (type == nullptr || !FindStreamClass(type->subtype)) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

MP4MuxerStream* MP4MuxerManager::CreateStream(const AM_MEDIA_TYPE* type) {
    if (type == nullptr) {
        return nullptr;
    }
    const std::optional<StreamClass> stream_class = FindStreamClass(type->subtype);
    if (!stream_class) {
        return nullptr;
    }
    const StreamFactory& factory = factories_[static_cast<size_t>(*stream_class)];
    if (*stream_class == StreamClass::Unsupported || !factory) {
        return nullptr;
    }
    std::unique_ptr<MP4MuxerStream> stream = factory(&streams_);
    // The media type is set before the stream is listed, so a refused type leaves the list and the
    // track numbering untouched.
    if (stream == nullptr || FAILED(stream->SetMediaType(type))) {
        return nullptr;
    }
    stream->SetNotify(this);
    stream->SetClock(&clock_);
    VQS_SYS::CAutoLock lock(&lock_);
    return streams_.AddStream(std::move(stream));
}

HRESULT MP4MuxerManager::RemoveStream(MP4MuxerStream* stream) {
    if (stream == nullptr) {
        return S_FALSE;
    }
    VQS_SYS::CAutoLock lock(&lock_);
    streams_.RemoveStream(stream);
    return S_OK;
}

bool MP4MuxerManager::IsStreamAhead(const MP4MuxerStream* stream) const {
    const size_t count = stream->pending.size();
    if (count == 0) {
        return false;
    }
    size_t emptiest = std::numeric_limits<size_t>::max();
    for (const auto& listed : streams_) {
        if (!listed->end_of_stream) {
            emptiest = std::min(emptiest, listed->pending.size());
        }
    }
    // No stream is still running, so there is none to wait for. Going on would also wrap around
    // when kAheadSamples is added to the maximum.
    if (emptiest == std::numeric_limits<size_t>::max()) {
        return false;
    }
    // If the emptiest running stream holds 300 samples, another is ahead from 1300 on. The last
    // running stream is compared with itself and is never ahead.
    return count >= kAheadSamples && count >= emptiest + kAheadSamples;
}

REFERENCE_TIME MP4MuxerManager::GetMuxTime() const {
    return writer_->GetMuxTime();
}

// Keeps the streams listed and leaves running_ as it is. This is the one place that clears the
// kept failure.
void MP4MuxerManager::Reset() {
    VQS_SYS::CAutoLock lock(&lock_);
    streams_.ResetAll();
    writer_->Reset();
    output_failure_ = S_OK;
}

HRESULT MP4MuxerManager::SetOutput(IStream* stream, const wchar_t* file_name) {
    // The writer takes its own lock; the kept failure is one value.
    RETURN_IF_FAILED(KeepOutputFailure(writer_->Init(stream, &streams_, file_name)));
    // A successful Init does not clear an older failure, which is then what the caller gets.
    return output_failure_;
}

void MP4MuxerManager::Start(WriterSettings settings) {
    VQS_SYS::CAutoLock lock(&lock_);
    writer_->SetSettings(settings);
    streams_.SetSettings(settings);
    streams_.ResetAll();
    running_ = true;
}

HRESULT MP4MuxerManager::Stop() {
    VQS_SYS::CAutoLock lock(&lock_);
    // A further Stop only returns the kept result, so a file is not finished twice.
    if (running_) {
        running_ = false;
        if (SUCCEEDED(output_failure_)) {
            // A stream that fails to end is logged; its samples so far still make the file.
            (void)streams_.EndOfStreamAll();
        }
        // A file whose output has failed cannot be finished: its index would point at bytes
        // that never arrived.
        if (SUCCEEDED(output_failure_)) {
            KeepOutputFailure(writer_->WriteStep(true));
        }
        // Tested again because the last pass may itself have failed.
        if (SUCCEEDED(output_failure_)) {
            KeepOutputFailure(writer_->Finish());
        }
    }
    return output_failure_;
}

// Pointers that CreateStream gave out are dead after this. running_ and the kept failure stay as
// they are.
void MP4MuxerManager::Clear() {
    VQS_SYS::CAutoLock lock(&lock_);
    streams_.Clear();
    writer_->Reset();
}

// Affects only streams created afterwards; an empty factory makes CreateStream return null for the
// class.
void MP4MuxerManager::SetStreamFactory(StreamClass stream_class, StreamFactory factory) {
    factories_[static_cast<size_t>(stream_class)] = std::move(factory);
}

HRESULT MP4MuxerManager::KeepOutputFailure(HRESULT hr) {
    if (FAILED(hr) && SUCCEEDED(output_failure_)) {
        output_failure_ = hr;
    }
    return hr;
}

}  // namespace ZOLTMUX
