// The pins of a DirectShow filter. BasePin is IPin: connection with media-type negotiation through
// CheckMediaType and GetMediaType, disconnection, the queries, and the stream controls. InputPin
// adds IMemInputPin with its allocator and flushing state. OutputPin adds the allocator
// negotiation and delivery downstream, or, for a pin that delivers no samples, a connection that
// does not need the peer's IMemInputPin.
//
// A pin belongs to its filter: its AddRef and Release go to the filter, which owns the pin and
// deletes it; its QueryInterface answers for the pin itself, so that the pin has its own identity.
#pragma once

#include <dshow.h>

#include <atomic>
#include <string>

#include <wrl/client.h>

#include "dshow/MediaTypes.h"
#include "platform/Lock.h"

namespace dshow {

class BaseFilter;

class BasePin : public IPin {
public:
    // `lock` is the filter's lock, under which the pin connects and disconnects.
    BasePin(BaseFilter* filter, VQS_SYS::CCritSec* lock, const wchar_t* name,
            PIN_DIRECTION direction);
    virtual ~BasePin();

    BasePin(const BasePin&) = delete;
    BasePin& operator=(const BasePin&) = delete;

    // IUnknown: QueryInterface through NonDelegatingQueryInterface; the counts go to the filter.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // IUnknown and IPin; derived pins answer theirs first and then call this.
    virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** object);

    // IPin. Connect tries, when `type` is null or partly given, the peer's preferred types and
    // then this pin's own; a type is used when both pins accept it and CompleteConnect succeeds.
    HRESULT STDMETHODCALLTYPE Connect(IPin* receiver, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector,
                                                const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
    // S_OK when CheckMediaType accepts the type, S_FALSE otherwise.
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins,
                                                       ULONG* count) override;  // E_NOTIMPL
    // These four belong to input pins; an output pin answers E_UNEXPECTED.
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    // Records the segment (see SegmentStart and kin); S_OK.
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                         double rate) override;

    // What a pin says about media types.
    virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) = 0;
    // The preferred type at `position` from 0: S_OK, or VFW_S_NO_MORE_ITEMS (any other answer
    // also ends the list). None by default.
    virtual HRESULT GetMediaType(int position, MediaType* type);
    // Tells open media-type enumerators that the preferred types changed.
    void IncrementTypeVersion() noexcept { ++type_version_; }
    long TypeVersion() const noexcept { return type_version_; }

    // Called by the filter under its lock when it leaves Stopped, on Run, and when it stops.
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Run(REFERENCE_TIME start);
    virtual HRESULT Inactive() { return S_OK; }

    bool IsConnected() const noexcept { return peer_ != nullptr; }
    // The connected peer without a new reference, or null.
    IPin* Peer() const noexcept { return peer_.Get(); }
    // The connection's media type; valid while connected.
    const MediaType& ConnectionType() const noexcept { return type_; }
    const std::wstring& Name() const noexcept { return name_; }
    PIN_DIRECTION Direction() const noexcept { return direction_; }
    BaseFilter* Filter() const noexcept { return filter_; }
    VQS_SYS::CCritSec* PinLock() const noexcept { return lock_; }

    REFERENCE_TIME SegmentStart() const noexcept { return segment_start_; }
    REFERENCE_TIME SegmentStop() const noexcept { return segment_stop_; }
    double SegmentRate() const noexcept { return segment_rate_; }

protected:
    // Connection steps, all under the filter lock. CheckConnect vets the peer (by default: the
    // opposite direction); CompleteConnect finishes a connection whose type is set; BreakConnect
    // undoes what they did. BreakConnect runs while the pin still counts as connected.
    virtual HRESULT CheckConnect(IPin* peer);
    virtual HRESULT CompleteConnect(IPin* peer);
    virtual HRESULT BreakConnect();
    // Replaces the connection's type, for a format change that the stream announces.
    void SetConnectionType(const MediaType& type);

private:
    // One attempt at a connection with a complete type: S_OK, or the failure of the step that
    // refused it, with nothing left connected.
    HRESULT TryConnection(IPin* receiver, const AM_MEDIA_TYPE& type);
    // Tries every type of `types` that fits `pattern` (null: any).
    HRESULT TryTypes(IPin* receiver, IEnumMediaTypes* types, const AM_MEDIA_TYPE* pattern);
    void ClearConnection() noexcept;

    BaseFilter* filter_;
    VQS_SYS::CCritSec* lock_;
    std::wstring name_;
    PIN_DIRECTION direction_;
    Microsoft::WRL::ComPtr<IPin> peer_;
    MediaType type_;
    std::atomic<long> type_version_{1};
    REFERENCE_TIME segment_start_ = 0;
    REFERENCE_TIME segment_stop_ = 0;
    double segment_rate_ = 1.0;
};

