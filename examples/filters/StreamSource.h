// A push source filter over one elementary stream in memory: one output pin that offers the
// stream's media type and, from its own thread, delivers one unit per sample through the
// downstream pin's IMemInputPin, then end of stream. It starts from the first unit each time the
// graph leaves Stopped and ends its thread when the graph stops.
#pragma once

#include <dshow.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "dshow/BaseFilter.h"
#include "dshow/BasePin.h"
#include "filters/ElementaryStream.h"

namespace example {

// Holds the filter lock in a base that is built before, and destroyed after, the filter's base.
struct FilterLock {
    VQS_SYS::CCritSec filter_lock;
};

class StreamSource final : private FilterLock, public dshow::BaseFilter {
public:
    StreamSource(IUnknown* outer, ElementaryStream stream);
    ~StreamSource() override;

    // A new source that holds one reference, as IBaseFilter.
    static Microsoft::WRL::ComPtr<IBaseFilter> Create(ElementaryStream stream);

    // For tests: after this many units the thread waits until the graph stops or the count
    // changes, so that a test can stop a graph midway at a known place. Negative: deliver
    // everything.
    void HoldAfter(long units) noexcept { hold_after_ = units; }
    // Set while the thread is held, and the number of units it delivered in its last run.
    bool IsHeld() const noexcept { return held_; }
    long Delivered() const noexcept { return delivered_; }
    // For tests: after this many units of a run the thread ends the stream, as a source of a
    // shorter stream would; 0 ends it without a sample. Negative: at the last unit.
    void EndAfter(long units) noexcept { end_after_ = units; }
    // The units that the downstream pin took (answered S_OK) since the graph last left Stopped,
    // over every restart.
    long Accepted() const noexcept { return accepted_; }
    // For tests: the thread sleeps this long after each unit, as a live source would.
    void PaceEvery(std::chrono::milliseconds pause) noexcept { pace_ = pause; }
    // For tests, while running, from a thread other than the source's own: what a seek to the
    // start does. The downstream pin is flushed, which releases the thread wherever it waits
    // there; the thread ends; a new segment begins and a new thread delivers every unit again,
    // timed from zero. Not while the graph changes state.
    HRESULT Restart();

    int GetPinCount() override { return 1; }
    dshow::BasePin* GetPin(int index) override;

private:
    class Pin;
    friend class Pin;

    // The thread's body: every unit in turn, then end of stream unless told to stop.
    void Deliver();
    void StartThread();
    void StopThread();

    const ElementaryStream stream_;
    std::unique_ptr<Pin> pin_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<long> hold_after_{-1};
    std::atomic<bool> held_{false};
    std::atomic<long> delivered_{0};
    std::atomic<long> end_after_{-1};
    std::atomic<long> accepted_{0};
    std::atomic<std::chrono::milliseconds> pace_{std::chrono::milliseconds(0)};
};

}  // namespace example
