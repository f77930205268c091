// The COM identity of every object in the module: a reference-counted, non-delegating unknown that
// can be aggregated by an outer object, the module-wide counts that decide DllCanUnloadNow, and the
// small helpers that each interface implementation uses.
//
// A class derives from ComObject and from its interfaces, puts DSHOW_DELEGATING_UNKNOWN in each
// interface's IUnknown methods and answers its own interfaces in NonDelegatingQueryInterface,
// handing the rest to its base. The IUnknown of each interface then goes to the owner: the outer
// object when aggregated, else the object's own non-delegating unknown.
#pragma once

#include <unknwn.h>

#include <atomic>
#include <utility>

namespace dshow {

// The module's instance handle and its counts of live objects and server locks.
class Module {
public:
    static void SetInstance(HINSTANCE instance) noexcept;
    // The module's handle: the one given to SetInstance, else the module this code is linked into.
    static HINSTANCE Instance() noexcept;

    static void ObjectCreated() noexcept;
    static void ObjectDestroyed() noexcept;
    static void LockServer(bool lock) noexcept;

    static long LiveObjects() noexcept;
    static long ServerLocks() noexcept;
    // S_OK when no object is alive and no lock is held, S_FALSE otherwise.
    static HRESULT CanUnloadNow() noexcept;
};

// The three methods of IUnknown for the object itself, never forwarded to an outer object.
class NonDelegatingUnknown {
public:
    virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG NonDelegatingAddRef() = 0;
    virtual ULONG NonDelegatingRelease() = 0;

protected:
    ~NonDelegatingUnknown() = default;
};

// Hands out `object` as the interface: stores it in `out` and adds a reference through it (which
// reaches the owner). Always S_OK.
template <class Interface>
HRESULT GetInterface(Interface* object, void** out) noexcept {
    *out = object;
    object->AddRef();
    return S_OK;
}

class ComObject : public NonDelegatingUnknown {
public:
    // `outer` is the controlling unknown when the object is aggregated, null otherwise. The object
    // starts with no reference; see MakeComObject.
    explicit ComObject(IUnknown* outer) noexcept;
    virtual ~ComObject();

    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    // IUnknown gives the non-delegating unknown, so that an aggregator holds the inner object by
    // it. Derived classes answer their interfaces first and then call this.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    ULONG NonDelegatingAddRef() override;
    ULONG NonDelegatingRelease() override;

    // The unknown that every interface's IUnknown methods go to: the outer object, or InnerUnknown.
    IUnknown* Owner() const noexcept { return owner_; }
    // The object's own identity as an IUnknown pointer, which is what an aggregator keeps.
    IUnknown* InnerUnknown() noexcept { return &inner_; }

private:
    // The non-delegating unknown in the shape of IUnknown.
    class Inner final : public IUnknown {
    public:
        explicit Inner(ComObject* object) noexcept : object_(object) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
        ULONG STDMETHODCALLTYPE AddRef() override;
        ULONG STDMETHODCALLTYPE Release() override;

    private:
        ComObject* object_;
    };

    std::atomic<LONG> references_{0};
    Inner inner_;
    IUnknown* owner_;
};

// Holds one non-delegating reference to a ComObject (the reference that keeps the inner object of
// an aggregate alive, or a new object before it is handed out).
template <class T>
class ObjectRef {
public:
    ObjectRef() noexcept = default;
    explicit ObjectRef(T* object) noexcept : object_(object) {
        if (object_ != nullptr) {
            object_->NonDelegatingAddRef();
        }
    }
    ObjectRef(ObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ObjectRef& operator=(ObjectRef&& other) noexcept {
        ObjectRef(std::move(other)).swap(*this);
        return *this;
    }
    ObjectRef(const ObjectRef&) = delete;
    ObjectRef& operator=(const ObjectRef&) = delete;
    ~ObjectRef() {
        if (object_ != nullptr) {
            object_->NonDelegatingRelease();
        }
    }

    T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }
    // Gives up the reference without releasing it.
    T* Detach() noexcept { return std::exchange(object_, nullptr); }
    void swap(ObjectRef& other) noexcept { std::swap(object_, other.object_); }

private:
    T* object_ = nullptr;
};

// Builds a T (constructed from `outer` and `arguments`) holding one non-delegating reference.
// Throws what the constructor throws, std::bad_alloc included; the caller is behind a Guard.
template <class T, class... Arguments>
ObjectRef<T> MakeComObject(IUnknown* outer, Arguments&&... arguments) {
    return ObjectRef<T>(new T(outer, std::forward<Arguments>(arguments)...));
}

}  // namespace dshow

// The IUnknown methods of an interface that a ComObject implements: all go to its owner.
#define DSHOW_DELEGATING_UNKNOWN                                                   \
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override { \
        return Owner()->QueryInterface(iid, object);                               \
    }                                                                              \
    ULONG STDMETHODCALLTYPE AddRef() override {                                    \
        return Owner()->AddRef();                                                  \
    }                                                                              \
    ULONG STDMETHODCALLTYPE Release() override {                                   \
        return Owner()->Release();                                                 \
    }
