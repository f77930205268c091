// The failure-logging call: code that meets a failure reports it here and passes it on unchanged.
#pragma once

#include "platform/Result.h"

// Logs the failure, if logging is turned on, and returns it.
HRESULT LogFailure(HRESULT hr, const char* source_file, int line) noexcept;

#define LOG_FAILURE(hr) LogFailure((hr), __FILE__, __LINE__)

#define RETURN_IF_FAILED(expression)                                 \
    do {                                                             \
        if (const HRESULT result_ = (expression); FAILED(result_)) { \
            return LOG_FAILURE(result_);                             \
        }                                                            \
    } while (false)
