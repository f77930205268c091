#include "dshow/BasePin.h"

#include <algorithm>
#include <cwchar>

#include "dshow/BaseFilter.h"
#include "dshow/Enumerators.h"
#include "logging/Failure.h"
#include "platform/Guard.h"

using Microsoft::WRL::ComPtr;
using VQS_SYS::CAutoLock;

namespace dshow {

BasePin::BasePin(BaseFilter* filter, VQS_SYS::CCritSec* lock, const wchar_t* name,
                 PIN_DIRECTION direction)
    : filter_(filter), lock_(lock), name_(name != nullptr ? name : L""), direction_(direction) {}

BasePin::~BasePin() = default;

HRESULT BasePin::QueryInterface(REFIID iid, void** object) {
    return NonDelegatingQueryInterface(iid, object);
}

ULONG BasePin::AddRef() {
    return filter_->Owner()->AddRef();
}

ULONG BasePin::Release() {
    return filter_->Owner()->Release();
}

HRESULT BasePin::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPin)) {
        return GetInterface(static_cast<IPin*>(this), object);
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT BasePin::GetMediaType(int position, MediaType* /*type*/) {
    return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

HRESULT BasePin::Run(REFERENCE_TIME /*start*/) {
    return S_OK;
}

HRESULT BasePin::CheckConnect(IPin* peer) {
    PIN_DIRECTION peer_direction = PINDIR_INPUT;
    RETURN_IF_FAILED(peer->QueryDirection(&peer_direction));
    if (peer_direction == direction_) {
        return VFW_E_INVALID_DIRECTION;
    }
    return S_OK;
}

HRESULT BasePin::CompleteConnect(IPin* /*peer*/) {
    return S_OK;
}

HRESULT BasePin::BreakConnect() {
    return S_OK;
}

void BasePin::SetConnectionType(const MediaType& type) {
    type_ = type;
}

void BasePin::ClearConnection() noexcept {
    peer_.Reset();
    type_.Reset();
}

HRESULT BasePin::TryConnection(IPin* receiver, const AM_MEDIA_TYPE& type) {
    // Vetted again for each attempt: a failed attempt's BreakConnect undoes what it took.
    PASS_IF_FAILED(CheckConnect(receiver));
    if (CheckMediaType(type) != S_OK) {
        BreakConnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    peer_ = receiver;
    type_ = MediaType(type);
    HRESULT hr = receiver->ReceiveConnection(this, &type);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(receiver);
        if (FAILED(hr)) {
            // The peer took the connection: it must let go of it too.
            receiver->Disconnect();
        }
    }
    if (FAILED(hr)) {
        BreakConnect();
        ClearConnection();
        return hr;
    }
    return S_OK;
}

HRESULT BasePin::TryTypes(IPin* receiver, IEnumMediaTypes* types, const AM_MEDIA_TYPE* pattern) {
    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    for (;;) {
        AM_MEDIA_TYPE* type = nullptr;
        ULONG fetched = 0;
        if (types->Next(1, &type, &fetched) != S_OK || fetched != 1) {
            return last;
        }
        const MediaType candidate(*type);
        DeleteTaskMediaType(type);
        if (pattern != nullptr && !MatchesPattern(candidate.get(), *pattern)) {
            continue;
        }
        const HRESULT hr = TryConnection(receiver, candidate.get());
        if (SUCCEEDED(hr)) {
            return hr;
        }
        // A refusal of the type says nothing; any other failure is the better answer.
        if (hr != VFW_E_TYPE_NOT_ACCEPTED && hr != E_FAIL) {
            last = hr;
        }
    }
}

HRESULT BasePin::Connect(IPin* receiver, const AM_MEDIA_TYPE* type) {
    if (receiver == nullptr) {
        return E_POINTER;
    }
    return Guard([&] {
        CAutoLock lock(lock_);
        if (IsConnected()) {
            return VFW_E_ALREADY_CONNECTED;
        }
        if (!filter_->IsStopped()) {
            return VFW_E_NOT_STOPPED;
        }
        HRESULT hr = S_OK;
        if (type != nullptr && IsFullySpecified(*type)) {
            hr = TryConnection(receiver, *type);
        } else {
            // The receiver's preferences first, then ours.
            hr = VFW_E_NO_ACCEPTABLE_TYPES;
            ComPtr<IEnumMediaTypes> types;
            if (SUCCEEDED(receiver->EnumMediaTypes(&types)) && types != nullptr) {
                hr = TryTypes(receiver, types.Get(), type);
            }
            if (FAILED(hr)) {
                types.Reset();
                PASS_IF_FAILED(EnumMediaTypes(&types));
                const HRESULT own = TryTypes(receiver, types.Get(), type);
                if (SUCCEEDED(own) || own != VFW_E_NO_ACCEPTABLE_TYPES) {
                    hr = own;
                }
            }
        }
        return hr;
    });
}

HRESULT BasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
    if (connector == nullptr || type == nullptr) {
        return E_POINTER;
    }
    return Guard([&] {
        CAutoLock lock(lock_);
        if (IsConnected()) {
            return VFW_E_ALREADY_CONNECTED;
        }
        if (!filter_->IsStopped()) {
            return VFW_E_NOT_STOPPED;
        }
        HRESULT hr = CheckConnect(connector);
        if (SUCCEEDED(hr)) {
            hr = CheckMediaType(*type) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        }
        if (SUCCEEDED(hr)) {
            peer_ = connector;
            type_ = MediaType(*type);
            hr = CompleteConnect(connector);
        }
        if (FAILED(hr)) {
            BreakConnect();
            ClearConnection();
        }
        return hr;
    });
}

HRESULT BasePin::Disconnect() {
    return Guard([&] {
        CAutoLock lock(lock_);
        if (!filter_->IsStopped()) {
            return VFW_E_NOT_STOPPED;
        }
        if (!IsConnected()) {
            return S_FALSE;
        }
        const HRESULT hr = BreakConnect();
        ClearConnection();
        PASS_IF_FAILED(hr);
        return S_OK;
    });
}

HRESULT BasePin::ConnectedTo(IPin** pin) {
    if (pin == nullptr) {
        return E_POINTER;
    }
    CAutoLock lock(lock_);
    *pin = peer_.Get();
    if (*pin == nullptr) {
        return VFW_E_NOT_CONNECTED;
    }
    (*pin)->AddRef();
    return S_OK;
}

HRESULT BasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
    if (type == nullptr) {
        return E_POINTER;
    }
    CAutoLock lock(lock_);
    if (!IsConnected()) {
        *type = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(*type, type_.get());
}

HRESULT BasePin::QueryPinInfo(PIN_INFO* info) {
    if (info == nullptr) {
        return E_POINTER;
    }
    info->pFilter = filter_;
    filter_->AddRef();
    info->dir = direction_;
    std::wcsncpy(info->achName, name_.c_str(), MAX_PIN_NAME - 1);
    info->achName[MAX_PIN_NAME - 1] = L'\0';
    return S_OK;
}

HRESULT BasePin::QueryDirection(PIN_DIRECTION* direction) {
    if (direction == nullptr) {
        return E_POINTER;
    }
    *direction = direction_;
    return S_OK;
}

HRESULT BasePin::QueryId(LPWSTR* id) {
    if (id == nullptr) {
        return E_POINTER;
    }
    const size_t bytes = (name_.size() + 1) * sizeof(wchar_t);
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (*id == nullptr) {
        return E_OUTOFMEMORY;
    }
    std::copy_n(name_.c_str(), name_.size() + 1, *id);
    return S_OK;
}

HRESULT BasePin::QueryAccept(const AM_MEDIA_TYPE* type) {
    if (type == nullptr) {
        return E_POINTER;
    }
    return Guard([&] { return CheckMediaType(*type) == S_OK ? S_OK : S_FALSE; });
}

HRESULT BasePin::EnumMediaTypes(IEnumMediaTypes** types) {
    if (types == nullptr) {
        return E_POINTER;
    }
    *types = nullptr;
    return Guard([&] {
        ObjectRef<MediaTypeEnumerator> enumerator =
            MakeComObject<MediaTypeEnumerator>(nullptr, this);
        return enumerator->NonDelegatingQueryInterface(IID_IEnumMediaTypes,
                                                       reinterpret_cast<void**>(types));
    });
}

HRESULT BasePin::QueryInternalConnections(IPin** /*pins*/, ULONG* /*count*/) {
    return E_NOTIMPL;
}

HRESULT BasePin::EndOfStream() {
    return E_UNEXPECTED;
}

HRESULT BasePin::BeginFlush() {
    return E_UNEXPECTED;
}

HRESULT BasePin::EndFlush() {
    return E_UNEXPECTED;
}

HRESULT BasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    segment_start_ = start;
    segment_stop_ = stop;
    segment_rate_ = rate;
    return S_OK;
}

