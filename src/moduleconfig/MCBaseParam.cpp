#include "moduleconfig/MCBaseParam.h"

#include <cwchar>

#include "moduleconfig/MCModuleConfig.h"
#include "platform/Guard.h"
#include "platform/windows/ComValues.h"

namespace ModuleConfig {

MCBaseParam::MCBaseParam(MCModuleConfig* owner, const GUID* id, BOOL read_only, const wchar_t* name,
                         BOOL visible, BOOL not_persisted)
    : ComObject(nullptr),
      owner_(owner),
      id_(id),
      read_only_(read_only != FALSE),
      name_(name),
      visible_(visible != FALSE),
      not_persisted_(not_persisted != FALSE) {
    NonDelegatingAddRef();
}

MCBaseParam::~MCBaseParam() = default;

HRESULT MCBaseParam::NonDelegatingQueryInterface(REFIID iid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    if (iid == __uuidof(IParamConfig)) {
        return dshow::GetInterface(static_cast<IParamConfig*>(this), out);
    }
    return ComObject::NonDelegatingQueryInterface(iid, out);
}

void MCBaseParam::Detach() {
    owner_ = nullptr;
}

void MCBaseParam::AddValidValue(unsigned long value, const wchar_t* meaning) {
    if (!valid_values_) {
        valid_values_ = std::make_unique<MCValidValues>();
    }
    valid_values_->AddLimit(std::make_unique<MCLimitImpl<unsigned long>>(value, meaning));
}

void MCBaseParam::SetValidator(std::unique_ptr<MCValueValidator> validator) {
    validator_ = std::move(validator);
}

HRESULT MCBaseParam::CheckSet(VARIANT* value, BOOL effective) {
    if (value == nullptr) {
        return E_POINTER;
    }
    if (detached()) {
        return E_UNEXPECTED;
    }
    if (read_only_) {
        return E_ACCESSDENIED;
    }
    if (validator_ && !validator_->Accept(value, effective)) {
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT MCBaseParam::NotifyCommitted() {
    return owner_->OnChangesCommitted(1, id_, nullptr);
}

HRESULT MCBaseParam::FillInfo(VARIANT* value, BSTR* meaning, BSTR* name, BOOL* read_only,
                              BOOL* visible) {
    if (value == nullptr || meaning == nullptr || name == nullptr || read_only == nullptr ||
        visible == nullptr) {
        return E_POINTER;
    }
    PASS_IF_FAILED(GetValue(value, TRUE));
    // A value without a display text leaves the meaning empty.
    *meaning = nullptr;
    platform::Variant copy;
    if (SUCCEEDED(VariantCopy(copy.get(), value))) {
        ValueToText(copy.get(), meaning);
    }
    PASS_IF_FAILED(GetName(name));
    *read_only = read_only_ ? TRUE : FALSE;
    *visible = visible_ ? TRUE : FALSE;
    return E_NOTIMPL;
}

STDMETHODIMP MCBaseParam::SetValue(VARIANT* value, BOOL effective) {
    return Guard([&]() -> HRESULT {
        PASS_IF_FAILED(CheckSet(value, effective));
        return S_FALSE;
    });
}

STDMETHODIMP MCBaseParam::GetValue(VARIANT* value, BOOL) {
    return value == nullptr ? E_POINTER : E_NOTIMPL;
}

STDMETHODIMP MCBaseParam::SetVisible(BOOL visible) {
    visible_ = visible != FALSE;
    dirty_ = true;
    return S_OK;
}

STDMETHODIMP MCBaseParam::GetVisible(BOOL* visible) {
    if (visible == nullptr) {
        return E_POINTER;
    }
    *visible = visible_ ? TRUE : FALSE;
    return S_OK;
}

STDMETHODIMP MCBaseParam::GetParamID(GUID* id) {
    if (id == nullptr) {
        return E_POINTER;
    }
    *id = *id_;
    return S_OK;
}

STDMETHODIMP MCBaseParam::GetName(BSTR* name) {
    if (name == nullptr) {
        return E_POINTER;
    }
    return Guard([&] {
        *name = platform::MakeBstr(name_ != nullptr ? name_ : L"").release();
        return S_OK;
    });
}

STDMETHODIMP MCBaseParam::GetReadOnly(BOOL* read_only) {
    if (read_only == nullptr) {
        return E_POINTER;
    }
    *read_only = read_only_ ? TRUE : FALSE;
    return S_OK;
}

STDMETHODIMP MCBaseParam::GetInfo(VARIANT*, BSTR*, BSTR*, BOOL*, BOOL*) {
    return E_NOTIMPL;
}

STDMETHODIMP MCBaseParam::GetDefault(VARIANT* value) {
    return value == nullptr ? E_POINTER : E_NOTIMPL;
}

STDMETHODIMP MCBaseParam::GetRange(VARIANT*, VARIANT*, VARIANT*) {
    return E_NOTIMPL;
}

STDMETHODIMP MCBaseParam::EnumValidValues(long* count, VARIANT* values, BSTR* meanings) {
    if (count == nullptr) {
        return E_POINTER;
    }
    return Guard([&]() -> HRESULT {
        if (!valid_values_) {
            *count = 0;
            return E_UNEXPECTED;
        }
        const size_t available = valid_values_->GetCount();
        if (values == nullptr && meanings == nullptr) {
            *count = static_cast<long>(available);
            return S_FALSE;
        }
        for (size_t i = 0; static_cast<long>(i) < *count && i < available; ++i) {
            PASS_IF_FAILED(
                valid_values_->GetLimit(i)->GetItem(values != nullptr ? &values[i] : nullptr,
                                                    meanings != nullptr ? &meanings[i] : nullptr));
        }
        return S_OK;
    });
}

STDMETHODIMP MCBaseParam::ValueToText(VARIANT* value, BSTR* text) {
    if (value == nullptr || text == nullptr) {
        return E_POINTER;
    }
    return Guard([&]() -> HRESULT {
        if (!valid_values_) {
            return E_UNEXPECTED;
        }
        // The last entry wins when two share a value.
        for (size_t i = valid_values_->GetCount(); i-- > 0;) {
            MCParamLimit* limit = valid_values_->GetLimit(i);
            if (limit->Matches(value)) {
                *text = platform::MakeBstr(limit->meaning()).release();
                return S_OK;
            }
        }
        return E_UNEXPECTED;
    });
}

STDMETHODIMP MCBaseParam::TextToValue(BSTR text, VARIANT* value) {
    if (value == nullptr) {
        return E_POINTER;
    }
    return Guard([&]() -> HRESULT {
        if (!valid_values_ || text == nullptr) {
            return E_UNEXPECTED;
        }
        for (size_t i = valid_values_->GetCount(); i-- > 0;) {
            MCParamLimit* limit = valid_values_->GetLimit(i);
            if (std::wcscmp(limit->meaning(), text) == 0) {
                return limit->GetItem(value, nullptr);
            }
        }
        return E_UNEXPECTED;
    });
}

}  // namespace ModuleConfig
