// Conversions between the parameters' value types and VARIANTs of one fixed type each.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <cstdint>
#include <type_traits>

namespace ModuleConfig {

// The VARIANT type that stands for T and the member of the VARIANT that holds it.
template <class T, class = void>
struct VariantTraits;

#define MC_VARIANT_TRAITS(Type, vartype, member)               \
    template <>                                                \
    struct VariantTraits<Type> {                               \
        static constexpr VARTYPE kType = vartype;              \
        static Type Get(const VARIANT& v) { return v.member; } \
        static void Put(VARIANT& v, Type x) { v.member = x; }  \
    }

MC_VARIANT_TRAITS(signed char, VT_I1, cVal);
MC_VARIANT_TRAITS(unsigned char, VT_UI1, bVal);
MC_VARIANT_TRAITS(short, VT_I2, iVal);
MC_VARIANT_TRAITS(unsigned short, VT_UI2, uiVal);
MC_VARIANT_TRAITS(int, VT_INT, intVal);
MC_VARIANT_TRAITS(unsigned int, VT_UINT, uintVal);
MC_VARIANT_TRAITS(long, VT_I4, lVal);
MC_VARIANT_TRAITS(unsigned long, VT_UI4, ulVal);
MC_VARIANT_TRAITS(long long, VT_I8, llVal);
MC_VARIANT_TRAITS(unsigned long long, VT_UI8, ullVal);
MC_VARIANT_TRAITS(double, VT_R8, dblVal);

#undef MC_VARIANT_TRAITS

// A boolean travels as VT_I4 0 or 1; any value other than zero reads as true.
template <>
struct VariantTraits<bool> {
    static constexpr VARTYPE kType = VT_I4;
    static bool Get(const VARIANT& v) { return v.lVal != 0; }
    static void Put(VARIANT& v, bool x) { v.lVal = x ? 1 : 0; }
};

// A 32-bit enumeration (the compatibility mode, for one) travels as VT_I4.
template <class E>
struct VariantTraits<E, std::enable_if_t<std::is_enum_v<E>>> {
    static_assert(sizeof(E) == sizeof(int32_t), "only 32-bit enumerations travel as VT_I4");
    static constexpr VARTYPE kType = VT_I4;
    static E Get(const VARIANT& v) { return static_cast<E>(v.lVal); }
    static void Put(VARIANT& v, E x) { v.lVal = static_cast<LONG>(x); }
};

// Writes `value` into `out`, which holds nothing that needs clearing.
template <class T>
HRESULT ToVariant(T value, VARIANT* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    VariantInit(out);
    out->vt = VariantTraits<T>::kType;
    VariantTraits<T>::Put(*out, value);
    return S_OK;
}

// Reads `in` into `out`. A VARIANT of another type is converted in place first: S_OK without a
// conversion, S_FALSE after one, or the conversion's failure with `out` unchanged.
template <class T>
HRESULT FromVariant(VARIANT* in, T* out) {
    HRESULT result = S_OK;
    if (in->vt != VariantTraits<T>::kType) {
        const HRESULT converted = VariantChangeType(in, in, 0, VariantTraits<T>::kType);
        if (FAILED(converted)) {
            return converted;
        }
        result = S_FALSE;
    }
    *out = VariantTraits<T>::Get(*in);
    return result;
}

}  // namespace ModuleConfig
