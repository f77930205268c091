/*
 * Implements the parts that DirectShow filters share: interface queries, the stopped, paused and
 * running states, the clock, and membership of a graph. A derived filter supplies its pins through
 * GetPinCount and GetPin, and state changes are passed on to them under the filter's lock. An end
 * of stream reported while paused is remembered and sent to the graph by the next successful Run.
 * Events leave through the sink found when the filter joined its graph.
 */
#include "dshow/BaseFilter.h"

#include <cwchar>
#include <utility>

#include "dshow/BasePin.h"
#include "dshow/Enumerators.h"
#include "logging/Failure.h"
#include "platform/Guard.h"

using VQS_SYS::CAutoLock;

namespace dshow {

// The lock is supplied from outside and merely stored here; it must be usable by the time a method
// that enters it is called.
BaseFilter::BaseFilter(IUnknown* outer, const CLSID& clsid, VQS_SYS::CCritSec* lock) noexcept
    : ComObject(outer), clsid_(clsid), lock_(lock) {}

BaseFilter::~BaseFilter() = default;

HRESULT BaseFilter::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    // IBaseFilter derives from IMediaFilter, which derives from IPersist, so one pointer answers
    // all three. IAMovieSetup is a separate base and needs its own cast.
    if (IsEqualIID(iid, IID_IBaseFilter) || IsEqualIID(iid, IID_IMediaFilter) ||
        IsEqualIID(iid, IID_IPersist)) {
        return GetInterface(static_cast<IBaseFilter*>(this), object);
    }
    if (IsEqualIID(iid, IID_IAMovieSetup)) {
        return GetInterface(static_cast<IAMovieSetup*>(this), object);
    }
    return ComObject::NonDelegatingQueryInterface(iid, object);
}

HRESULT BaseFilter::Register() {
    const ClassEntry* entry = GetSetupData();
    // S_FALSE is a success code: a filter without setup data counts as having nothing to register,
    // not as an error.
    if (entry == nullptr || entry->filter == nullptr) {
        return S_FALSE;
    }
    return RegisterFilters({entry, 1});
}

HRESULT BaseFilter::Unregister() {
    const ClassEntry* entry = GetSetupData();
    if (entry == nullptr || entry->filter == nullptr) {
        return S_FALSE;
    }
    return UnregisterFilters({entry, 1});
}

HRESULT BaseFilter::GetClassID(CLSID* clsid) {
    if (clsid == nullptr) {
        return E_POINTER;
    }
    *clsid = clsid_;
    return S_OK;
}

HRESULT BaseFilter::Stop() {
    return Guard([&] {
        CAutoLock lock(lock_);
        HRESULT result = S_OK;
        // Every pin, connected or not: a pin that lost its peer while running still holds state.
        for (int i = 0; i < GetPinCount(); ++i) {
            if (BasePin* pin = GetPin(i); pin != nullptr) {
                const HRESULT hr = pin->Inactive();
                // A failing pin does not end the loop. If the first and third pins fail, the third
                // is still told to stop, the first one's code is returned, and the filter ends up
                // stopped all the same.
                if (FAILED(hr) && SUCCEEDED(result)) {
                    result = LOG_FAILURE(hr);
                }
            }
        }
        state_ = State_Stopped;
        // A completion still held back belongs to the streaming that ends here; the next Run must
        // not report it.
        completion_due_ = false;
        return result;
    });
}

HRESULT BaseFilter::Pause() {
    return Guard([&] {
        CAutoLock lock(lock_);
        // Pins are activated only on the way up from stopped; coming from running, just the state
        // changes. If a pin refuses, state_ remains stopped while earlier pins are already active,
        // and Stop still reaches those because it does not look at the state.
        if (state_ == State_Stopped) {
            for (int i = 0; i < GetPinCount(); ++i) {
                if (BasePin* pin = GetPin(i); pin != nullptr && pin->IsConnected()) {
                    RETURN_IF_FAILED(pin->Active());
                }
            }
        }
        state_ = State_Paused;
        return S_OK;
    });
}

HRESULT BaseFilter::Run(REFERENCE_TIME start) {
    bool complete = false;
    const HRESULT ran = Guard([&] {
        CAutoLock lock(lock_);
        // Stored in any state, but a Run while already running does not hand the new time to the
        // pins.
        start_ = start;
        // Pause enters lock_ again on this thread, so the lock must allow re-entry. It leaves the
        // state paused, so the test below holds and the pins are then run: stopped, paused,
        // running in one call.
        if (state_ == State_Stopped) {
            RETURN_IF_FAILED(
                BaseFilter::Pause());  // not a derived Pause: its own work is done by Run
        }
        if (state_ != State_Running) {
            for (int i = 0; i < GetPinCount(); ++i) {
                if (BasePin* pin = GetPin(i); pin != nullptr && pin->IsConnected()) {
                    RETURN_IF_FAILED(pin->Run(start));
                }
            }
        }
        state_ = State_Running;
        // Read and cleared in one step under the lock, so a held completion is sent once. A pin
        // that fails above returns before this and leaves it for a later Run.
        complete = std::exchange(completion_due_, false);
        return S_OK;
    });
    // Outside the lock, as every event: the graph takes locks of its own to hear it.
    if (complete) {
        NotifyEvent(EC_COMPLETE, S_OK, 0);
    }
    return ran;
}

