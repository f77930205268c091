// The filter's reader/writer lock: the samples of all inputs pass together on the read side, while
// end of stream, the end of a flush and a stop change the multiplexer's state on the write side. A
// writer has no priority over readers that arrive while it waits.
#pragma once

#include <windows.h>

#include "platform/windows/Handles.h"

namespace ZOLTMUX {

class LockRW {
public:
    // Throws std::bad_alloc when the system gives no mutex or event.
    LockRW();
    virtual ~LockRW() = default;

    LockRW(const LockRW&) = delete;
    LockRW& operator=(const LockRW&) = delete;

    virtual void LockWrite();
    virtual void LockRead();
    virtual void UnlockWrite();
    virtual void UnlockRead();

private:
    platform::UniqueHandle mutex_;
    // Signalled exactly while no reader holds the lock.
    platform::UniqueHandle no_readers_;
    unsigned long readers_ = 0;
};

// Holds the read side for its scope; a null lock does nothing.
class Guard_Read {
public:
    explicit Guard_Read(LockRW* lock) : lock_(lock) {
        if (lock_ != nullptr) {
            lock_->LockRead();
        }
    }
    virtual ~Guard_Read() {
        if (lock_ != nullptr) {
            lock_->UnlockRead();
        }
    }
    Guard_Read(const Guard_Read&) = delete;
    Guard_Read& operator=(const Guard_Read&) = delete;

private:
    LockRW* lock_;
};

// Holds the write side for its scope; a null lock does nothing.
class Guard_Write {
public:
    explicit Guard_Write(LockRW* lock) : lock_(lock) {
        if (lock_ != nullptr) {
            lock_->LockWrite();
        }
    }
    virtual ~Guard_Write() {
        if (lock_ != nullptr) {
            lock_->UnlockWrite();
        }
    }
    Guard_Write(const Guard_Write&) = delete;
    Guard_Write& operator=(const Guard_Write&) = delete;

private:
    LockRW* lock_;
};

}  // namespace ZOLTMUX
