// The multiplexer filter. It keeps one unconnected input pin available at all times and turns each
// input connection into a track stream of its multiplexer; when the graph leaves Stopped it
// chooses the output (its own file when "File Name" is set, else the IStream of the pin connected
// to its output) and starts multiplexing; it finishes the file when every connected input has
// ended or the graph stops. Samples pass on the inputs' streaming threads under the read side of
// its reader/writer lock, held back while their input runs too far ahead of the others.
//
// A failure of the output while writing or finishing is reported once to the graph as
// EC_ERRORABORT; from then on samples are refused with it and no completion follows.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "dshow/BaseFilter.h"
#include "dshow/ClassFactory.h"
#include "dshow/SeekingPassThrough.h"
#include "filter/LockRW.h"
#include "filter/MCConfig.h"
#include "filter/PinInput.h"
#include "filter/PinOutput.h"
#include "muxer/MP4MuxerManager.h"
#include "platform/Clock.h"

namespace ZOLTMUX {

inline constexpr const wchar_t* kFilterName = L"Vantrel MP4 Multiplexer";
// MERIT_DO_NOT_USE: graph building never inserts the filter by itself.
inline constexpr DWORD kFilterMerit = 0x00200000;

class Filter : public dshow::BaseFilter, public FilterConfig, public ISpecifyPropertyPages {
public:
    // Flow control: a held-back input waits this long at most before it looks again.
    static constexpr DWORD kFlowWaitMilliseconds = 10;

    // The class factory's creation function: a filter with its first input and its output pin.
    static HRESULT CreateInstance(IUnknown* outer, dshow::ObjectRef<dshow::ComObject>* object);
    // The filter's row of the module's class table, with what the filter mapper records of it:
    // the pins "In" (any type) and "Output" (byte stream).
    static const dshow::ClassEntry& ClassRow();
    const dshow::ClassEntry* GetSetupData() override { return &ClassRow(); }

    // `clock` times the inputs' activity and the multiplexer's idle streams; it must outlive the
    // filter.
    explicit Filter(IUnknown* outer, const platform::Clock& clock = platform::SystemClock());
    ~Filter() override;

    DSHOW_DELEGATING_UNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // Leaving Stopped starts multiplexing first; an output that cannot be opened or emptied makes
    // the change fail and leaves the filter stopped.
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    // Finishes the file with what was received, unless every input had ended.
    HRESULT STDMETHODCALLTYPE Stop() override;

    // ISpecifyPropertyPages: "About", then "Settings".
    HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override;

    // The listed inputs, then the output pin unless "File Name" is set.
    int GetPinCount() override;
    dshow::BasePin* GetPin(int index) override;

    // Called by the input pins.
    virtual HRESULT CheckInputType(const AM_MEDIA_TYPE& type);
    virtual HRESULT OnInputConnected(PinInput* pin, IPin* peer);
    virtual HRESULT OnInputDisconnected(PinInput* pin);
    virtual HRESULT ReceiveSample(PinInput* pin, IMediaSample* sample);
    virtual HRESULT OnBeginFlush();
    // A flush moves the times of the flushed input only.
    virtual HRESULT OnEndFlush(PinInput* pin);
    virtual HRESULT OnEndOfStream(PinInput* pin);
    // Whether every other connected input has delivered recently.
    BOOL OtherInputsActive(const PinInput* pin) const;

    virtual HRESULT StartMux();
    virtual HRESULT StopMux();
    virtual HRESULT Init();

    const platform::Clock& clock() const { return clock_; }
    MP4MuxerManager& manager() { return manager_; }
    PinOutput* output_pin() const { return output_.get(); }
    size_t listed_pin_count() const { return inputs_.size(); }
    size_t spare_pin_count() const { return spares_.size(); }

private:
    // The base filter's Pause or Run as `change`; leaving Stopped starts multiplexing first, and a
    // start or change that fails closes again whatever output the start opened.
    template <class Change>
    HRESULT ChangeState(Change change);
    std::unique_ptr<PinInput> NewInputPin();
    // Tells the graph of an output failure, the first time only.
    void ReportOutputFailure(HRESULT hr);
    // Finishes the file; a failure is reported to the graph and returned.
    HRESULT FinishMux();
    // Ends every flow-control wait in progress.
    void WakeInputs();
    // Waits for a delivered sample, kFlowWaitMilliseconds at most.
    void WaitForDelivery();
    // Whether the flow control holds the pin's sample back now.
    bool MustHold(const PinInput* pin);

    const platform::Clock& clock_;
    VQS_SYS::CCritSec filter_lock_;
    // Held by Pause, Run and Stop throughout, before any other lock: a start of multiplexing
    // (leaving Stopped) and a stop that finishes and closes the output never overlap, on
    // whatever threads the graph changes the state.
    VQS_SYS::CCritSec state_lock_;
    LockRW lock_rw_;
    std::vector<std::unique_ptr<PinInput>> inputs_;
    std::vector<std::unique_ptr<PinInput>> spares_;
    std::unique_ptr<PinOutput> output_;
    MP4MuxerManager manager_;
    int ended_inputs_ = 0;
    std::atomic<bool> finished_{false};
    // The latest time, after their inputs' offsets, that any input's samples reach: where the
    // times of an input that is flushed go on from, so that its new samples neither fall on its
    // own last one nor leave the inputs flushed together apart.
    std::atomic<REFERENCE_TIME> latest_time_{0};
    // S_OK until the output fails during a run; then the failure, which refuses every sample.
    std::atomic<HRESULT> output_error_{S_OK};
    dshow::SeekingPassThrough seeking_;
    // The wake-up of held-back inputs: every delivered sample advances the generation.
    std::mutex wake_mutex_;
    std::condition_variable wake_;
    uint64_t wake_generation_ = 0;
};

}  // namespace ZOLTMUX
