// Small neighbours for the filter's tests: a graph that records the events it is sent, a source
// filter that delivers buffers of one media type, a sink filter whose input pin gives an IStream
// (and, on request, the file name of a file writer), and an IStream whose calls can be made to
// fail.
#pragma once

#include <dshow.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <wrl/client.h>

#include "dshow/BaseFilter.h"
#include "dshow/BasePin.h"
#include "dshow/ComObject.h"

namespace test {

struct GraphEvent {
    long code;
    LONG_PTR param1;
    LONG_PTR param2;
};

// Lives on the stack of a test; it counts no references.
class TestGraph final : public IFilterGraph, public IMediaEventSink {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR, IBaseFilter**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Disconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE Notify(long code, LONG_PTR param1, LONG_PTR param2) override;

    std::vector<GraphEvent> Events();
    int Count(long code);

private:
    std::mutex lock_;
    std::vector<GraphEvent> events_;
};

// 48 kHz stereo 16-bit PCM, which the multiplexer takes one buffer per sample.
AM_MEDIA_TYPE* NewPcmType();

class TestSource final : public dshow::BaseFilter {
public:
    explicit TestSource(IUnknown* outer);
    ~TestSource() override;

    int GetPinCount() override { return 1; }
    dshow::BasePin* GetPin(int index) override;

    IPin* pin();
    // The one type the pin offers and accepts from now on, instead of PCM.
    void Offer(const dshow::MediaType& type);
    // One buffer of `size` bytes with the given times; kNoTime leaves a time unset.
    HRESULT Send(long size, REFERENCE_TIME start, REFERENCE_TIME stop,
                 REFERENCE_TIME media_start = INT64_MAX, REFERENCE_TIME media_stop = INT64_MAX);
    HRESULT EndOfStream();

private:
    class Pin;
    VQS_SYS::CCritSec lock_;
    std::unique_ptr<Pin> pin_;
};

// An IStream over memory whose Write and SetSize can be made to fail.
class TestStream final : public dshow::ComObject, public IStream {
public:
    explicit TestStream(IUnknown* outer);

    DSHOW_DELEGATING_UNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT STDMETHODCALLTYPE Read(void* data, ULONG size, ULONG* read) override;
    HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG size, ULONG* written) override;
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                   ULARGE_INTEGER* position) override;
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override;
    HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read,
                                     ULARGE_INTEGER* written) override;
    HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Revert() override;
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override;
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override;
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Clone(IStream** clone) override;

    // The bytes from the start.
    std::vector<uint8_t> Contents();

    HRESULT write_result = S_OK;
    HRESULT set_size_result = S_OK;

private:
    Microsoft::WRL::ComPtr<IStream> inner_;
};

class TestSink final : public dshow::BaseFilter, public IFileSinkFilter {
public:
    // `stream` is what the input pin gives as IStream; null for a pin without one.
    TestSink(IUnknown* outer, IStream* stream);
    ~TestSink() override;

    DSHOW_DELEGATING_UNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    int GetPinCount() override { return 1; }
    dshow::BasePin* GetPin(int index) override;
    IPin* pin();

    // IFileSinkFilter, offered only after OfferFileSink.
    HRESULT STDMETHODCALLTYPE SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE*) override;
    HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* type) override;
    void OfferFileSink(const std::wstring& name) {
        file_sink_ = true;
        file_name_ = name;
    }

    int end_of_streams = 0;

private:
    class Pin;
    VQS_SYS::CCritSec lock_;
    std::unique_ptr<Pin> pin_;
    Microsoft::WRL::ComPtr<IStream> stream_;
    bool file_sink_ = false;
    std::wstring file_name_;
};

}  // namespace test
