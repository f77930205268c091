// HRESULT and the result codes that the portable layers use.
#pragma once

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
using HRESULT = int32_t;

inline constexpr HRESULT S_OK = 0;
// Counts as a success: SUCCEEDED(S_FALSE) is true, so a caller that must tell it from S_OK has to
// compare the value.
inline constexpr HRESULT S_FALSE = 1;
// A code with the top bit set does not fit a positive int32_t; the cast makes it negative, which
// is how FAILED knows it.
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT STG_E_PATHNOTFOUND = static_cast<HRESULT>(0x80030003);
inline constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070);

// The sign alone decides, so a code needs no entry in the list above to be sorted correctly.
constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}

constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}
#endif

// Returns a failure to the caller unlogged. The layers that log use RETURN_IF_FAILED instead.
#define PASS_IF_FAILED(expression)                                   \
    do {                                                             \
        if (const HRESULT result_ = (expression); FAILED(result_)) { \
            return result_;                                          \
        }                                                            \
    } while (false)
