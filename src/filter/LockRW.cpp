#include "filter/LockRW.h"

#include <new>

namespace ZOLTMUX {

LockRW::LockRW()
    : mutex_(CreateMutexW(nullptr, FALSE, nullptr)),
      no_readers_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (mutex_ == nullptr || no_readers_ == nullptr) {
        throw std::bad_alloc();
    }
    SetEvent(no_readers_.get());
}

void LockRW::LockRead() {
    WaitForSingleObject(mutex_.get(), INFINITE);
    if (readers_++ == 0) {
        ResetEvent(no_readers_.get());
    }
    ReleaseMutex(mutex_.get());
}

void LockRW::UnlockRead() {
    WaitForSingleObject(mutex_.get(), INFINITE);
    if (--readers_ == 0) {
        SetEvent(no_readers_.get());
    }
    ReleaseMutex(mutex_.get());
}

void LockRW::LockWrite() {
    // One wait for both: the writer comes out owning the mutex, so that neither a reader nor
    // another writer gets in until it unlocks.
    const HANDLE both[] = {mutex_.get(), no_readers_.get()};
    WaitForMultipleObjects(2, both, TRUE, INFINITE);
}

void LockRW::UnlockWrite() {
    ReleaseMutex(mutex_.get());
}

}  // namespace ZOLTMUX
