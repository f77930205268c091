/*
 * Turns a row's raw number into its parameter's text, and typed text into the bound field of the
 * edited record.
 */
#include "proppages/PropPageData.h"

#include <cwchar>

#include "platform/windows/ComValues.h"

namespace ZOLTMUX {

std::wstring PropPageDataBase::TextOfValue(long value) const {
    platform::Variant variant;
    if (FAILED(param_->GetValue(variant.Reset(), FALSE))) {
        return {};
    }
    // Kept before the variant is reused: the pending value is read only for its type.
    const VARTYPE type = variant->vt;
    VARIANT* number = variant.Reset();
    number->vt = VT_I4;
    number->lVal = value;
    // The parameter gets the number in its own type: for a VT_BOOL parameter, 1 becomes
    // VARIANT_TRUE, which is -1.
    if (FAILED(VariantChangeType(number, number, 0, type))) {
        return {};
    }
    BSTR text = nullptr;
    if (FAILED(param_->ValueToText(number, &text))) {
        return {};
    }
    const platform::UniqueBstr owned(text);
    return platform::ToWString(owned.get());
}

std::wstring PropPageData<unsigned long>::FormatValue() const {
    return GetDisplayText();
}

std::wstring PropPageData<unsigned long>::GetDisplayText() const {
    // Shown as signed, as the field was typed: a value beyond 2^31 - 1 set elsewhere shows as
    // negative.
    return std::to_wstring(static_cast<long>(*field_));
}

void PropPageData<unsigned long>::SetFromText(const std::wstring& text) {
    *field_ = static_cast<unsigned long>(std::wcstol(text.c_str(), nullptr, 10));
}

}  // namespace ZOLTMUX
