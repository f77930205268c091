// The two clocks that the engine reads. Tests put a clock of their own in the system's place.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;

    // A steady count that wraps after 49 days; only the difference of two readings has a meaning.
    virtual uint32_t Milliseconds() const = 0;
    virtual std::tm LocalTime() const = 0;
};

const Clock& SystemClock();

}  // namespace platform
