#include "filter/Filter.h"

#include <chrono>
#include <cstdio>

#include "logging/Failure.h"
#include "muxer/MP4MuxerStream.h"
#include "platform/Guard.h"
#include "platform/ReferenceTime.h"
#include "platform/windows/Handles.h"
#include "zoltmux.h"

namespace ZOLTMUX {

using Microsoft::WRL::ComPtr;

namespace {

constexpr const wchar_t* kInputPinFormat = L"Input %d";
// A media time names a sample's position only when it spans exactly this many units.
constexpr REFERENCE_TIME kMediaTimeSpan = 100;

const REGPINTYPES kAnyType[] = {{&GUID_NULL, &GUID_NULL}};
const REGPINTYPES kByteStream[] = {{&MEDIATYPE_Stream, &GUID_NULL},
                                   {&MEDIATYPE_Stream, &MEDIASUBTYPE_QTMovie}};
const dshow::PinRegistration kPins[] = {
    {L"In", false, false, false, false, &CLSID_NULL, L"Output", kAnyType},
    {L"Output", false, true, false, false, &CLSID_NULL, L"Input", kByteStream},
};
const dshow::FilterRegistration kRegistration{kFilterMerit, kPins};

}  // namespace

const dshow::ClassEntry& Filter::ClassRow() {
    static const dshow::ClassEntry row{kFilterName, &CLSID_ZoltMux, &CreateInstance,
                                       &kRegistration};
    return row;
}

HRESULT Filter::CreateInstance(IUnknown* outer, dshow::ObjectRef<dshow::ComObject>* object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    return Guard([&]() -> HRESULT {
        auto filter = dshow::MakeComObject<Filter>(outer);
        RETURN_IF_FAILED(filter->Init());
        *object = dshow::ObjectRef<dshow::ComObject>(filter.get());
        return S_OK;
    });
}

Filter::Filter(IUnknown* outer, const platform::Clock& clock)
    : BaseFilter(outer, CLSID_ZoltMux, &filter_lock_), clock_(clock), manager_(clock) {}

Filter::~Filter() {
    // Waits for any thread that still holds the lock.
    { VQS_SYS::CAutoLock lock(&filter_lock_); }
    SaveSettings();
}

HRESULT Filter::Init() {
    LoadSettings();
    if (output_ != nullptr) {
        return LOG_FAILURE(E_FAIL);
    }
    inputs_.push_back(NewInputPin());
    output_ = std::make_unique<PinOutput>(this, &filter_lock_);
    return S_OK;
}

std::unique_ptr<PinInput> Filter::NewInputPin() {
    wchar_t name[32] = {};
    swprintf(name, std::size(name), kInputPinFormat, static_cast<int>(inputs_.size()));
    return std::make_unique<PinInput>(this, &filter_lock_, name);
}

HRESULT Filter::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    return Guard([&]() -> HRESULT {
        VQS_SYS::CAutoLock lock(&filter_lock_);
        if (iid == IID_ISpecifyPropertyPages) {
            return dshow::GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
        }
        if (iid == IID_IMediaPosition || iid == IID_IMediaSeeking) {
            if (!seeking_.Exists()) {
                RETURN_IF_FAILED(seeking_.Create(Owner(), GetPin(0)));
            }
            return seeking_.QueryInterface(iid, object);
        }
        if (iid == IID_IPersist || iid == IID_IPersistStream || iid == __uuidof(IModuleConfig)) {
            return dshow::GetInterface(static_cast<IModuleConfig*>(this), object);
        }
        return BaseFilter::NonDelegatingQueryInterface(iid, object);
    });
}

HRESULT Filter::GetPages(CAUUID* pages) {
    if (pages == nullptr) {
        return E_POINTER;
    }
    pages->cElems = 2;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(2 * sizeof(GUID)));
    if (pages->pElems == nullptr) {
        return LOG_FAILURE(E_OUTOFMEMORY);
    }
    pages->pElems[0] = CLSID_ZoltMuxAboutPage;
    pages->pElems[1] = CLSID_ZoltMuxSettingsPage;
    return S_OK;
}

