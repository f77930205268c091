// The logger is Windows code, so a native build keeps no log.
#include "logging/Failure.h"

HRESULT LogFailure(HRESULT hr, const char*, int) noexcept {
    return hr;
}
