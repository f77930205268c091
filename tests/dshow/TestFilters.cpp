/*
 * Builds a source, a pass-through filter and a sink that tests can chain in a DirectShow graph. A
 * sample starts in TestSource::Push, goes through the output pin to FilterInput, which hands the
 * same sample to the filter's own output, and ends in SinkInput, which copies its bytes into a
 * list. The pass-through filter's output offers only the type its input connected with, so connect
 * that input first. The pins of a filter share its lock_, while the sink's list has a mutex of its
 * own.
 */
#include "TestFilters.h"

#include <algorithm>
#include <cstring>

#include "dshow/MediaTypes.h"
#include "platform/Result.h"

namespace test {

// A const at namespace scope is local to its file by default; the extern declarations in the
// header give these definitions the external linkage that the tests link against.
const GUID kSubtypeFirst = {
    0x5a0f0001, 0x7c1e, 0x4a53, {0x9a, 0x41, 0x1f, 0x2e, 0x3d, 0x4c, 0x5b, 0x6a}};
const GUID kSubtypeSecond = {
    0x5a0f0002, 0x7c1e, 0x4a53, {0x9a, 0x41, 0x1f, 0x2e, 0x3d, 0x4c, 0x5b, 0x6a}};
const CLSID kSourceClsid = {
    0x5a0f0101, 0x7c1e, 0x4a53, {0x9a, 0x41, 0x1f, 0x2e, 0x3d, 0x4c, 0x5b, 0x6a}};
const CLSID kFilterClsid = {
    0x5a0f0102, 0x7c1e, 0x4a53, {0x9a, 0x41, 0x1f, 0x2e, 0x3d, 0x4c, 0x5b, 0x6a}};
const CLSID kSinkClsid = {
    0x5a0f0103, 0x7c1e, 0x4a53, {0x9a, 0x41, 0x1f, 0x2e, 0x3d, 0x4c, 0x5b, 0x6a}};

namespace {

constexpr long kBufferCount = 4;
constexpr long kBufferSize = 256;

// Raises a request to the minimums above and leaves larger values alone: 0 buffers of 1000 bytes
// become 4 of 1000, and an alignment of 0 becomes 1.
HRESULT SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* requested) {
    requested->cBuffers = std::max(requested->cBuffers, kBufferCount);
    requested->cbBuffer = std::max(requested->cbBuffer, kBufferSize);
    requested->cbAlign = std::max(requested->cbAlign, 1L);
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(requested, &actual);
}

}  // namespace

dshow::MediaType StreamType(const GUID& subtype) {
    return dshow::MediaType(MEDIATYPE_Stream, subtype);
}

// Source.

class SourceOutput final : public dshow::OutputPin {
public:
    SourceOutput(dshow::BaseFilter* filter, VQS_SYS::CCritSec* lock)
        : OutputPin(filter, lock, L"Out") {}

    // A refusal is S_FALSE, which is a success code, so callers must compare with S_OK instead of
    // using SUCCEEDED.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override {
        return IsEqualGUID(type.majortype, MEDIATYPE_Stream) &&
                       (IsEqualGUID(type.subtype, kSubtypeFirst) ||
                        IsEqualGUID(type.subtype, kSubtypeSecond))
                   ? S_OK
                   : S_FALSE;
    }
    HRESULT GetMediaType(int position, dshow::MediaType* type) override {
        if (position < 0) {
            return E_INVALIDARG;
        }
        // The end of the list is a success code too, and type is left untouched: positions 0 and 1
        // give a type, 2 ends the list.
        if (position > 1) {
            return VFW_S_NO_MORE_ITEMS;
        }
        *type = StreamType(position == 0 ? kSubtypeFirst : kSubtypeSecond);
        return S_OK;
    }

protected:
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* requested) override {
        return SizeBuffers(allocator, requested);
    }
};

// The base is constructed before lock_ and so receives only its address. The pin comes after lock_
// in the header, so it is built later and destroyed earlier than the lock it uses.
TestSource::TestSource(IUnknown* outer)
    : BaseFilter(outer, kSourceClsid, &lock_),
      output_(std::make_unique<SourceOutput>(this, &lock_)) {}

// Defaulted here because the header only forward-declares the pin class, and unique_ptr needs the
// complete type to delete it.
TestSource::~TestSource() = default;

dshow::BasePin* TestSource::GetPin(int index) {
    return index == 0 ? output_.get() : nullptr;
}

dshow::OutputPin* TestSource::Output() {
    return output_.get();
}