int Filter::GetPinCount() {
    VQS_SYS::CAutoLock lock(&filter_lock_);
    return static_cast<int>(inputs_.size()) + (HasFileName() ? 0 : 1);
}

dshow::BasePin* Filter::GetPin(int index) {
    VQS_SYS::CAutoLock lock(&filter_lock_);
    const int inputs = static_cast<int>(inputs_.size());
    if (index == inputs) {
        return HasFileName() ? nullptr : output_.get();
    }
    if (index < 0 || index > inputs) {
        return nullptr;
    }
    return inputs_[index].get();
}

HRESULT Filter::CheckInputType(const AM_MEDIA_TYPE& type) {
    return manager_.CheckMediaType(&type);
}

HRESULT Filter::OnInputConnected(PinInput* pin, IPin* /*peer*/) {
    MP4MuxerStream* stream = manager_.CreateStream(&pin->ConnectionType().get());
    if (stream == nullptr) {
        return LOG_FAILURE(E_FAIL);
    }
    pin->set_stream(stream);
    pin->ApplyLanguage();
    // A spare pin is reused before a new one is made; it keeps the name it was made with.
    std::unique_ptr<PinInput> next;
    if (!spares_.empty()) {
        next = std::move(spares_.front());
        spares_.erase(spares_.begin());
    } else {
        next = NewInputPin();
    }
    inputs_.push_back(std::move(next));
    IncrementPinVersion();
    return S_OK;
}

HRESULT Filter::OnInputDisconnected(PinInput* pin) {
    manager_.RemoveStream(pin->stream());
    pin->set_stream(nullptr);
    if (inputs_.size() == 1) {
        return S_OK;
    }
    const auto listed = std::find_if(inputs_.begin(), inputs_.end(),
                                     [pin](const auto& input) { return input.get() == pin; });
    if (listed == inputs_.end() || !pin->IsConnected()) {
        return S_OK;
    }
    // The pin being disconnected stays listed: it becomes the one unconnected input.
    const auto unconnected = std::find_if(inputs_.begin(), inputs_.end(),
                                          [](const auto& input) { return !input->IsConnected(); });
    if (unconnected != inputs_.end()) {
        spares_.push_back(std::move(*unconnected));
        inputs_.erase(unconnected);
    }
    IncrementPinVersion();
    return S_OK;
}

template <class Change>
HRESULT Filter::ChangeState(Change change) {
    return Guard([&]() -> HRESULT {
        VQS_SYS::CAutoLock state(&state_lock_);
        const bool starting = IsStopped();
        HRESULT result = starting ? StartMux() : S_OK;
        if (SUCCEEDED(result)) {
            result = change();
        }
        if (FAILED(result) && starting) {
            // Whatever output the start opened is closed again.
            Guard_Write write(&lock_rw_);
            StopMux();
        }
        return result;
    });
}

HRESULT Filter::Pause() {
    return ChangeState([this] { return BaseFilter::Pause(); });
}

HRESULT Filter::Run(REFERENCE_TIME start) {
    return ChangeState([this, start] { return BaseFilter::Run(start); });
}

HRESULT Filter::Stop() {
    return Guard([&]() -> HRESULT {
        VQS_SYS::CAutoLock state(&state_lock_);
        if (IsStopped()) {
            return S_OK;
        }
        // The stopped state ends every flow-control wait, so that the readers leave.
        const HRESULT stopped = BaseFilter::Stop();
        Guard_Write write(&lock_rw_);
        if (!finished_) {
            FinishMux();
        }
        StopMux();
        return stopped;
    });
}

