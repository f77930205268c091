// The filter side of a DirectShow filter: IBaseFilter with IMediaFilter and IPersist, its states
// and reference clock, its place in a filter graph and the events it sends there, and the pin
// enumeration that follows changes of its pin list, and IAMovieSetup, through which a filter
// registers itself with the filter mapper. A filter derives from BaseFilter, owns its pins and
// tells the base about them through GetPinCount and GetPin.
#pragma once

#include <dshow.h>

#include <atomic>
#include <string>

#include <wrl/client.h>

#include "dshow/ClassFactory.h"
#include "dshow/ComObject.h"
#include "platform/Lock.h"

namespace dshow {

class BasePin;

class BaseFilter : public ComObject, public IBaseFilter, public IAMovieSetup {
public:
    // `lock` guards the filter's state and its pin list; the pins share it. It must outlive the
    // filter's base part.
    BaseFilter(IUnknown* outer, const CLSID& clsid, VQS_SYS::CCritSec* lock) noexcept;
    ~BaseFilter() override;

    DSHOW_DELEGATING_UNKNOWN
    // IBaseFilter, IMediaFilter, IPersist and IAMovieSetup.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IPersist
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;

    // IMediaFilter. Pause from Stopped activates the connected pins (their allocators are
    // committed); Run from Stopped pauses first; Stop deactivates every pin. Each takes the filter
    // lock and leaves it before returning.
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    // The state, with StateCompletion's answer: S_OK, VFW_S_STATE_INTERMEDIATE while a change is
    // still under way, VFW_S_CANT_CUE for a paused live source.
    HRESULT STDMETHODCALLTYPE GetState(DWORD milliseconds, FILTER_STATE* state) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;

    // IBaseFilter
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
    // The pin whose name is `id` (QueryId gives the name), VFW_E_NOT_FOUND otherwise.
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
    // Keeps the graph and its IMediaEventSink without a reference: the graph holds the filter.
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* info) override;  // E_NOTIMPL

    // IAMovieSetup: the filter's entry of GetSetupData with the filter mapper, without the COM
    // server's keys. S_FALSE for a filter that has no setup data.
    HRESULT STDMETHODCALLTYPE Register() override;
    HRESULT STDMETHODCALLTYPE Unregister() override;
    // The filter's row of its module's class table; null by default.
    virtual const ClassEntry* GetSetupData() { return nullptr; }

    // The pins, under the filter lock. GetPin gives no reference and null out of range.
    virtual int GetPinCount() = 0;
    virtual BasePin* GetPin(int index) = 0;

    // Sends an event to the graph's IMediaEventSink (E_NOTIMPL outside a graph). EC_COMPLETE
    // without a filter argument gets this filter's IBaseFilter, as the graph expects.
    HRESULT NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2);
    // For a renderer that has rendered everything: EC_COMPLETE now when the filter runs, else
    // when it next runs. A graph counts completions of running renderers only, so one told while
    // paused could be lost; a stop forgets one not yet told.
    HRESULT NotifyCompletion();

    // Tells open pin enumerators that the pin list changed (call under the filter lock).
    void IncrementPinVersion() noexcept { ++pin_version_; }
    long PinVersion() const noexcept { return pin_version_; }

    FILTER_STATE State() const noexcept { return state_; }
    bool IsStopped() const noexcept { return state_ == State_Stopped; }
    bool IsActive() const noexcept { return state_ != State_Stopped; }
    // The stream-time origin given to the last Run.
    REFERENCE_TIME StartTime() const noexcept { return start_; }
    IReferenceClock* Clock() const noexcept { return clock_.Get(); }
    IFilterGraph* Graph() const noexcept { return graph_; }
    const std::wstring& Name() const noexcept { return name_; }
    VQS_SYS::CCritSec* FilterLock() const noexcept { return lock_; }

protected:
    // GetState's answer for the current state; S_OK unless a filter needs more.
    virtual HRESULT StateCompletion() { return S_OK; }

private:
    const CLSID clsid_;
    VQS_SYS::CCritSec* lock_;
    FILTER_STATE state_ = State_Stopped;
    // A completion that waits for the next Run.
    bool completion_due_ = false;
    REFERENCE_TIME start_ = 0;
    Microsoft::WRL::ComPtr<IReferenceClock> clock_;
    IFilterGraph* graph_ = nullptr;    // not held: it holds us
    IMediaEventSink* sink_ = nullptr;  // the graph's, not held either
    std::wstring name_;
    std::atomic<long> pin_version_{1};
};

}  // namespace dshow
