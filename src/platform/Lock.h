// The module's lock, which the thread that holds it may enter again, and its scoped holder.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <mutex>
#endif

namespace VQS_SYS {

// Each Lock needs an Unlock by the same thread: after two Locks, the first Unlock still keeps
// other threads out.
class CCritSec {
public:
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;

#ifdef _WIN32
    CCritSec() {
        InitializeCriticalSection(&section_);
    }
    virtual ~CCritSec() {
        DeleteCriticalSection(&section_);
    }

    void Lock() {
        EnterCriticalSection(&section_);
    }
    void Unlock() {
        LeaveCriticalSection(&section_);
    }

private:
    CRITICAL_SECTION section_;
#else
    CCritSec() = default;
    virtual ~CCritSec() = default;

    void Lock() {
        mutex_.lock();
    }
    void Unlock() {
        mutex_.unlock();
    }

private:
    std::recursive_mutex mutex_;
#endif
};

// Holds the lock for a scope, so that an early return or an exception gives it back too. `lock`
// must not be null and must outlive the holder, which keeps just the pointer.
class CAutoLock {
public:
    explicit CAutoLock(CCritSec* lock) : lock_(lock) { lock_->Lock(); }
    ~CAutoLock() { lock_->Unlock(); }

    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CCritSec* lock_;
};

}  // namespace VQS_SYS
