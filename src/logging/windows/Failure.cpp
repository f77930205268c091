// The failure-logging call, which reports to the module's logger.
#include "logging/Failure.h"

#include "logging/Logging.h"

HRESULT LogFailure(HRESULT hr, const char* source_file, int line) noexcept {
    try {
        if (Logging* const logger = LogOutput::GetLogger()) {
            logger->LogMessage(LogMask(LogCategory::Error), 1, source_file, line,
                               L" FAILED hr = 0x%X", static_cast<unsigned>(hr));
        }
    } catch (...) {
        // A logger that cannot be made leaves the failure unlogged; the caller still gets it.
    }
    return hr;
}