// An input pin that takes samples through IMemInputPin.
class InputPin : public BasePin, public IMemInputPin {
public:
    InputPin(BaseFilter* filter, VQS_SYS::CCritSec* lock, const wchar_t* name);
    ~InputPin() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return BasePin::QueryInterface(iid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return BasePin::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return BasePin::Release(); }
    // Adds IMemInputPin.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IPin: flushing turns Receive away with S_FALSE until EndFlush. EndOfStream answers S_FALSE
    // while flushing and S_OK otherwise; a filter overrides these to act on them.
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;

    // IMemInputPin. GetAllocator offers a CLSID_MemoryAllocator made on first request;
    // NotifyAllocator keeps the one the upstream pin decided on.
    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL read_only) override;
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
    // The checks every sample must pass: VFW_E_NOT_CONNECTED, VFW_E_WRONG_STATE when the filter is
    // stopped, S_FALSE while flushing, VFW_E_INVALIDMEDIATYPE for an attached type that
    // CheckMediaType refuses (an accepted one becomes the connection's type); S_OK otherwise. A
    // pin overrides Receive, calls this first and goes on only on S_OK.
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
    // Receive for each sample in turn, until one is not answered S_OK.
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, long count,
                                              long* processed) override;
    // S_OK: Receive may block.
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override;

    bool IsFlushing() const noexcept { return flushing_; }
    bool IsReadOnly() const noexcept { return read_only_; }
    IMemAllocator* Allocator() const noexcept { return allocator_.Get(); }

    HRESULT Inactive() override;

protected:
    HRESULT BreakConnect() override;

private:
    Microsoft::WRL::ComPtr<IMemAllocator> allocator_;
    std::atomic<bool> flushing_{false};
    bool read_only_ = false;
};

// An output pin. With Transport::kSamples it needs the peer's IMemInputPin and an allocator and
// delivers samples; with Transport::kNone it delivers nothing (its filter reaches the peer some
// other way), and negotiates an allocator only when the peer offers IMemInputPin, for peers that
// expect one.
class OutputPin : public BasePin {
public:
    enum class Transport { kSamples, kNone };

    OutputPin(BaseFilter* filter, VQS_SYS::CCritSec* lock, const wchar_t* name,
              Transport transport = Transport::kSamples);
    ~OutputPin() override;

    HRESULT STDMETHODCALLTYPE EndOfStream() override;  // E_UNEXPECTED
    HRESULT STDMETHODCALLTYPE BeginFlush() override;   // E_UNEXPECTED
    HRESULT STDMETHODCALLTYPE EndFlush() override;     // E_UNEXPECTED

    // Commits the allocator when the filter leaves Stopped, and decommits it when it stops.
    HRESULT Active() override;
    HRESULT Inactive() override;

    // Delivery downstream; VFW_E_NOT_CONNECTED without a peer (or without its IMemInputPin).
    HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                              DWORD flags);
    HRESULT Deliver(IMediaSample* sample);
    HRESULT DeliverEndOfStream();
    HRESULT DeliverBeginFlush();
    HRESULT DeliverEndFlush();
    HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    IMemInputPin* PeerInput() const noexcept { return peer_input_.Get(); }
    IMemAllocator* Allocator() const noexcept { return allocator_.Get(); }

protected:
    // Asks for the peer's IMemInputPin (required with Transport::kSamples: VFW_E_NO_TRANSPORT).
    HRESULT CheckConnect(IPin* peer) override;
    // Decides the allocator when there is an IMemInputPin to tell.
    HRESULT CompleteConnect(IPin* peer) override;
    HRESULT BreakConnect() override;

    // Tries the peer's allocator, then a CLSID_MemoryAllocator of our own, sizing each with
    // DecideBufferSize from the peer's requirements, and tells the peer the one that worked.
    virtual HRESULT DecideAllocator(IMemInputPin* input, IMemAllocator** allocator);
    // Sets the allocator's properties; `requested` holds the peer's requirements (zero if none).
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* requested) = 0;

private:
    Transport transport_;
    Microsoft::WRL::ComPtr<IMemInputPin> peer_input_;
    Microsoft::WRL::ComPtr<IMemAllocator> allocator_;
};

}  // namespace dshow
