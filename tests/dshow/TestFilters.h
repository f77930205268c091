// Three small filters built on the base classes, for tests that put them in the system's filter
// graph: a source that pushes samples when told, a pass-through filter with one input and one
// output, and a sink that renders by counting what arrives.
#pragma once

#include <dshow.h>

#include <memory>
#include <mutex>
#include <vector>

#include "dshow/BaseFilter.h"
#include "dshow/BasePin.h"
#include "dshow/SeekingPassThrough.h"

namespace test {

// The source offers these two types in this order; the pass-through filter accepts only the second.
extern const GUID kSubtypeFirst;
extern const GUID kSubtypeSecond;
extern const CLSID kSourceClsid;
extern const CLSID kFilterClsid;
extern const CLSID kSinkClsid;

dshow::MediaType StreamType(const GUID& subtype);

class SourceOutput;

class TestSource final : public dshow::BaseFilter {
public:
    explicit TestSource(IUnknown* outer);
    ~TestSource() override;

    int GetPinCount() override { return 1; }
    dshow::BasePin* GetPin(int index) override;

    // One sample of `size` bytes, each `value`, with the given start and a stop 1 later.
    HRESULT Push(BYTE value, long size, REFERENCE_TIME start);
    HRESULT EndStream();
    HRESULT BeginFlush();
    HRESULT EndFlush();
    dshow::OutputPin* Output();

private:
    VQS_SYS::CCritSec lock_;
    std::unique_ptr<SourceOutput> output_;
};

class FilterInput;
class FilterOutput;

class TestFilter final : public dshow::BaseFilter {
public:
    explicit TestFilter(IUnknown* outer);
    ~TestFilter() override;

    // Adds IMediaSeeking and IMediaPosition through the seeking pass-through.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    int GetPinCount() override;
    dshow::BasePin* GetPin(int index) override;

    // Adds an unconnected input pin, as a filter with a growing pin list does.
    void AddInput();

    dshow::InputPin* Input();
    dshow::OutputPin* Output();
    int Flushes() const { return flushes_; }

private:
    friend class FilterInput;

    VQS_SYS::CCritSec lock_;
    std::unique_ptr<FilterInput> input_;
    std::unique_ptr<FilterOutput> output_;
    std::vector<std::unique_ptr<FilterInput>> extra_inputs_;
    dshow::SeekingPassThrough seeking_;
    int flushes_ = 0;
};

class SinkInput;

// It says it is a renderer (IAMFilterMiscFlags), so the graph waits for its EC_COMPLETE.
class TestSink final : public dshow::BaseFilter, public IAMFilterMiscFlags {
public:
    explicit TestSink(IUnknown* outer);
    ~TestSink() override;

    DSHOW_DELEGATING_UNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    int GetPinCount() override { return 1; }
    dshow::BasePin* GetPin(int index) override;

    struct Received {
        std::vector<BYTE> bytes;
        REFERENCE_TIME start;
    };
    std::vector<Received> Samples();

private:
    friend class SinkInput;

    VQS_SYS::CCritSec lock_;
    std::unique_ptr<SinkInput> input_;
    std::mutex samples_lock_;
    std::vector<Received> samples_;
};

}  // namespace test
