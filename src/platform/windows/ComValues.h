// Owners of the OLE Automation values that cross COM interfaces: BSTR, VARIANT and SAFEARRAY.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <memory>
#include <new>
#include <string_view>

#include "platform/windows/Handles.h"

namespace platform {

using UniqueBstr = Owned<BSTR, SysFreeString>;
using UniqueSafeArray = Owned<SAFEARRAY*, SafeArrayDestroy>;

// A new BSTR holding `text`. Throws std::bad_alloc when it cannot be made.
inline UniqueBstr MakeBstr(std::wstring_view text) {
    BSTR bstr = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (bstr == nullptr) {
        throw std::bad_alloc();
    }
    return UniqueBstr(bstr);
}

// A VARIANT that is cleared when it goes.
class Variant {
public:
    Variant() { VariantInit(&value_); }
    ~Variant() { VariantClear(&value_); }

    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;

    VARIANT* get() { return &value_; }
    const VARIANT* get() const { return &value_; }
    VARIANT* operator->() { return &value_; }
    const VARIANT* operator->() const { return &value_; }

    // Clears the value, for a call that writes into it.
    VARIANT* Reset() {
        VariantClear(&value_);
        return &value_;
    }

    // Hands the value over to a caller's VARIANT, which must hold nothing that needs clearing.
    void Detach(VARIANT* out) {
        *out = value_;
        VariantInit(&value_);
    }

private:
    VARIANT value_;
};

}  // namespace platform
