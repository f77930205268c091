#include "moduleconfig/McTypes.h"

#include <cwchar>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/Guard.h"

namespace mc {
namespace {

// The array operations report failure by HRESULT; the constructors and copies turn it into the
// exception that the guard at the COM entry turns back.
void ThrowIfFailed(HRESULT result) {
    if (result == E_OUTOFMEMORY) {
        throw std::bad_alloc();
    }
    if (FAILED(result)) {
        throw std::runtime_error("SAFEARRAY operation failed");
    }
}

platform::UniqueSafeArray NewEmptyArray() {
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 0);
    if (array == nullptr) {
        throw std::bad_alloc();
    }
    return platform::UniqueSafeArray(array);
}

platform::UniqueSafeArray CopyArray(SAFEARRAY* array) {
    SAFEARRAY* copy = nullptr;
    ThrowIfFailed(SafeArrayCopy(array, &copy));
    return platform::UniqueSafeArray(copy);
}

ULONG ElementCount(SAFEARRAY* array) {
    if (array == nullptr || SafeArrayGetDim(array) != 1) {
        return 0;
    }
    LONG lower = 0;
    LONG upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    return static_cast<ULONG>(upper - lower + 1);
}

HRESULT GiveArray(platform::UniqueSafeArray array, VARIANT* value) {
    VariantInit(value);
    value->vt = mc_array<int>::kType;
    value->parray = array.release();
    return S_OK;
}

// The four elements left, top, right, bottom of a rectangle value.
HRESULT ReadRect(const VARIANT& value, RECT* rect) {
    if (value.vt != mc_array<int>::kType || ElementCount(value.parray) != 4) {
        return E_INVALIDARG;
    }
    LONG lower = 0;
    PASS_IF_FAILED(SafeArrayGetLBound(value.parray, 1, &lower));
    LONG* corners[] = {&rect->left, &rect->top, &rect->right, &rect->bottom};
    for (LONG i = 0; i < 4; ++i) {
        LONG index = lower + i;
        PASS_IF_FAILED(SafeArrayGetElement(value.parray, &index, corners[i]));
    }
    return S_OK;
}

}  // namespace

mc_array<int>::mc_array(ModuleConfig::MCModuleConfig* owner, const GUID* id, BOOL read_only,
                        SAFEARRAY** field, const wchar_t* name, BOOL visible, BOOL not_persisted)
    : MCBaseParam(owner, id, read_only, name, visible, not_persisted),
      field_(field),
      pending_(NewEmptyArray()) {
    *field_ = CopyArray(pending_.get()).release();
}

mc_array<int>::~mc_array() {
    Detach();
}

void mc_array<int>::Detach() {
    if (field_ != nullptr) {
        SafeArrayDestroy(*field_);
        *field_ = nullptr;
        field_ = nullptr;
    }
    MCBaseParam::Detach();
}

STDMETHODIMP mc_array<int>::SetValue(VARIANT* value, BOOL effective) {
    return Guard([&]() -> HRESULT {
        PASS_IF_FAILED(CheckSet(value, effective));
        if (value->vt != kType) {
            return E_INVALIDARG;
        }
        pending_ = CopyArray(value->parray);
        if (!effective) {
            set_dirty(true);
            return S_FALSE;
        }
        platform::UniqueSafeArray copy = CopyArray(pending_.get());
        SafeArrayDestroy(*field_);
        *field_ = copy.release();
        const HRESULT committed = NotifyCommitted();
        set_dirty(FAILED(committed));
        return committed;
    });
}

STDMETHODIMP mc_array<int>::GetValue(VARIANT* value, BOOL effective) {
    if (value == nullptr) {
        return E_POINTER;
    }
    if (detached()) {
        return E_UNEXPECTED;
    }
    return Guard([&] {
        return GiveArray(CopyArray(effective || read_only() ? *field_ : pending_.get()), value);
    });
}

STDMETHODIMP mc_array<int>::GetDefault(VARIANT* value) {
    if (value == nullptr) {
        return E_POINTER;
    }
    return Guard([&] { return GiveArray(NewEmptyArray(), value); });
}