// Needs a connected output with a committed allocator. The size must lie between 0 and the size of
// the negotiated buffer, for which SizeBuffers asks at least 256 bytes.
HRESULT TestSource::Push(BYTE value, long size, REFERENCE_TIME start) {
    Microsoft::WRL::ComPtr<IMediaSample> sample;
    PASS_IF_FAILED(output_->GetDeliveryBuffer(&sample, nullptr, nullptr, 0));
    BYTE* data = nullptr;
    PASS_IF_FAILED(sample->GetPointer(&data));
    std::memset(data, value, static_cast<size_t>(size));
    PASS_IF_FAILED(sample->SetActualDataLength(size));
    REFERENCE_TIME stop = start + 1;
    PASS_IF_FAILED(sample->SetTime(&start, &stop));
    return output_->Deliver(sample.Get());
}

HRESULT TestSource::EndStream() {
    return output_->DeliverEndOfStream();
}

// Pair this with EndFlush: between the two calls a DirectShow input pin turns samples away.
HRESULT TestSource::BeginFlush() {
    return output_->DeliverBeginFlush();
}

HRESULT TestSource::EndFlush() {
    return output_->DeliverEndFlush();
}

// Pass-through filter.

class FilterInput final : public dshow::InputPin {
public:
    FilterInput(TestFilter* filter, VQS_SYS::CCritSec* lock, const wchar_t* name)
        : InputPin(filter, lock, name), filter_(filter) {}

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override {
        return IsEqualGUID(type.majortype, MEDIATYPE_Stream) &&
                       IsEqualGUID(type.subtype, kSubtypeSecond)
                   ? S_OK
                   : S_FALSE;
    }
    // Anything but S_OK from the base check, S_FALSE included, goes back upstream and the sample
    // is not forwarded. Otherwise delivery runs inside this call, so upstream gets the result of
    // the downstream pin.
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override {
        const HRESULT checked = InputPin::Receive(sample);
        if (checked != S_OK) {
            return checked;
        }
        return filter_->Output()->Deliver(sample);
    }
    HRESULT STDMETHODCALLTYPE EndOfStream() override {
        PASS_IF_FAILED(InputPin::EndOfStream());
        return filter_->Output()->DeliverEndOfStream();
    }
    // Extra inputs count here too, since they hold the same filter_. The base call comes first so
    // that this pin is already flushing when downstream hears of it; the result returned is the
    // downstream one.
    HRESULT STDMETHODCALLTYPE BeginFlush() override {
        ++filter_->flushes_;
        InputPin::BeginFlush();
        return filter_->Output()->DeliverBeginFlush();
    }
    HRESULT STDMETHODCALLTYPE EndFlush() override {
        InputPin::EndFlush();
        return filter_->Output()->DeliverEndFlush();
    }

private:
    // Not owned: the filter owns this pin and outlives it. The typed pointer gives access to
    // Output() and the flush count.
    TestFilter* filter_;
};

// Offers the type that the input connected with, and passes the input's samples on.
class FilterOutput final : public dshow::OutputPin {
public:
    FilterOutput(TestFilter* filter, VQS_SYS::CCritSec* lock)
        : OutputPin(filter, lock, L"Out"), filter_(filter) {}

    // Refuses every type until the main input is connected, and afterwards takes only that
    // connection's type, because the samples pass through unconverted.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override {
        dshow::InputPin* input = filter_->Input();
        return input->IsConnected() && dshow::SameMediaType(type, input->ConnectionType().get())
                   ? S_OK
                   : S_FALSE;
    }
    HRESULT GetMediaType(int position, dshow::MediaType* type) override {
        if (position < 0) {
            return E_INVALIDARG;
        }
        dshow::InputPin* input = filter_->Input();
        // An unconnected input gives an empty list instead of an error; a connected one gives a
        // single type at position 0.
        if (position > 0 || !input->IsConnected()) {
            return VFW_S_NO_MORE_ITEMS;
        }
        *type = input->ConnectionType();
        return S_OK;
    }

protected:
    // Sizes the allocator of the output connection, though forwarded samples keep the buffers they
    // arrived in from upstream.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* requested) override {
        return SizeBuffers(allocator, requested);
    }

private:
    TestFilter* filter_;
};

TestFilter::TestFilter(IUnknown* outer)
    : BaseFilter(outer, kFilterClsid, &lock_),
      input_(std::make_unique<FilterInput>(this, &lock_, L"In")),
      output_(std::make_unique<FilterOutput>(this, &lock_)) {}

