#include "dshow/Enumerators.h"

#include "dshow/BaseFilter.h"
#include "dshow/BasePin.h"
#include "dshow/MediaTypes.h"
#include "platform/Guard.h"

using VQS_SYS::CAutoLock;

namespace dshow {

namespace {

// The documented rule for Next: more than one item needs a place for the count.
bool ValidNextArguments(ULONG count, const void* items, const ULONG* fetched) {
    return items != nullptr && (count == 1 || fetched != nullptr);
}

}  // namespace

PinEnumerator::PinEnumerator(IUnknown* outer, BaseFilter* filter, ULONG position)
    : ComObject(outer),
      keep_alive_(filter),
      filter_(filter),
      position_(position),
      version_(filter->PinVersion()) {}

HRESULT PinEnumerator::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IEnumPins)) {
        return GetInterface(static_cast<IEnumPins*>(this), object);
    }
    return ComObject::NonDelegatingQueryInterface(iid, object);
}

HRESULT PinEnumerator::Next(ULONG count, IPin** pins, ULONG* fetched) {
    if (!ValidNextArguments(count, pins, fetched)) {
        return E_POINTER;
    }
    if (fetched != nullptr) {
        *fetched = 0;
    }
    CAutoLock lock(filter_->FilterLock());
    if (version_ != filter_->PinVersion()) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    const auto total = static_cast<ULONG>(filter_->GetPinCount());
    ULONG given = 0;
    while (given < count && position_ < total) {
        BasePin* pin = filter_->GetPin(static_cast<int>(position_++));
        if (pin == nullptr) {
            continue;
        }
        pins[given] = pin;
        pin->AddRef();
        ++given;
    }
    if (fetched != nullptr) {
        *fetched = given;
    }
    return given == count ? S_OK : S_FALSE;
}

HRESULT PinEnumerator::Skip(ULONG count) {
    CAutoLock lock(filter_->FilterLock());
    if (version_ != filter_->PinVersion()) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    const auto total = static_cast<ULONG>(filter_->GetPinCount());
    if (count > total - position_) {
        position_ = total;
        return S_FALSE;
    }
    position_ += count;
    return S_OK;
}

HRESULT PinEnumerator::Reset() {
    CAutoLock lock(filter_->FilterLock());
    version_ = filter_->PinVersion();
    position_ = 0;
    return S_OK;
}

HRESULT PinEnumerator::Clone(IEnumPins** clone) {
    if (clone == nullptr) {
        return E_POINTER;
    }
    *clone = nullptr;
    return Guard([&] {
        CAutoLock lock(filter_->FilterLock());
        if (version_ != filter_->PinVersion()) {
            return VFW_E_ENUM_OUT_OF_SYNC;
        }
        ObjectRef<PinEnumerator> copy = MakeComObject<PinEnumerator>(nullptr, filter_, position_);
        return copy->NonDelegatingQueryInterface(IID_IEnumPins, reinterpret_cast<void**>(clone));
    });
}

MediaTypeEnumerator::MediaTypeEnumerator(IUnknown* outer, BasePin* pin, ULONG position)
    : ComObject(outer),
      keep_alive_(pin),
      pin_(pin),
      position_(position),
      version_(pin->TypeVersion()) {}

HRESULT MediaTypeEnumerator::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IEnumMediaTypes)) {
        return GetInterface(static_cast<IEnumMediaTypes*>(this), object);
    }
    return ComObject::NonDelegatingQueryInterface(iid, object);
}

HRESULT MediaTypeEnumerator::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
    if (!ValidNextArguments(count, types, fetched)) {
        return E_POINTER;
    }
    if (fetched != nullptr) {
        *fetched = 0;
    }
    return Guard([&] {
        if (version_ != pin_->TypeVersion()) {
            return VFW_E_ENUM_OUT_OF_SYNC;
        }
        ULONG given = 0;
        while (given < count) {
            MediaType type;
            if (pin_->GetMediaType(static_cast<int>(position_), &type) != S_OK) {
                break;
            }
            AM_MEDIA_TYPE* copy = NewTaskMediaType(type.get());
            if (copy == nullptr) {
                // Hand back none of this call's types rather than part of them.
                while (given > 0) {
                    DeleteTaskMediaType(types[--given]);
                }
                return E_OUTOFMEMORY;
            }
            types[given++] = copy;
            ++position_;
        }
        if (fetched != nullptr) {
            *fetched = given;
        }
        return given == count ? S_OK : S_FALSE;
    });
}

HRESULT MediaTypeEnumerator::Skip(ULONG count) {
    return Guard([&] {
        if (version_ != pin_->TypeVersion()) {
            return VFW_E_ENUM_OUT_OF_SYNC;
        }
        for (; count > 0; --count) {
            MediaType type;
            if (pin_->GetMediaType(static_cast<int>(position_), &type) != S_OK) {
                return S_FALSE;
            }
            ++position_;
        }
        return S_OK;
    });
}

HRESULT MediaTypeEnumerator::Reset() {
    version_ = pin_->TypeVersion();
    position_ = 0;
    return S_OK;
}

HRESULT MediaTypeEnumerator::Clone(IEnumMediaTypes** clone) {
    if (clone == nullptr) {
        return E_POINTER;
    }
    *clone = nullptr;
    return Guard([&] {
        if (version_ != pin_->TypeVersion()) {
            return VFW_E_ENUM_OUT_OF_SYNC;
        }
        ObjectRef<MediaTypeEnumerator> copy =
            MakeComObject<MediaTypeEnumerator>(nullptr, pin_, position_);
        return copy->NonDelegatingQueryInterface(IID_IEnumMediaTypes,
                                                 reinterpret_cast<void**>(clone));
    });
}

}  // namespace dshow
