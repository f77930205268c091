// An input pin of the filter. It forwards every media-type check, connection, disconnection,
// sample, flush and end of stream to its filter, and carries the track language ("Language") as a
// setting of its own. The pin's stream, made by the multiplexer when the pin connects, is owned by
// the multiplexer.
#pragma once

#include <atomic>
#include <cstdint>

#include "dshow/BasePin.h"
#include "filter/EConfig.h"
#include "moduleconfig/MCModuleConfig.h"

namespace ZOLTMUX {

class Filter;
class MP4MuxerStream;

// The input pins accept a settings stream of any version.
inline constexpr ULONG kPinSettingsVersion = 2;

struct PinConfigRecord {
    PinConfig pin_config;
};

class MCPinConfig : protected PinConfigRecord, public ModuleConfig::MCModuleConfigImpl<PinConfig> {
public:
    MCPinConfig();

protected:
    void RegisterParams();
};

class PinInput : public dshow::InputPin, public MCPinConfig, public ISpecifyPropertyPages {
public:
    // No time since the last sample: the pin has not received one since it connected.
    static constexpr int64_t kNoReceiveTime = INT64_MAX;
    // An input that delivered within this many milliseconds counts as active.
    static constexpr int64_t kActiveMilliseconds = 500;

    PinInput(ZOLTMUX::Filter* filter, VQS_SYS::CCritSec* lock, const wchar_t* name);

    // The pin's own identity; the counts go to the filter.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return BasePin::QueryInterface(iid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return BasePin::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return BasePin::Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;

    // ISpecifyPropertyPages: the "Pin" page.
    HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override;

    // IModuleConfig: the language code is set at once; "Language" is checked on commit.
    STDMETHODIMP SetValue(const GUID* id, VARIANT* value) override;
    STDMETHODIMP CommitChanges(VARIANT* context) override;
    HRESULT CheckVersion() override { return S_OK; }
    HRESULT OnChangesCommitted(ULONG, const GUID*, VARIANT*) override { return S_OK; }

    // The track ID of the pin's stream; E_FAIL while the pin has none.
    virtual HRESULT GetTrackId(uint32_t* track_id);

    // Gives a new stream the language set before it existed.
    HRESULT ApplyLanguage();
    // Whether the pin has delivered within the last kActiveMilliseconds or waits in the flow
    // control now, and is neither flushing nor ended since.
    BOOL IsActive() const;
    // Set while the pin's sample is held back by the flow control. An input that waits is not
    // idle; letting it go counts as a delivery.
    void SetHeld(bool held);
    bool IsHeld() const { return held_; }

    // Added to the times of the pin's samples; a flush of this input moves it, and no other.
    REFERENCE_TIME time_offset() const { return time_offset_; }
    void set_time_offset(REFERENCE_TIME offset) { time_offset_ = offset; }

    MP4MuxerStream* stream() const { return stream_; }
    void set_stream(MP4MuxerStream* stream) { stream_ = stream; }
    const PinConfig& pin_config() const { return PinConfigRecord::pin_config; }

protected:
    HRESULT CompleteConnect(IPin* peer) override;
    HRESULT BreakConnect() override;

private:
    MP4MuxerStream* stream_ = nullptr;
    ZOLTMUX::Filter* filter_;
    std::atomic<int64_t> last_receive_{kNoReceiveTime};
    std::atomic<bool> held_{false};
    std::atomic<REFERENCE_TIME> time_offset_{0};
    // Set from the end of stream until the next sample: an ended input delivers nothing more.
    std::atomic<bool> ended_{false};
};

}  // namespace ZOLTMUX
