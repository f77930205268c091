#include "moduleconfig/MCModuleConfig.h"

#include <algorithm>

#include "platform/Guard.h"
#include "platform/windows/ComValues.h"

namespace ModuleConfig {

MCModuleConfig::MCModuleConfig(const CLSID* clsid, ULONG version)
    : clsid_(clsid), version_(version) {}

MCModuleConfig::~MCModuleConfig() {
    // A host may still hold a parameter: it outlives us, detached from the record it was bound to.
    for (MCBaseParam* param : params_) {
        param->Detach();
        param->Release();
    }
}

MCBaseParam* MCModuleConfig::FindParam(const GUID* id) const {
    if (id == nullptr) {
        return nullptr;
    }
    const auto found = std::find_if(params_.begin(), params_.end(),
                                    [id](const MCBaseParam* param) { return param->id() == *id; });
    return found != params_.end() ? *found : nullptr;
}

HRESULT MCModuleConfig::NotifyListeners(ULONG count, const GUID* ids) {
    for (IModuleConfigListener* listener : listeners_) {
        if (listener != nullptr) {
            listener->OnParamsChanged(count, ids);
        }
    }
    return S_OK;
}

STDMETHODIMP MCModuleConfig::GetClassID(CLSID* clsid) {
    if (clsid == nullptr) {
        return E_POINTER;
    }
    *clsid = *clsid_;
    return S_OK;
}

STDMETHODIMP MCModuleConfig::IsDirty() {
    return dirty_ ? S_OK : S_FALSE;
}

STDMETHODIMP MCModuleConfig::SetValue(const GUID* id, VARIANT* value) {
    if (id == nullptr || value == nullptr) {
        return E_POINTER;
    }
    MCBaseParam* param = FindParam(id);
    if (param == nullptr) {
        return E_UNEXPECTED;
    }
    return param->SetValue(value, FALSE);
}

STDMETHODIMP MCModuleConfig::GetValue(const GUID* id, VARIANT* value) {
    if (id == nullptr || value == nullptr) {
        return E_POINTER;
    }
    // Emptied whole: a caller that finds no parameter reads VT_EMPTY and a value of 0.
    *value = VARIANT{};
    MCBaseParam* param = FindParam(id);
    if (param == nullptr) {
        return E_INVALIDARG;
    }
    return param->GetValue(value, TRUE);
}

STDMETHODIMP MCModuleConfig::GetParamConfig(const GUID* id, IParamConfig** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    MCBaseParam* param = FindParam(id);
    if (param == nullptr) {
        return E_INVALIDARG;
    }
    param->AddRef();
    *out = param;
    return S_OK;
}

STDMETHODIMP MCModuleConfig::IsSupported(const GUID* id) {
    if (id == nullptr) {
        return E_POINTER;
    }
    return FindParam(id) != nullptr ? S_OK : S_FALSE;
}

STDMETHODIMP MCModuleConfig::EnumParams(long* count, GUID* ids) {
    if (count == nullptr) {
        return E_POINTER;
    }
    const long available = static_cast<long>(params_.size());
    if (ids == nullptr || *count < available) {
        *count = available;
        return S_FALSE;
    }
    for (const MCBaseParam* param : params_) {
        *ids++ = param->id();
    }
    *count = available;
    return S_OK;
}

HRESULT MCModuleConfig::FinishChanges(const std::vector<MCBaseParam*>& changed, VARIANT* context) {
    std::vector<GUID> ids;
    ids.reserve(changed.size());
    for (const MCBaseParam* param : changed) {
        ids.push_back(param->id());
    }
    const ULONG count = static_cast<ULONG>(ids.size());
    PASS_IF_FAILED(OnChangesCommitted(count, ids.data(), context));
    for (MCBaseParam* param : changed) {
        param->set_dirty(false);
    }
    return NotifyListeners(count, ids.data());
}

STDMETHODIMP MCModuleConfig::CommitChanges(VARIANT* context) {
    return Guard([&]() -> HRESULT {
        // The hook and the listeners hear of the parameters whose effective value this commit set.
        std::vector<MCBaseParam*> changed;
        for (MCBaseParam* param : params_) {
            if (!param->dirty()) {
                continue;
            }
            platform::Variant pending;
            if (SUCCEEDED(param->GetValue(pending.get(), FALSE)) &&
                SUCCEEDED(param->SetValue(pending.get(), TRUE))) {
                changed.push_back(param);
            }
        }
        return FinishChanges(changed, context);
    });
}

STDMETHODIMP MCModuleConfig::DiscardChanges() {
    return Guard([&]() -> HRESULT {
        std::vector<MCBaseParam*> reverted;
        for (MCBaseParam* param : params_) {
            if (!param->dirty()) {
                continue;
            }
            if (!param->read_only()) {
                platform::Variant effective;
                if (SUCCEEDED(param->GetValue(effective.get(), TRUE))) {
                    param->SetValue(effective.get(), FALSE);
                }
            }
            reverted.push_back(param);
        }
        return FinishChanges(reverted, nullptr);
    });
}

STDMETHODIMP MCModuleConfig::ResetToDefaults() {
    return Guard([&]() -> HRESULT {
        for (MCBaseParam* param : params_) {
            if (param->read_only()) {
                continue;
            }
            platform::Variant value;
            if (SUCCEEDED(param->GetDefault(value.get()))) {
                param->SetValue(value.get(), FALSE);
            }
        }
        return CommitChanges(nullptr);
    });
}

STDMETHODIMP MCModuleConfig::SaveToRegistry(HKEY root, const wchar_t* path, BOOL flat) {
    return flat ? SaveToRegistryFlat(root, path) : SaveToRegistryBlob(root, path);
}

STDMETHODIMP MCModuleConfig::LoadFromRegistry(HKEY root, const wchar_t* path, BOOL flat) {
    return flat ? LoadFromRegistryFlat(root, path) : LoadFromRegistryBlob(root, path);
}

STDMETHODIMP MCModuleConfig::AddListener(IModuleConfigListener* listener) {
    return Guard([&] {
        listeners_.push_back(listener);
        return S_OK;
    });
}

STDMETHODIMP MCModuleConfig::RemoveListener(IModuleConfigListener* listener) {
    std::erase(listeners_, listener);
    return S_OK;
}

}  // namespace ModuleConfig