// Input pin.

InputPin::InputPin(BaseFilter* filter, VQS_SYS::CCritSec* lock, const wchar_t* name)
    : BasePin(filter, lock, name, PINDIR_INPUT) {}

InputPin::~InputPin() = default;

HRESULT InputPin::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IMemInputPin)) {
        return GetInterface(static_cast<IMemInputPin*>(this), object);
    }
    return BasePin::NonDelegatingQueryInterface(iid, object);
}

HRESULT InputPin::BeginFlush() {
    flushing_ = true;
    return S_OK;
}

HRESULT InputPin::EndFlush() {
    flushing_ = false;
    return S_OK;
}

HRESULT InputPin::EndOfStream() {
    return flushing_ ? S_FALSE : S_OK;
}

HRESULT InputPin::GetAllocator(IMemAllocator** allocator) {
    if (allocator == nullptr) {
        return E_POINTER;
    }
    *allocator = nullptr;
    CAutoLock lock(PinLock());
    if (allocator_ == nullptr) {
        RETURN_IF_FAILED(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IMemAllocator, &allocator_));
    }
    *allocator = allocator_.Get();
    (*allocator)->AddRef();
    return S_OK;
}

HRESULT InputPin::NotifyAllocator(IMemAllocator* allocator, BOOL read_only) {
    if (allocator == nullptr) {
        return E_POINTER;
    }
    CAutoLock lock(PinLock());
    allocator_ = allocator;
    read_only_ = read_only != FALSE;
    return S_OK;
}