STDMETHODIMP mc_array<int>::GetInfo(VARIANT*, BSTR*, BSTR*, BOOL*, BOOL*) {
    return E_NOTIMPL;
}

STDMETHODIMP mc_array<int>::GetRange(VARIANT*, VARIANT*, VARIANT*) {
    return E_NOTIMPL;
}

STDMETHODIMP mc_array<int>::EnumValidValues(long*, VARIANT*, BSTR*) {
    return E_NOTIMPL;
}

ULONG mc_array<int>::GetPersistSize() {
    constexpr ULONG kElement = sizeof(int32_t);
    const ULONG field = detached() ? 0 : ElementCount(*field_);
    return kNumberPersistSize + kElement * (ElementCount(pending_.get()) + 4) + kElement * field;
}

rect_param::rect_param(ModuleConfig::MCModuleConfig* owner, const GUID* id, BOOL read_only,
                       SAFEARRAY** field, const wchar_t* name, BOOL visible, BOOL not_persisted)
    : mc_array<int>(owner, id, read_only, field, name, visible, not_persisted),
      pattern_(LR"(^(\d+)(?:,(\d+))?;\s*(\d+)(?:x(\d+))?$)", std::regex::ECMAScript) {}

STDMETHODIMP rect_param::ValueToText(VARIANT* value, BSTR* text) {
    if (value == nullptr || text == nullptr) {
        return E_POINTER;
    }
    return Guard([&]() -> HRESULT {
        RECT rect = {};
        PASS_IF_FAILED(ReadRect(*value, &rect));
        wchar_t formatted[64];
        std::swprintf(formatted, std::size(formatted), L"%u,%u; %ux%u",
                      static_cast<unsigned>(rect.left), static_cast<unsigned>(rect.top),
                      static_cast<unsigned>(rect.right - rect.left),
                      static_cast<unsigned>(rect.bottom - rect.top));
        *text = platform::MakeBstr(formatted).release();
        return S_OK;
    });
}

HRESULT rect_param::ParseRect(const wchar_t* text, RECT* rect) const {
    std::wcmatch groups;
    if (text == nullptr || !std::regex_match(text, groups, pattern_)) {
        return E_INVALIDARG;
    }
    const auto number = [&](size_t group) {
        return static_cast<LONG>(std::wcstoul(groups[group].str().c_str(), nullptr, 10));
    };
    const LONG left = number(1);
    const LONG top = groups[2].matched ? number(2) : left;
    const LONG width = number(3);
    const LONG height = groups[4].matched ? number(4) : width;
    *rect = RECT{left, top, left + width, top + height};
    return S_OK;
}

STDMETHODIMP rect_param::TextToValue(BSTR text, VARIANT* value) {
    if (value == nullptr) {
        return E_POINTER;
    }
    return Guard([&]() -> HRESULT {
        RECT rect = {};
        PASS_IF_FAILED(ParseRect(text, &rect));
        SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 4);
        if (array == nullptr) {
            return E_OUTOFMEMORY;
        }
        platform::UniqueSafeArray owned(array);
        const LONG corners[] = {rect.left, rect.top, rect.right, rect.bottom};
        for (LONG i = 0; i < 4; ++i) {
            PASS_IF_FAILED(SafeArrayPutElement(array, &i, const_cast<LONG*>(&corners[i])));
        }
        return GiveArray(std::move(owned), value);
    });
}

bool affinity_param::validator::Accept(VARIANT* value, BOOL) {
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) {
        return false;
    }
    platform::Variant mask;
    if (FAILED(VariantChangeType(mask.get(), value, 0, VT_UINT))) {
        return false;
    }
    // A mask must name at least one processor, and only processors the process may use.
    const DWORD_PTR wanted = mask->uintVal;
    return wanted != 0 && (wanted & ~process_mask) == 0;
}

affinity_param::affinity_param(ModuleConfig::MCModuleConfig* owner, BOOL read_only,
                               unsigned long* field, const wchar_t* name, BOOL visible,
                               BOOL not_persisted)
    : MCParamImpl<unsigned long>(owner, &kAffinityParamId, read_only, 0, field, name, visible,
                                 not_persisted) {
    SetValidator(std::make_unique<validator>());
}

}  // namespace mc
