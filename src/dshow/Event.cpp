#include "dshow/Event.h"

#include <new>

namespace dshow {

Event::Event(Reset reset, bool signalled)
    : handle_(CreateEventW(nullptr, reset == Reset::kManual, signalled, nullptr)) {
    if (handle_ == nullptr) {
        throw std::bad_alloc();
    }
}

bool Event::Wait(DWORD milliseconds) noexcept {
    return WaitForSingleObject(handle_.get(), milliseconds) == WAIT_OBJECT_0;
}

}  // namespace dshow