HRESULT BaseFilter::GetState(DWORD /*milliseconds*/, FILTER_STATE* state) {
    if (state == nullptr) {
        return E_POINTER;
    }
    return Guard([&] {
        CAutoLock lock(lock_);
        *state = state_;
        // Does not wait, whatever time the caller allows; the state is filled in before
        // StateCompletion chooses the result.
        return StateCompletion();
    });
}

HRESULT BaseFilter::SetSyncSource(IReferenceClock* clock) {
    CAutoLock lock(lock_);
    clock_ = clock;
    return S_OK;
}

HRESULT BaseFilter::GetSyncSource(IReferenceClock** clock) {
    if (clock == nullptr) {
        return E_POINTER;
    }
    CAutoLock lock(lock_);
    *clock = clock_.Get();
    // Having no clock is a valid answer: S_OK with a null pointer. Otherwise the caller owns the
    // added reference.
    if (*clock != nullptr) {
        (*clock)->AddRef();
    }
    return S_OK;
}

HRESULT BaseFilter::EnumPins(IEnumPins** pins) {
    if (pins == nullptr) {
        return E_POINTER;
    }
    *pins = nullptr;
    return Guard([&] {
        ObjectRef<PinEnumerator> enumerator = MakeComObject<PinEnumerator>(nullptr, this);
        return enumerator->NonDelegatingQueryInterface(IID_IEnumPins,
                                                       reinterpret_cast<void**>(pins));
    });
}

HRESULT BaseFilter::FindPin(LPCWSTR id, IPin** pin) {
    if (id == nullptr || pin == nullptr) {
        return E_POINTER;
    }
    *pin = nullptr;
    return Guard([&] {
        CAutoLock lock(lock_);
        for (int i = 0; i < GetPinCount(); ++i) {
            BasePin* candidate = GetPin(i);
            // A pin's name serves as its id, so of two pins with the same name only the first can
            // be found.
            if (candidate != nullptr && candidate->Name() == id) {
                return GetInterface(static_cast<IPin*>(candidate), reinterpret_cast<void**>(pin));
            }
        }
        return VFW_E_NOT_FOUND;
    });
}

HRESULT BaseFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (info == nullptr) {
        return E_POINTER;
    }
    CAutoLock lock(lock_);
    // The name is cut to the field's size, as the documented structure allows.
    std::wcsncpy(info->achName, name_.c_str(), MAX_FILTER_NAME - 1);
    // wcsncpy adds no terminator when it cuts a name, so the last element is set by hand.
    info->achName[MAX_FILTER_NAME - 1] = L'\0';
    info->pGraph = graph_;
    // The caller receives a reference of its own in pGraph and must release it.
    if (graph_ != nullptr) {
        graph_->AddRef();
    }
    return S_OK;
}

HRESULT BaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    return Guard([&] {
        CAutoLock lock(lock_);
        graph_ = graph;
        // Cleared before the query, so that a graph without an event sink, or leaving the graph,
        // does not keep the former sink; NotifyEvent then returns E_NOTIMPL.
        sink_ = nullptr;
        if (graph != nullptr) {
            // The sink is part of the graph, which outlives our membership: keep it unheld.
            Microsoft::WRL::ComPtr<IMediaEventSink> sink;
            if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, &sink))) {
                sink_ = sink.Get();
            }
        }
        // Leaving the graph also drops the name, and a null name becomes an empty one.
        name_ = graph != nullptr && name != nullptr ? name : L"";
        return S_OK;
    });
}

HRESULT BaseFilter::QueryVendorInfo(LPWSTR* info) {
    if (info == nullptr) {
        return E_POINTER;
    }
    *info = nullptr;
    return E_NOTIMPL;
}

HRESULT BaseFilter::NotifyCompletion() {
    {
        // The inner scope releases the lock before the event is sent below.
        CAutoLock lock(lock_);
        if (state_ != State_Running) {
            // Paused holds the completion for Run; stopped discards it, along with one held
            // earlier.
            completion_due_ = state_ == State_Paused;
            return S_OK;
        }
    }
    return NotifyEvent(EC_COMPLETE, S_OK, 0);
}

HRESULT BaseFilter::NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2) {
    IMediaEventSink* sink = sink_;
    if (sink == nullptr) {
        return E_NOTIMPL;
    }
    // A completion without a sender gets this filter as its second parameter. The cast matters:
    // with several bases, the IBaseFilter pointer may differ from `this`.
    if (code == EC_COMPLETE && param2 == 0) {
        param2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    }
    return sink->Notify(code, param1, param2);
}

}  // namespace dshow
