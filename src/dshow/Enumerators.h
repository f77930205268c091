// The enumerators that a filter and its pins hand out: IEnumPins over a filter's pins and
// IEnumMediaTypes over a pin's preferred types. Each keeps the version of the list it started
// from and answers VFW_E_ENUM_OUT_OF_SYNC once the list has changed, until Reset.
#pragma once

#include <dshow.h>

#include <wrl/client.h>

#include "dshow/ComObject.h"

namespace dshow {

class BaseFilter;
class BasePin;

class PinEnumerator final : public ComObject, public IEnumPins {
public:
    // Holds a reference to the filter for as long as it lives.
    PinEnumerator(IUnknown* outer, BaseFilter* filter, ULONG position = 0);

    DSHOW_DELEGATING_UNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins** clone) override;

private:
    Microsoft::WRL::ComPtr<IBaseFilter> keep_alive_;
    BaseFilter* filter_;
    ULONG position_;
    long version_;
};

class MediaTypeEnumerator final : public ComObject, public IEnumMediaTypes {
public:
    // Holds a reference to the pin (and so to its filter) for as long as it lives.
    MediaTypeEnumerator(IUnknown* outer, BasePin* pin, ULONG position = 0);

    DSHOW_DELEGATING_UNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // Each type comes in task memory; the caller frees it (DeleteTaskMediaType).
    HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** clone) override;

private:
    Microsoft::WRL::ComPtr<IPin> keep_alive_;
    BasePin* pin_;
    ULONG position_;
    long version_;
};

}  // namespace dshow