HRESULT Filter::StartMux() {
    ended_inputs_ = 0;
    finished_ = false;
    latest_time_ = 0;
    output_error_ = S_OK;
    manager_.Reset();

    const EConfig settings = Snapshot();
    if (settings.file_name[0] != L'\0') {
        // The writer opens the file itself; a name that cannot be opened stops the start here.
        RETURN_IF_FAILED(manager_.SetOutput(nullptr, settings.file_name));
    } else {
        IPin* peer = output_ != nullptr ? output_->Peer() : nullptr;
        if (peer == nullptr) {
            // No output at all: the graph still runs, and the samples go nowhere.
            LOG_FAILURE(E_FAIL);
            return S_FALSE;
        }
        // A writer whose file cannot be told has none to empty.
        DownstreamFile file;
        QueryDownstreamFile(peer, &file);
        const std::wstring downstream_file = file.name.value_or(L"");
        if (!downstream_file.empty()) {
            // The writer's file is emptied first; a file that does not exist yet needs nothing.
            platform::OwnFile(CreateFileW(downstream_file.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE,
                                          nullptr, TRUNCATE_EXISTING, 0, nullptr));
        }
        ComPtr<IStream> stream;
        RETURN_IF_FAILED(peer->QueryInterface(IID_PPV_ARGS(&stream)));
        if (stream == nullptr) {
            return E_NOINTERFACE;
        }
        RETURN_IF_FAILED(stream->SetSize(ULARGE_INTEGER{}));
        RETURN_IF_FAILED(manager_.SetOutput(
            stream.Get(), downstream_file.empty() ? nullptr : downstream_file.c_str()));
    }

    WriterSettings writer;
    writer.fragmented = settings.fragmented_index;
    writer.fragment_duration = settings.fragment_duration;
    writer.chunk_max_frames = settings.chunk_max_frame_count;
    writer.index_at_beginning = settings.index_at_beginning;
    writer.compatibility_mode = settings.compatibility;
    writer.multiple_decoder_configs = settings.multiple_decoder_configs;
    writer.file_name = settings.file_name;
    writer.crop_time_template = settings.crop_time_template;
    {
        VQS_SYS::CAutoLock lock(&filter_lock_);
        for (const auto& input : inputs_) {
            input->set_time_offset(0);
            if (input->stream() != nullptr && input->IsConnected()) {
                input->stream()->SetMediaType(&input->ConnectionType().get());
            }
        }
    }
    manager_.Start(std::move(writer));
    return S_OK;
}

HRESULT Filter::StopMux() {
    manager_.Stop();
    // Closes the output; a failure kept from the run is no news here.
    manager_.SetOutput(nullptr, nullptr);
    WakeInputs();
    return S_OK;
}

HRESULT Filter::FinishMux() {
    const HRESULT hr = manager_.Stop();
    if (FAILED(hr)) {
        ReportOutputFailure(hr);
    }
    return hr;
}

void Filter::ReportOutputFailure(HRESULT hr) {
    HRESULT none = S_OK;
    if (output_error_.compare_exchange_strong(none, hr)) {
        NotifyEvent(EC_ERRORABORT, hr, 0);
    }
}

void Filter::WakeInputs() {
    {
        std::lock_guard lock(wake_mutex_);
        ++wake_generation_;
    }
    wake_.notify_all();
}

void Filter::WaitForDelivery() {
    std::unique_lock lock(wake_mutex_);
    const uint64_t generation = wake_generation_;
    wake_.wait_for(lock, std::chrono::milliseconds(kFlowWaitMilliseconds),
                   [&] { return wake_generation_ != generation; });
}

bool Filter::MustHold(const PinInput* pin) {
    // A flush of this input ends the wait too: the upstream filter's flush waits for it.
    return OtherInputsActive(pin) && manager_.IsStreamAhead(pin->stream()) && !IsStopped() &&
           !pin->IsFlushing();
}

BOOL Filter::OtherInputsActive(const PinInput* pin) const {
    for (const auto& input : inputs_) {
        if (input.get() == pin || !input->IsConnected()) {
            continue;
        }
        if (!input->IsActive()) {
            return FALSE;
        }
    }
    return TRUE;
}

