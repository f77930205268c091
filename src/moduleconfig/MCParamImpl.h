// A parameter of a number, boolean or 32-bit enumeration bound to one field of its owner's record:
// the field is the effective value, the parameter keeps the pending one and the default.
#pragma once

#include "moduleconfig/MCBaseParam.h"
#include "moduleconfig/VariantValue.h"
#include "platform/Guard.h"

namespace ModuleConfig {

template <class T>
class MCParamImpl : public MCBaseParam {
public:
    MCParamImpl(MCModuleConfig* owner, const GUID* id, BOOL read_only, T default_value, T* field,
                const wchar_t* name, BOOL visible, BOOL not_persisted)
        : MCBaseParam(owner, id, read_only, name, visible, not_persisted),
          field_(field),
          default_(default_value) {
        *field_ = default_;
        pending_ = *field_;
    }

    STDMETHODIMP SetValue(VARIANT* value, BOOL effective) override {
        return Guard([&]() -> HRESULT {
            PASS_IF_FAILED(CheckSet(value, effective));
            if (!effective) {
                const HRESULT converted = FromVariant(value, &pending_);
                if (SUCCEEDED(converted)) {
                    set_dirty(true);
                }
                return converted;
            }
            const HRESULT converted = FromVariant(value, field_);
            PASS_IF_FAILED(converted);
            pending_ = *field_;
            if (SUCCEEDED(NotifyCommitted())) {
                set_dirty(false);
            }
            return converted;
        });
    }

    STDMETHODIMP GetValue(VARIANT* value, BOOL effective) override {
        if (value == nullptr) {
            return E_POINTER;
        }
        if (detached()) {
            return E_UNEXPECTED;
        }
        // A read-only parameter is changed through its field alone, so its pending value is stale.
        return ToVariant(effective || read_only() ? *field_ : pending_, value);
    }

    STDMETHODIMP GetDefault(VARIANT* value) override { return ToVariant(default_, value); }

    STDMETHODIMP GetInfo(VARIANT* value, BSTR* meaning, BSTR* name, BOOL* read_only,
                         BOOL* visible) override {
        return Guard([&] { return FillInfo(value, meaning, name, read_only, visible); });
    }

    void Detach() override {
        MCBaseParam::Detach();
        field_ = nullptr;
    }

private:
    T* field_;
    T pending_;
    T default_;
};

}  // namespace ModuleConfig
