#include "moduleconfig/MCParamStr.h"

#include <cwchar>
#include <string_view>

#include "platform/Guard.h"

namespace ModuleConfig {
namespace {

// Null for null, which a BSTR may stand for.
platform::UniqueBstr CopyBstr(const wchar_t* text) {
    return text == nullptr ? nullptr : platform::MakeBstr(text);
}

std::wstring_view TextOf(BSTR text) {
    return text == nullptr ? std::wstring_view() : std::wstring_view(text, SysStringLen(text));
}

HRESULT GiveText(const wchar_t* text, VARIANT* value) {
    platform::UniqueBstr copy = CopyBstr(text);
    VariantInit(value);
    value->vt = VT_BSTR;
    value->bstrVal = copy.release();
    return S_OK;
}

}  // namespace

MCParamStr::MCParamStr(MCModuleConfig* owner, const GUID* id, BOOL read_only, wchar_t* field,
                       const wchar_t* default_text, const wchar_t* name, BOOL visible,
                       BOOL not_persisted)
    : MCBaseParam(owner, id, read_only, name, visible, not_persisted),
      field_(field),
      pending_(CopyBstr(default_text)),
      default_(CopyBstr(default_text)) {}

STDMETHODIMP MCParamStr::SetValue(VARIANT* value, BOOL effective) {
    return Guard([&]() -> HRESULT {
        PASS_IF_FAILED(CheckSet(value, effective));
        if (value->vt != VT_BSTR) {
            return E_FAIL;
        }
        const std::wstring_view text = TextOf(value->bstrVal);
        // The field has room for this many characters and a terminator; a longer text would
        // overrun it.
        if (text.size() > kMaxTextChars) {
            return E_INVALIDARG;
        }
        if (!effective) {
            pending_ = CopyBstr(value->bstrVal);
            set_dirty(true);
            return S_FALSE;
        }
        platform::UniqueBstr pending = platform::MakeBstr(text);
        text.copy(field_, text.size());
        field_[text.size()] = L'\0';
        pending_ = std::move(pending);
        const HRESULT committed = NotifyCommitted();
        if (SUCCEEDED(committed)) {
            set_dirty(false);
        }
        return committed;
    });
}

STDMETHODIMP MCParamStr::GetValue(VARIANT* value, BOOL effective) {
    if (value == nullptr) {
        return E_POINTER;
    }
    if (detached()) {
        return E_UNEXPECTED;
    }
    return Guard(
        [&] { return GiveText(effective || read_only() ? field_ : pending_.get(), value); });
}

STDMETHODIMP MCParamStr::GetDefault(VARIANT* value) {
    if (value == nullptr) {
        return E_POINTER;
    }
    return Guard([&] { return GiveText(default_.get(), value); });
}

STDMETHODIMP MCParamStr::GetInfo(VARIANT*, BSTR*, BSTR*, BOOL*, BOOL*) {
    return E_NOTIMPL;
}

STDMETHODIMP MCParamStr::EnumValidValues(long*, VARIANT*, BSTR*) {
    return E_NOTIMPL;
}

ULONG MCParamStr::GetPersistSize() {
    const size_t chars = detached() ? 0 : std::wcslen(field_);
    return kTextPersistSize + static_cast<ULONG>(chars * sizeof(wchar_t));
}

void MCParamStr::Detach() {
    MCBaseParam::Detach();
    field_ = nullptr;
}

MCParamUnk::MCParamUnk(MCModuleConfig* owner, const GUID* id, BOOL read_only, IUnknown** field,
                       const wchar_t* name, BOOL visible)
    : MCBaseParam(owner, id, read_only, name, visible, TRUE), field_(field) {
    if (field_ != nullptr) {
        *field_ = nullptr;
    }
}

MCParamUnk::~MCParamUnk() {
    ReleaseField();
}

void MCParamUnk::ReleaseField() {
    if (field_ != nullptr && *field_ != nullptr) {
        (*field_)->Release();
        *field_ = nullptr;
    }
}

void MCParamUnk::Detach() {
    ReleaseField();
    MCBaseParam::Detach();
    field_ = nullptr;
}

STDMETHODIMP MCParamUnk::SetValue(VARIANT* value, BOOL effective) {
    return Guard([&]() -> HRESULT {
        PASS_IF_FAILED(CheckSet(value, effective));
        if (value->vt != VT_UNKNOWN || field_ == nullptr) {
            return E_FAIL;
        }
        IUnknown* given = nullptr;
        if (value->punkVal != nullptr) {
            PASS_IF_FAILED(value->punkVal->QueryInterface(IID_PPV_ARGS(&given)));
        }
        ReleaseField();
        *field_ = given;
        set_dirty(true);
        return S_OK;
    });
}

STDMETHODIMP MCParamUnk::GetValue(VARIANT* value, BOOL) {
    if (value == nullptr) {
        return E_POINTER;
    }
    if (field_ == nullptr) {
        return E_FAIL;
    }
    VariantInit(value);
    value->vt = VT_UNKNOWN;
    value->punkVal = *field_;
    if (value->punkVal != nullptr) {
        value->punkVal->AddRef();
    }
    return S_OK;
}

STDMETHODIMP MCParamUnk::GetDefault(VARIANT* value) {
    return GetValue(value, TRUE);
}

STDMETHODIMP MCParamUnk::GetInfo(VARIANT*, BSTR*, BSTR*, BOOL*, BOOL*) {
    return E_NOTIMPL;
}

STDMETHODIMP MCParamUnk::EnumValidValues(long*, VARIANT*, BSTR*) {
    return E_NOTIMPL;
}

}  // namespace ModuleConfig