HRESULT InputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) {
    if (properties == nullptr) {
        return E_POINTER;
    }
    return E_NOTIMPL;
}

HRESULT InputPin::Receive(IMediaSample* sample) {
    if (sample == nullptr) {
        return E_POINTER;
    }
    return Guard([&] {
        // Connections change only while stopped, so these need no lock.
        if (!IsConnected()) {
            return VFW_E_NOT_CONNECTED;
        }
        if (Filter()->IsStopped()) {
            return VFW_E_WRONG_STATE;
        }
        if (flushing_) {
            return S_FALSE;
        }
        AM_MEDIA_TYPE* attached = nullptr;
        if (sample->GetMediaType(&attached) == S_OK && attached != nullptr) {
            const MediaType type(*attached);
            DeleteTaskMediaType(attached);
            if (CheckMediaType(type.get()) != S_OK) {
                return VFW_E_INVALIDMEDIATYPE;
            }
            // From this sample on the stream is of the new type.
            CAutoLock lock(PinLock());
            SetConnectionType(type);
        }
        return S_OK;
    });
}

HRESULT InputPin::ReceiveMultiple(IMediaSample** samples, long count, long* processed) {
    if (samples == nullptr || processed == nullptr) {
        return E_POINTER;
    }
    *processed = 0;
    HRESULT hr = S_OK;
    while (*processed < count) {
        hr = Receive(samples[*processed]);
        if (hr != S_OK) {
            break;
        }
        ++*processed;
    }
    return hr;
}

HRESULT InputPin::ReceiveCanBlock() {
    return S_OK;
}

HRESULT InputPin::Inactive() {
    flushing_ = false;
    if (allocator_ != nullptr) {
        allocator_->Decommit();
    }
    return S_OK;
}

HRESULT InputPin::BreakConnect() {
    if (allocator_ != nullptr) {
        allocator_->Decommit();
    }
    allocator_.Reset();
    read_only_ = false;
    return S_OK;
}

// Output pin.

