#include "filters/StreamSource.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/Guard.h"

namespace example {
namespace {

// Enough samples in flight that the thread need not wait for each one to come back.
constexpr long kBufferCount = 4;
// How often a held thread looks whether the graph has stopped.
constexpr auto kHoldPoll = std::chrono::milliseconds(2);

// {9C0F3B6E-5A41-4D2B-8E77-3D1A6C2F4B10}: not registered; the host creates the filter itself.
constexpr CLSID kClsidStreamSource = {
    0x9C0F3B6E, 0x5A41, 0x4D2B, {0x8E, 0x77, 0x3D, 0x1A, 0x6C, 0x2F, 0x4B, 0x10}};

}  // namespace

class StreamSource::Pin final : public dshow::OutputPin {
public:
    explicit Pin(StreamSource* source)
        : OutputPin(source, &source->filter_lock, L"Output"), source_(source) {}

    // The stream's own type is the only one offered and accepted.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override {
        const AM_MEDIA_TYPE& own = source_->stream_.type.get();
        return type.majortype == own.majortype && type.subtype == own.subtype ? S_OK : S_FALSE;
    }
    HRESULT GetMediaType(int position, dshow::MediaType* type) override {
        if (position != 0) {
            return VFW_S_NO_MORE_ITEMS;
        }
        *type = source_->stream_.type;
        return S_OK;
    }

    // Leaving Stopped commits the allocator, then the thread starts; stopping ends the thread.
    HRESULT Active() override {
        PASS_IF_FAILED(OutputPin::Active());
        source_->accepted_ = 0;
        return Guard([&] {
            source_->StartThread();
            return S_OK;
        });
    }
    HRESULT Inactive() override {
        source_->stopping_ = true;
        // Decommitting releases a thread that waits for a buffer; then it can be joined.
        const HRESULT result = OutputPin::Inactive();
        source_->StopThread();
        return result;
    }

protected:
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* requested) override {
        ALLOCATOR_PROPERTIES wanted = *requested;
        wanted.cBuffers = std::max(wanted.cBuffers, kBufferCount);
        wanted.cbBuffer =
            std::max(wanted.cbBuffer, static_cast<long>(source_->stream_.largest_unit));
        wanted.cbAlign = std::max(wanted.cbAlign, 1L);
        ALLOCATOR_PROPERTIES actual{};
        PASS_IF_FAILED(allocator->SetProperties(&wanted, &actual));
        return actual.cbBuffer < wanted.cbBuffer ? E_FAIL : S_OK;
    }

private:
    StreamSource* source_;
};

StreamSource::StreamSource(IUnknown* outer, ElementaryStream stream)
    : BaseFilter(outer, kClsidStreamSource, &filter_lock),
      stream_(std::move(stream)),
      pin_(std::make_unique<Pin>(this)) {}

StreamSource::~StreamSource() {
    StopThread();
}

Microsoft::WRL::ComPtr<IBaseFilter> StreamSource::Create(ElementaryStream stream) {
    dshow::ObjectRef<StreamSource> source =
        dshow::MakeComObject<StreamSource>(nullptr, std::move(stream));
    Microsoft::WRL::ComPtr<IBaseFilter> filter;
    source->NonDelegatingQueryInterface(IID_IBaseFilter, &filter);
    return filter;
}

dshow::BasePin* StreamSource::GetPin(int index) {
    return index == 0 ? pin_.get() : nullptr;
}

void StreamSource::StartThread() {
    StopThread();
    stopping_ = false;
    held_ = false;
    delivered_ = 0;
    thread_ = std::thread([this] { Deliver(); });
}

HRESULT StreamSource::Restart() {
    stopping_ = true;
    const HRESULT begun = pin_->DeliverBeginFlush();
    StopThread();
    PASS_IF_FAILED(begun);
    PASS_IF_FAILED(pin_->DeliverEndFlush());
    PASS_IF_FAILED(pin_->DeliverNewSegment(0, kNoTime, 1.0));
    return Guard([&] {
        StartThread();
        return S_OK;
    });
}

void StreamSource::StopThread() {
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

void StreamSource::Deliver() {
    const HRESULT result = Guard([&] {
        for (const Unit& unit : stream_.units) {
            if (delivered_ == hold_after_) {
                held_ = true;
                while (!stopping_ && delivered_ == hold_after_) {
                    std::this_thread::sleep_for(kHoldPoll);
                }
                held_ = false;
            }
            if (stopping_) {
                return S_FALSE;
            }
            if (delivered_ == end_after_) {
                break;
            }
            Microsoft::WRL::ComPtr<IMediaSample> sample;
            PASS_IF_FAILED(pin_->GetDeliveryBuffer(&sample, nullptr, nullptr, 0));
            BYTE* data = nullptr;
            PASS_IF_FAILED(sample->GetPointer(&data));
            std::memcpy(data, stream_.bytes.data() + unit.offset, unit.size);
            PASS_IF_FAILED(sample->SetActualDataLength(static_cast<long>(unit.size)));
            REFERENCE_TIME start = unit.start;
            REFERENCE_TIME stop = unit.stop;
            PASS_IF_FAILED(unit.start == kNoTime ? sample->SetTime(nullptr, nullptr)
                                                 : sample->SetTime(&start, &stop));
            PASS_IF_FAILED(sample->SetSyncPoint(unit.sync_point ? TRUE : FALSE));
            PASS_IF_FAILED(sample->SetDiscontinuity(delivered_ == 0 ? TRUE : FALSE));
            // S_FALSE: the downstream filter wants no more (it stopped or finished).
            const HRESULT delivered = pin_->Deliver(sample.Get());
            if (delivered != S_OK) {
                return delivered;
            }
            ++delivered_;
            ++accepted_;
            if (const auto pause = pace_.load(); pause.count() > 0) {
                std::this_thread::sleep_for(pause);
            }
        }
        return pin_->DeliverEndOfStream();
    });
    // A failure that the graph's stop did not cause ends the graph's run, so that the host
    // waiting for completion hears of it.
    if (FAILED(result) && !stopping_) {
        NotifyEvent(EC_ERRORABORT, result, 0);
    }
}

}  // namespace example
