/*
 * Drives a filter under test from both sides and records what comes out. A source pin draws a
 * buffer from the connection's allocator, fills it and delivers it downstream, while the sink pin
 * passes a query for IStream on to the stream the sink was given. The stream double forwards to a
 * memory stream, except where a failure code set by the test stops a call first. Events reach the
 * graph through a mutex, so tests can read them while other threads still send. Pins must be
 * connected before anything is sent.
 */
#include "TestFilters.h"

#include <mmreg.h>

#include <cstring>

#include "dshow/MediaTypes.h"

namespace test {

using Microsoft::WRL::ComPtr;

// Both bases derive from IUnknown, so one of them has to stand for the object's identity: IUnknown
// is answered through IFilterGraph each time. No reference is added, since the graph's lifetime is
// not counted.
HRESULT TestGraph::QueryInterface(REFIID iid, void** object) {
    if (iid == IID_IUnknown || iid == IID_IFilterGraph) {
        *object = static_cast<IFilterGraph*>(this);
        return S_OK;
    }
    if (iid == IID_IMediaEventSink) {
        *object = static_cast<IMediaEventSink*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT TestGraph::Notify(long code, LONG_PTR param1, LONG_PTR param2) {
    std::lock_guard lock(lock_);
    events_.push_back({code, param1, param2});
    return S_OK;
}

// Returns a copy made under the lock, so the caller can walk it while Notify appends.
std::vector<GraphEvent> TestGraph::Events() {
    std::lock_guard lock(lock_);
    return events_;
}

int TestGraph::Count(long code) {
    int count = 0;
    // Events() has released the lock by the time the loop runs; taking lock_ here as well would
    // deadlock, as std::mutex is not recursive.
    for (const GraphEvent& event : Events()) {
        count += event.code == code ? 1 : 0;
    }
    return count;
}

// The derived fields must agree: 2 channels of 16 bits make a block of 4 bytes, and 48000 blocks a
// second make 192000 bytes. The result is in task memory and belongs to the caller, who frees it
// with DeleteTaskMediaType.
AM_MEDIA_TYPE* NewPcmType() {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 48000;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = 48000 * 4;
    dshow::MediaType type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
    type.SetFormat(FORMAT_WaveFormatEx, &format, sizeof(format));
    type->bFixedSizeSamples = TRUE;
    type->lSampleSize = 4;
    return dshow::NewTaskMediaType(type.get());
}

class TestSource::Pin final : public dshow::OutputPin {
public:
    Pin(TestSource* filter, VQS_SYS::CCritSec* lock) : OutputPin(filter, lock, L"Out") {
        AM_MEDIA_TYPE* pcm = NewPcmType();
        type_ = dshow::MediaType(*pcm);
        dshow::DeleteTaskMediaType(pcm);
    }

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override {
        // S_FALSE refuses the type although it is a success code, so FAILED() does not detect the
        // refusal.
        return dshow::SameMediaType(type, type_.get()) ? S_OK : S_FALSE;
    }
    HRESULT GetMediaType(int position, dshow::MediaType* type) override {
        // Position 0 is the single entry of the list; any other position ends the enumeration.
        if (position != 0) {
            return VFW_S_NO_MORE_ITEMS;
        }
        *type = type_;
        return S_OK;
    }
    void Offer(const dshow::MediaType& type) { type_ = type; }

protected:
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* requested) override {
        // Starts from the downstream request to keep its remaining fields, but replaces count,
        // size and alignment. A buffer of 64 * 1024 bytes bounds what Send can fill.
        ALLOCATOR_PROPERTIES wanted = *requested;
        wanted.cBuffers = 4;
        wanted.cbBuffer = 64 * 1024;
        wanted.cbAlign = 1;
        ALLOCATOR_PROPERTIES actual{};
        return allocator->SetProperties(&wanted, &actual);
    }

private:
    dshow::MediaType type_;
};

// Filter and pin share lock_. It is declared before pin_, so it outlives the pin on destruction.
TestSource::TestSource(IUnknown* outer)
    : BaseFilter(outer, GUID_NULL, &lock_), pin_(std::make_unique<Pin>(this, &lock_)) {}

// Defined here because unique_ptr needs the complete Pin type to delete it, and the header only
// declares Pin.
TestSource::~TestSource() = default;

void TestSource::Offer(const dshow::MediaType& type) {
    pin_->Offer(type);
}

dshow::BasePin* TestSource::GetPin(int index) {
    return index == 0 ? pin_.get() : nullptr;
}

IPin* TestSource::pin() {
    return pin_.get();
}

// Expects size to fit the negotiated buffer. INT64_MAX marks a time as unset: a start without a
// stop is passed on as a start alone, and without a start the stop is ignored. For media times
// only the start is tested, so the two are given together.
HRESULT TestSource::Send(long size, REFERENCE_TIME start, REFERENCE_TIME stop,
                         REFERENCE_TIME media_start, REFERENCE_TIME media_stop) {
    ComPtr<IMediaSample> sample;
    HRESULT hr = pin_->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) {
        return hr;
    }
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::memset(data, 0x11, size);
    sample->SetActualDataLength(size);
    REFERENCE_TIME times[2] = {start, stop};
    if (start != INT64_MAX) {
        sample->SetTime(&times[0], stop != INT64_MAX ? &times[1] : nullptr);
    }
    REFERENCE_TIME media[2] = {media_start, media_stop};
    if (media_start != INT64_MAX) {
        sample->SetMediaTime(&media[0], &media[1]);
    }
    return pin_->Deliver(sample.Get());
}

HRESULT TestSource::EndOfStream() {
    return pin_->DeliverEndOfStream();
}

TestStream::TestStream(IUnknown* outer) : ComObject(outer) {
    // With a null handle and TRUE, the memory is allocated by the stream itself and freed on its
    // last release.
    CreateStreamOnHGlobal(nullptr, TRUE, &inner_);
}

HRESULT TestStream::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (iid == IID_IStream || iid == IID_ISequentialStream) {
        return dshow::GetInterface(static_cast<IStream*>(this), object);
    }
    return ComObject::NonDelegatingQueryInterface(iid, object);
}

