/*
 * Reads the system's millisecond counter and its local time, with timeGetTime on Windows and the
 * steady clock elsewhere.
 */
#include "platform/Clock.h"

#ifdef _WIN32
#include <windows.h>

#include <mmsystem.h>
#else
#include <chrono>
#endif

namespace platform {
namespace {

class RealClock final : public Clock {
public:
    uint32_t Milliseconds() const override {
#ifdef _WIN32
        return timeGetTime();
#else
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        // The cast keeps the count modulo 2^32, so the unsigned difference of two readings stays
        // right across one wrap.
        return static_cast<uint32_t>(now / std::chrono::milliseconds(1));
#endif
    }

    std::tm LocalTime() const override {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
#ifdef _WIN32
        localtime_s(&local, &now);
#else
        localtime_r(&now, &local);
#endif
        return local;
    }
};

}  // namespace

const Clock& SystemClock() {
    static const RealClock clock;
    return clock;
}

}  // namespace platform
