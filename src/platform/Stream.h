// The byte stream that a downstream filter offers (COM's IStream), and a reference-counting owner
// for COM objects. Windows has both; elsewhere the few members that the engine calls are declared
// here, with the same names and meanings.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/Result.h"

#ifdef _WIN32
#include <objidl.h>
#include <wrl/client.h>

namespace platform {
template <class T>
using ComPtr = Microsoft::WRL::ComPtr<T>;
}  // namespace platform
#else
using ULONG = uint32_t;
using DWORD = uint32_t;

struct LARGE_INTEGER {
    int64_t QuadPart = 0;
};
struct ULARGE_INTEGER {
    uint64_t QuadPart = 0;
};

enum STREAM_SEEK : DWORD { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };

#define STDMETHODCALLTYPE

struct IStream {
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
    virtual HRESULT STDMETHODCALLTYPE Read(void* data, ULONG count, ULONG* read) = 0;
    virtual HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG count, ULONG* written) = 0;
    virtual HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                           ULARGE_INTEGER* new_position) = 0;

protected:
    ~IStream() = default;
};

namespace platform {

// Holds one reference to a COM object, as the system's ComPtr does.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(T* object) : object_(object) { AddRef(); }
    ComPtr(const ComPtr& other) : ComPtr(other.object_) {}
    ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ~ComPtr() { Reset(); }

    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }

    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // Takes over a reference that the caller holds.
    void Attach(T* object) {
        Reset();
        object_ = object;
    }
    void Reset() {
        if (T* const object = std::exchange(object_, nullptr)) {
            object->Release();
        }
    }

private:
    void AddRef() {
        if (object_ != nullptr) {
            object_->AddRef();
        }
    }

    T* object_ = nullptr;
};

}  // namespace platform
#endif

namespace platform {

// An IStream of our own: it counts its references and refuses what a subclass does not define.
// A subclass supplies Read, Write and Seek.
class StreamObject : public IStream {
public:
    // Made with one reference, which the result holds.
    template <class Stream, class... Arguments>
    static ComPtr<Stream> Make(Arguments&&... arguments) {
        // The owner takes a reference of its own (the toolchain's Attach does so too), so the one
        // that the object is made with is given back.
        Stream* const made = new Stream(std::forward<Arguments>(arguments)...);
        ComPtr<Stream> stream(made);
        made->Release();
        return stream;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

#ifdef _WIN32
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (iid == __uuidof(IUnknown) || iid == __uuidof(ISequentialStream) ||
            iid == __uuidof(IStream)) {
            *object = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                     ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Revert() override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override {
        return E_NOTIMPL;
    }
#endif

protected:
    StreamObject() = default;
    virtual ~StreamObject() = default;

private:
    std::atomic<ULONG> references_ = 1;
};

}  // namespace platform