TestFilter::~TestFilter() = default;

HRESULT TestFilter::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IMediaSeeking) || IsEqualIID(iid, IID_IMediaPosition)) {
        // The lock keeps two threads from both creating the pass-through. It is made on the first
        // request, kept for later ones, and tied to input_ alone, so pins from AddInput play no
        // part in seeking.
        VQS_SYS::CAutoLock lock(&lock_);
        if (!seeking_.Exists()) {
            PASS_IF_FAILED(seeking_.Create(Owner(), input_.get()));
        }
        return seeking_.QueryInterface(iid, object);
    }
    return BaseFilter::NonDelegatingQueryInterface(iid, object);
}

int TestFilter::GetPinCount() {
    return 2 + static_cast<int>(extra_inputs_.size());
}

dshow::BasePin* TestFilter::GetPin(int index) {
    if (index == 0) {
        return input_.get();
    }
    if (index == 1) {
        return output_.get();
    }
    // Extra inputs follow the two fixed pins, so index 2 is extra_inputs_[0] and index 3 is
    // extra_inputs_[1]. They are only appended, which keeps earlier indexes stable.
    if (index >= 2 && index < GetPinCount()) {
        return extra_inputs_[static_cast<size_t>(index - 2)].get();
    }
    return nullptr;
}

// The version changes after the list, under the same lock, so that pin enumerators can notice they
// are out of date. Growing the vector moves only the unique_ptrs, so pin pointers already handed
// out stay valid.
void TestFilter::AddInput() {
    VQS_SYS::CAutoLock lock(&lock_);
    extra_inputs_.push_back(std::make_unique<FilterInput>(this, &lock_, L"Extra"));
    IncrementPinVersion();
}

dshow::InputPin* TestFilter::Input() {
    return input_.get();
}

dshow::OutputPin* TestFilter::Output() {
    return output_.get();
}

// Sink.

class SinkInput final : public dshow::InputPin {
public:
    SinkInput(TestSink* sink, VQS_SYS::CCritSec* lock) : InputPin(sink, lock, L"In"), sink_(sink) {}

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override {
        return IsEqualGUID(type.majortype, MEDIATYPE_Stream) ? S_OK : S_FALSE;
    }
    // Copies the bytes because the buffer goes back to its allocator for reuse once the sample is
    // released.
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override {
        const HRESULT checked = InputPin::Receive(sample);
        if (checked != S_OK) {
            return checked;
        }
        BYTE* data = nullptr;
        PASS_IF_FAILED(sample->GetPointer(&data));
        // Uses the actual length, not the capacity: 10 bytes pushed in a 256-byte buffer are
        // recorded as 10.
        TestSink::Received received{std::vector<BYTE>(data, data + sample->GetActualDataLength()),
                                    0};
        REFERENCE_TIME stop = 0;
        sample->GetTime(&received.start, &stop);
        // Taken only after the copy is made, so a test reading Samples() holds up the streaming
        // thread for no longer than the append.
        std::lock_guard lock(sink_->samples_lock_);
        sink_->samples_.push_back(std::move(received));
        return S_OK;
    }
    // Receive has recorded each sample by the time it returns, so nothing is left to drain and
    // completion can be reported at once.
    HRESULT STDMETHODCALLTYPE EndOfStream() override {
        PASS_IF_FAILED(InputPin::EndOfStream());
        return sink_->NotifyEvent(EC_COMPLETE, S_OK, 0);
    }

private:
    TestSink* sink_;
};

TestSink::TestSink(IUnknown* outer)
    : BaseFilter(outer, kSinkClsid, &lock_), input_(std::make_unique<SinkInput>(this, &lock_)) {}

TestSink::~TestSink() = default;

HRESULT TestSink::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IAMFilterMiscFlags)) {
        // The cast selects the IAMFilterMiscFlags base, whose address differs from that of the
        // BaseFilter part.
        return dshow::GetInterface(static_cast<IAMFilterMiscFlags*>(this), object);
    }
    return BaseFilter::NonDelegatingQueryInterface(iid, object);
}

dshow::BasePin* TestSink::GetPin(int index) {
    return index == 0 ? input_.get() : nullptr;
}

// Returns a copy, so a test can inspect it while samples still arrive. Nothing clears the list, so
// a second run adds to the first.
std::vector<TestSink::Received> TestSink::Samples() {
    std::lock_guard lock(samples_lock_);
    return samples_;
}

}  // namespace test