OutputPin::OutputPin(BaseFilter* filter, VQS_SYS::CCritSec* lock, const wchar_t* name,
                     Transport transport)
    : BasePin(filter, lock, name, PINDIR_OUTPUT), transport_(transport) {}

OutputPin::~OutputPin() = default;

HRESULT OutputPin::EndOfStream() {
    return E_UNEXPECTED;
}

HRESULT OutputPin::BeginFlush() {
    return E_UNEXPECTED;
}

HRESULT OutputPin::EndFlush() {
    return E_UNEXPECTED;
}

HRESULT OutputPin::CheckConnect(IPin* peer) {
    PASS_IF_FAILED(BasePin::CheckConnect(peer));
    peer_input_.Reset();
    const HRESULT hr = peer->QueryInterface(IID_IMemInputPin, &peer_input_);
    if (FAILED(hr) && transport_ == Transport::kSamples) {
        return VFW_E_NO_TRANSPORT;
    }
    return S_OK;
}

HRESULT OutputPin::CompleteConnect(IPin* /*peer*/) {
    if (peer_input_ == nullptr) {
        return S_OK;
    }
    allocator_.Reset();
    RETURN_IF_FAILED(DecideAllocator(peer_input_.Get(), &allocator_));
    return S_OK;
}

HRESULT OutputPin::BreakConnect() {
    if (allocator_ != nullptr) {
        allocator_->Decommit();
    }
    allocator_.Reset();
    peer_input_.Reset();
    return S_OK;
}

HRESULT OutputPin::DecideAllocator(IMemInputPin* input, IMemAllocator** allocator) {
    *allocator = nullptr;
    ALLOCATOR_PROPERTIES requested{};
    // Requirements are optional (E_NOTIMPL is common); zeros then leave the choice to us.
    if (FAILED(input->GetAllocatorRequirements(&requested))) {
        requested = ALLOCATOR_PROPERTIES{};
    }
    ComPtr<IMemAllocator> candidate;
    if (SUCCEEDED(input->GetAllocator(&candidate)) && candidate != nullptr) {
        ALLOCATOR_PROPERTIES properties = requested;
        if (SUCCEEDED(DecideBufferSize(candidate.Get(), &properties)) &&
            SUCCEEDED(input->NotifyAllocator(candidate.Get(), FALSE))) {
            *allocator = candidate.Detach();
            return S_OK;
        }
    }
    candidate.Reset();
    RETURN_IF_FAILED(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IMemAllocator, &candidate));
    ALLOCATOR_PROPERTIES properties = requested;
    RETURN_IF_FAILED(DecideBufferSize(candidate.Get(), &properties));
    RETURN_IF_FAILED(input->NotifyAllocator(candidate.Get(), FALSE));
    *allocator = candidate.Detach();
    return S_OK;
}

HRESULT OutputPin::Active() {
    if (allocator_ == nullptr) {
        return transport_ == Transport::kSamples ? VFW_E_NO_ALLOCATOR : S_OK;
    }
    RETURN_IF_FAILED(allocator_->Commit());
    return S_OK;
}

HRESULT OutputPin::Inactive() {
    if (allocator_ != nullptr) {
        allocator_->Decommit();
    }
    return S_OK;
}

HRESULT OutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                     REFERENCE_TIME* stop, DWORD flags) {
    if (sample == nullptr) {
        return E_POINTER;
    }
    *sample = nullptr;
    if (allocator_ == nullptr) {
        return VFW_E_NO_ALLOCATOR;
    }
    return allocator_->GetBuffer(sample, start, stop, flags);
}

HRESULT OutputPin::Deliver(IMediaSample* sample) {
    if (peer_input_ == nullptr) {
        return VFW_E_NOT_CONNECTED;
    }
    return peer_input_->Receive(sample);
}

HRESULT OutputPin::DeliverEndOfStream() {
    IPin* peer = Peer();
    return peer != nullptr ? peer->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT OutputPin::DeliverBeginFlush() {
    IPin* peer = Peer();
    return peer != nullptr ? peer->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT OutputPin::DeliverEndFlush() {
    IPin* peer = Peer();
    return peer != nullptr ? peer->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT OutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    IPin* peer = Peer();
    return peer != nullptr ? peer->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

}  // namespace dshow
