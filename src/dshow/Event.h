// A Win32 event that closes its handle: for wake-ups between streaming threads and for the handles
// that a filter hands to its peers.
#pragma once

#include <windows.h>

#include "platform/windows/Handles.h"

namespace dshow {

class Event {
public:
    enum class Reset { kAuto, kManual };

    // Throws std::bad_alloc when the system has no event to give.
    explicit Event(Reset reset = Reset::kAuto, bool signalled = false);

    void Set() noexcept { SetEvent(handle_.get()); }
    void Clear() noexcept { ResetEvent(handle_.get()); }
    // True when the event was signalled within `milliseconds` (INFINITE waits without limit).
    bool Wait(DWORD milliseconds) noexcept;

    HANDLE get() const noexcept { return handle_.get(); }

private:
    platform::UniqueHandle handle_;
};

}  // namespace dshow
