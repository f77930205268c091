#include "proppages/VariantCompare.h"

#include <oleauto.h>

#include <cstring>

namespace proppages {
namespace {

// Bytes of a value of a type that is held inline; 0 for the others.
size_t InlineSize(VARTYPE type) {
    switch (type) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_R4:
        case VT_ERROR:
            return 4;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
            return 8;
        default:
            return 0;
    }
}

bool BstrsDiffer(BSTR left, BSTR right) {
    const UINT length = SysStringByteLen(left);
    return length != SysStringByteLen(right) ||
           (length != 0 && std::memcmp(left, right, length) != 0);
}

bool ArraysDiffer(SAFEARRAY* left, SAFEARRAY* right) {
    if (left == nullptr || right == nullptr) {
        return left != right;
    }
    VARTYPE left_type = VT_EMPTY;
    VARTYPE right_type = VT_EMPTY;
    SafeArrayGetVartype(left, &left_type);
    SafeArrayGetVartype(right, &right_type);
    if (left_type != right_type || left->cbElements != right->cbElements ||
        left->cDims != right->cDims) {
        return true;
    }
    size_t elements = 1;
    for (USHORT dim = 0; dim < left->cDims; ++dim) {
        const SAFEARRAYBOUND& a = left->rgsabound[dim];
        const SAFEARRAYBOUND& b = right->rgsabound[dim];
        if (a.cElements != b.cElements || a.lLbound != b.lLbound) {
            return true;
        }
        elements *= a.cElements;
    }
    void* left_data = nullptr;
    void* right_data = nullptr;
    if (FAILED(SafeArrayAccessData(left, &left_data))) {
        return true;
    }
    if (FAILED(SafeArrayAccessData(right, &right_data))) {
        SafeArrayUnaccessData(left);
        return true;
    }
    bool differ = false;
    if (left_type == VT_VARIANT) {
        const auto* a = static_cast<const VARIANT*>(left_data);
        const auto* b = static_cast<const VARIANT*>(right_data);
        for (size_t i = 0; i < elements && !differ; ++i) {
            differ = VariantsDiffer(a[i], b[i]);
        }
    } else if (left_type == VT_BSTR) {
        const auto* a = static_cast<const BSTR*>(left_data);
        const auto* b = static_cast<const BSTR*>(right_data);
        for (size_t i = 0; i < elements && !differ; ++i) {
            differ = BstrsDiffer(a[i], b[i]);
        }
    } else {
        differ = std::memcmp(left_data, right_data, elements * left->cbElements) != 0;
    }
    SafeArrayUnaccessData(right);
    SafeArrayUnaccessData(left);
    return differ;
}

}  // namespace

bool VariantsEqual(const VARIANT& left, const VARIANT& right) {
    if (left.vt == VT_NULL && right.vt == VT_NULL) {
        return true;
    }
    if (left.vt != right.vt) {
        return false;
    }
    switch (left.vt) {
        case VT_I1:
            return left.cVal == right.cVal;
        case VT_UI2:
            return left.uiVal == right.uiVal;
        case VT_UI4:
            return left.ulVal == right.ulVal;
        case VT_UI8:
            return left.ullVal == right.ullVal;
        default:
            return VarCmp(const_cast<VARIANT*>(&left), const_cast<VARIANT*>(&right),
                          LOCALE_USER_DEFAULT, 0) == static_cast<HRESULT>(VARCMP_EQ);
    }
}

bool VariantsDiffer(const VARIANT& left, const VARIANT& right) {
    if (left.vt != right.vt) {
        return true;
    }
    if ((left.vt & VT_ARRAY) != 0) {
        return ArraysDiffer(left.parray, right.parray);
    }
    switch (left.vt) {
        case VT_EMPTY:
        case VT_NULL:
            return false;
        case VT_BSTR:
            return BstrsDiffer(left.bstrVal, right.bstrVal);
        case VT_UNKNOWN:
        case VT_DISPATCH:
            return left.punkVal != right.punkVal;
        case VT_DECIMAL:
            return std::memcmp(&left.decVal, &right.decVal, sizeof(DECIMAL)) != 0;
        case VT_VARIANT | VT_BYREF:
            return left.pvarVal == nullptr || right.pvarVal == nullptr
                       ? left.pvarVal != right.pvarVal
                       : VariantsDiffer(*left.pvarVal, *right.pvarVal);
        default:
            break;
    }
    const size_t size = InlineSize(left.vt);
    if (size == 0) {
        // A type whose contents cannot be told apart here counts as changed.
        return std::memcmp(&left, &right, sizeof(VARIANT)) != 0;
    }
    return std::memcmp(&left.llVal, &right.llVal, size) != 0;
}

}  // namespace proppages
