// Owners of the OLE Automation values that cross COM interfaces: BSTR, VARIANT and SAFEARRAY.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows/Handles.h"

namespace platform {

// The text of a BSTR, which may be null for an empty one.
inline std::wstring ToWString(BSTR text) {
    return text == nullptr ? std::wstring() : std::wstring(text, SysStringLen(text));
}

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

// VARIANTs for a call that fills in an array of them; each is cleared when the array goes.
class VariantArray {
public:
    explicit VariantArray(size_t count) : values_(count) {
        for (VARIANT& value : values_) {
            VariantInit(&value);
        }
    }
    ~VariantArray() {
        for (VARIANT& value : values_) {
            VariantClear(&value);
        }
    }

    VariantArray(const VariantArray&) = delete;
    VariantArray& operator=(const VariantArray&) = delete;

    VARIANT* data() { return values_.data(); }
    size_t size() const { return values_.size(); }
    VARIANT& operator[](size_t index) { return values_[index]; }

private:
    std::vector<VARIANT> values_;
};

// BSTRs for a call that fills in an array of them; each is freed when the array goes.
class BstrArray {
public:
    explicit BstrArray(size_t count) : texts_(count, nullptr) {}
    ~BstrArray() {
        for (BSTR text : texts_) {
            SysFreeString(text);
        }
    }

    BstrArray(const BstrArray&) = delete;
    BstrArray& operator=(const BstrArray&) = delete;

    BSTR* data() { return texts_.data(); }
    size_t size() const { return texts_.size(); }
    BSTR operator[](size_t index) const { return texts_[index]; }

private:
    std::vector<BSTR> texts_;
};

}  // namespace platform
