#include "dshow/ComObject.h"

#include <limits>

#include "platform/windows/Handles.h"

namespace dshow {

namespace {

std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};
std::atomic<HINSTANCE> g_instance{nullptr};

// While an object is destroyed its count stays far from zero, so that an AddRef and Release pair
// inside a destructor cannot destroy it a second time.
constexpr LONG kDestroying = std::numeric_limits<LONG>::max() / 2;

}  // namespace

void Module::SetInstance(HINSTANCE instance) noexcept {
    g_instance = instance;
}

HINSTANCE Module::Instance() noexcept {
    HINSTANCE instance = g_instance;
    return instance != nullptr ? instance : platform::ThisModule();
}

void Module::ObjectCreated() noexcept {
    ++g_objects;
}

void Module::ObjectDestroyed() noexcept {
    --g_objects;
}

void Module::LockServer(bool lock) noexcept {
    if (lock) {
        ++g_locks;
    } else {
        --g_locks;
    }
}

long Module::LiveObjects() noexcept {
    return g_objects;
}

long Module::ServerLocks() noexcept {
    return g_locks;
}

HRESULT Module::CanUnloadNow() noexcept {
    return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE;
}

ComObject::ComObject(IUnknown* outer) noexcept
    : inner_(this), owner_(outer != nullptr ? outer : &inner_) {
    Module::ObjectCreated();
}

ComObject::~ComObject() {
    Module::ObjectDestroyed();
}

HRESULT ComObject::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown)) {
        // The non-delegating unknown itself, never the owner: for an aggregate this is how the
        // outer object gets hold of the inner one.
        *object = &inner_;
        NonDelegatingAddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG ComObject::NonDelegatingAddRef() {
    return static_cast<ULONG>(++references_);
}

ULONG ComObject::NonDelegatingRelease() {
    const LONG left = --references_;
    if (left == 0) {
        references_ = kDestroying;
        delete this;
    }
    return static_cast<ULONG>(left);
}

HRESULT ComObject::Inner::QueryInterface(REFIID iid, void** object) {
    return object_->NonDelegatingQueryInterface(iid, object);
}

ULONG ComObject::Inner::AddRef() {
    return object_->NonDelegatingAddRef();
}

ULONG ComObject::Inner::Release() {
    return object_->NonDelegatingRelease();
}

}  // namespace dshow