HRESULT Filter::ReceiveSample(PinInput* pin, IMediaSample* sample) {
    if (const HRESULT failed = output_error_; FAILED(failed)) {
        return failed;
    }
    if (finished_) {
        return S_FALSE;
    }
    Guard_Read read(&lock_rw_);
    if (pin->stream() == nullptr) {
        return S_OK;  // a pin without a connection has no track to feed
    }

    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const auto length = static_cast<uint32_t>(sample->GetActualDataLength());

    REFERENCE_TIME start = kNoTime;
    REFERENCE_TIME stop = kNoTime;
    const HRESULT timed = sample->GetTime(&start, &stop);
    if (timed == VFW_S_NO_STOP_TIME) {
        stop = kNoTime;
    } else if (timed != S_OK) {
        start = stop = kNoTime;
    }
    if (start != kNoTime) {
        // After a flush of this input its times go on from the latest time delivered before it.
        const REFERENCE_TIME offset = pin->time_offset();
        start = OffsetTime(start, offset);
        if (stop != kNoTime) {
            stop = OffsetTime(stop, offset);
        }
        // A sample without a (sensible) stop reaches as far as its start.
        const REFERENCE_TIME end = stop != kNoTime && stop > start ? stop : start;
        REFERENCE_TIME latest = latest_time_;
        while (end > latest && !latest_time_.compare_exchange_weak(latest, end)) {
        }
    }

    REFERENCE_TIME media_start = kNoTime;
    REFERENCE_TIME media_stop = kNoTime;
    const HRESULT media = sample->GetMediaTime(&media_start, &media_stop);
    if (media != S_OK && media != VFW_S_NO_STOP_TIME) {
        media_start = media_stop = kNoTime;
    }
    if (media_start == kNoTime || media_stop != OffsetTime(media_start, kMediaTimeSpan)) {
        media_start = kNoTime;
    }

    if (MustHold(pin)) {
        pin->SetHeld(true);
        while (MustHold(pin)) {
            WaitForDelivery();
        }
        pin->SetHeld(false);
    }

    const HRESULT received =
        manager_.Receive(pin->stream(), data, length, start, stop, media_start);
    SetCurrentMuxTime(manager_.GetMuxTime());
    WakeInputs();
    // Stopped while this sample waited for the lock: the file was finished without it, and
    // upstream hears that it was not taken.
    if (received == S_FALSE && IsStopped()) {
        return S_FALSE;
    }
    // A failing stream has logged its own failure and the others go on; a failing output ends
    // the run.
    if (FAILED(received) && FAILED(manager_.output_failure())) {
        ReportOutputFailure(received);
        return received;
    }
    return S_OK;
}

HRESULT Filter::OnBeginFlush() {
    // Returns once no other thread holds the filter lock.
    VQS_SYS::CAutoLock lock(&filter_lock_);
    return S_OK;
}

HRESULT Filter::OnEndFlush(PinInput* pin) {
    Guard_Write write(&lock_rw_);
    pin->set_time_offset(latest_time_);
    return S_OK;
}

HRESULT Filter::OnEndOfStream(PinInput* pin) {
    Guard_Write write(&lock_rw_);
    MP4MuxerStream* stream = pin->stream();
    if (stream == nullptr) {
        return S_OK;
    }
    if (!stream->end_of_stream) {
        ++ended_inputs_;
    }
    stream->EndOfStream();
    int connected = 0;
    for (const auto& input : inputs_) {
        connected += input->IsConnected() ? 1 : 0;
    }
    if (ended_inputs_ < connected || finished_) {
        return S_OK;
    }
    const HRESULT finished = FinishMux();
    finished_ = true;
    // After a failure the graph has been told of it: no report of completion may follow.
    if (FAILED(finished) || FAILED(output_error_.load())) {
        return FAILED(finished) ? finished : output_error_.load();
    }
    if (HasFileName()) {
        return NotifyCompletion();
    }
    return output_->DeliverEndOfStream();
}

}  // namespace ZOLTMUX
