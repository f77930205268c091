// The barrier between code that may throw and callers that expect an HRESULT.
#pragma once

#include <new>
#include <stdexcept>

#include "platform/Result.h"

// Runs `body` and gives its result, or the result that stands for the exception it threw.
template <class Body>
HRESULT Guard(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::length_error&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}