HRESULT TestStream::Read(void* data, ULONG size, ULONG* read) {
    return inner_->Read(data, size, read);
}
HRESULT TestStream::Write(const void* data, ULONG size, ULONG* written) {
    // An injected failure returns before the inner stream is touched, so contents and position
    // stay as they were. Success codes such as S_FALSE do not trigger it.
    if (FAILED(write_result)) {
        return write_result;
    }
    return inner_->Write(data, size, written);
}
HRESULT TestStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
    return inner_->Seek(move, origin, position);
}
HRESULT TestStream::SetSize(ULARGE_INTEGER size) {
    if (FAILED(set_size_result)) {
        return set_size_result;
    }
    return inner_->SetSize(size);
}
HRESULT TestStream::CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read,
                           ULARGE_INTEGER* written) {
    return inner_->CopyTo(target, size, read, written);
}
HRESULT TestStream::Commit(DWORD flags) {
    return inner_->Commit(flags);
}
HRESULT TestStream::Revert() {
    return inner_->Revert();
}
HRESULT TestStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return STG_E_INVALIDFUNCTION;
}
HRESULT TestStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return STG_E_INVALIDFUNCTION;
}
HRESULT TestStream::Stat(STATSTG* stat, DWORD flags) {
    return inner_->Stat(stat, flags);
}
HRESULT TestStream::Clone(IStream** clone) {
    return inner_->Clone(clone);
}

// Reads through inner_ and puts the seek pointer back, so a test can look in the middle of
// writing. With 100 bytes written and the pointer at 40, it returns all 100 and leaves the pointer
// at 40.
std::vector<uint8_t> TestStream::Contents() {
    STATSTG stat{};
    // STATFLAG_NONAME spares a name string that would have to be freed.
    inner_->Stat(&stat, STATFLAG_NONAME);
    std::vector<uint8_t> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER zero{};
    ULARGE_INTEGER position{};
    inner_->Seek(zero, STREAM_SEEK_CUR, &position);
    inner_->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    inner_->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    LARGE_INTEGER back{};
    back.QuadPart = static_cast<LONGLONG>(position.QuadPart);
    inner_->Seek(back, STREAM_SEEK_SET, nullptr);
    return bytes;
}

class TestSink::Pin final : public dshow::InputPin {
public:
    Pin(TestSink* filter, VQS_SYS::CCritSec* lock) : InputPin(filter, lock, L"In"), sink_(filter) {}

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        // The stream is looked up at query time, not in the constructor: pin_ is initialised
        // before stream_. The interface handed out is the stream's own, so its references count on
        // the stream, not on the pin.
        if (iid == IID_IStream && sink_->stream_ != nullptr) {
            return sink_->stream_->QueryInterface(iid, object);
        }
        return InputPin::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override {
        return type.majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE EndOfStream() override {
        // Only counts the call; no completion event is sent to the graph from here.
        ++sink_->end_of_streams;
        return S_OK;
    }

private:
    TestSink* sink_;
};

TestSink::TestSink(IUnknown* outer, IStream* stream)
    : BaseFilter(outer, GUID_NULL, &lock_),
      pin_(std::make_unique<Pin>(this, &lock_)),
      stream_(stream) {}

TestSink::~TestSink() = default;

HRESULT TestSink::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (iid == IID_IFileSinkFilter && file_sink_) {
        return dshow::GetInterface(static_cast<IFileSinkFilter*>(this), object);
    }
    return BaseFilter::NonDelegatingQueryInterface(iid, object);
}

dshow::BasePin* TestSink::GetPin(int index) {
    return index == 0 ? pin_.get() : nullptr;
}

IPin* TestSink::pin() {
    return pin_.get();
}

HRESULT TestSink::SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE*) {
    // A null name clears the stored one, which GetCurFile then reports as no file.
    file_name_ = name != nullptr ? name : L"";
    return S_OK;
}

HRESULT TestSink::GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE*) {
    *name = nullptr;
    if (file_name_.empty()) {
        return S_OK;
    }
    // Includes the terminator: with two-byte wchar_t, "a.mp4" takes (5 + 1) * 2 = 12 bytes. The
    // caller frees the copy with CoTaskMemFree.
    const size_t bytes = (file_name_.size() + 1) * sizeof(wchar_t);
    *name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    std::memcpy(*name, file_name_.c_str(), bytes);
    return S_OK;
}

}  // namespace test
