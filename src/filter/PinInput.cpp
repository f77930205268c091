/*
 * Passes what arrives at one input of the filter on to the filter: type checks, connections,
 * flushes, samples and the end of the stream. Along the way it records when a sample last came,
 * whether the input has ended and whether its sample is held back; IsActive combines these into
 * the answer that flow control needs about this input. The pin also carries a language setting,
 * checked here and handed to its track stream, at once if there is one or through ApplyLanguage.
 */
#include "filter/PinInput.h"

#include <array>

#include "filter/Filter.h"
#include "logging/Failure.h"
#include "moduleconfig/MCParamStr.h"
#include "muxer/MP4MuxerStream.h"
#include "platform/Guard.h"
#include "platform/windows/ComValues.h"
#include "zoltmux.h"

namespace ZOLTMUX {
namespace {

constexpr size_t kLanguageCodeChars = 3;

// On Windows wchar_t has 16 bits, so the casts lose nothing.
std::array<char16_t, 3> ToTrackLanguage(const wchar_t (&code)[3]) {
    return {static_cast<char16_t>(code[0]), static_cast<char16_t>(code[1]),
            static_cast<char16_t>(code[2])};
}

}  // namespace

MCPinConfig::MCPinConfig() : MCModuleConfigImpl(&CLSID_ZoltMux, kPinSettingsVersion, &pin_config) {
    RegisterParams();
}

void MCPinConfig::RegisterParams() {
    // The language text is the one registered parameter; the language code has an id of its own
    // that SetValue handles without a parameter.
    AddParam<ModuleConfig::MCParamStr>(&ZOLTMUX_PinLanguage, FALSE, record()->language, L"",
                                       L"Language", TRUE, FALSE);
}

PinInput::PinInput(ZOLTMUX::Filter* filter, VQS_SYS::CCritSec* lock, const wchar_t* name)
    : InputPin(filter, lock, name), filter_(filter) {}

HRESULT PinInput::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (iid == IID_ISpecifyPropertyPages) {
        return dshow::GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
    }
    if (iid == __uuidof(IModuleConfig)) {
        return dshow::GetInterface(static_cast<IModuleConfig*>(this), object);
    }
    return InputPin::NonDelegatingQueryInterface(iid, object);
}

HRESULT PinInput::CheckMediaType(const AM_MEDIA_TYPE& type) {
    return filter_->CheckInputType(type);
}

// The filter hears of the connection after the base class has accepted it, and can still make it
// fail.
HRESULT PinInput::CompleteConnect(IPin* peer) {
    RETURN_IF_FAILED(InputPin::CompleteConnect(peer));
    RETURN_IF_FAILED(filter_->OnInputConnected(this, peer));
    return S_OK;
}

// The filter goes first; if it fails, the pin's state stays as it was. Clearing the time and the
// end mark makes a reconnected pin count as inactive until its first sample.
HRESULT PinInput::BreakConnect() {
    RETURN_IF_FAILED(filter_->OnInputDisconnected(this));
    last_receive_ = kNoReceiveTime;
    ended_ = false;
    return InputPin::BreakConnect();
}

HRESULT PinInput::BeginFlush() {
    return Guard([&] {
        filter_->OnBeginFlush();
        return InputPin::BeginFlush();
    });
}

// The filter adjusts its times before the base class ends the flush, so that new samples are still
// turned away meanwhile.
HRESULT PinInput::EndFlush() {
    return Guard([&] {
        filter_->OnEndFlush(this);
        return InputPin::EndFlush();
    });
}

// The end mark stays until the next accepted sample or a disconnection clears it.
HRESULT PinInput::EndOfStream() {
    // An end that comes while flushing belongs to the data that the flush discards: the input
    // goes on after it.
    if (IsFlushing()) {
        return S_FALSE;
    }
    // Marked first: the end of stream waits for the samples held back on the other inputs, and
    // those must not wait for this one meanwhile.
    ended_ = true;
    return Guard([&] { return filter_->OnEndOfStream(this); });
}

HRESULT PinInput::Receive(IMediaSample* sample) {
    return Guard([&]() -> HRESULT {
        const HRESULT checked = InputPin::Receive(sample);
        if (checked == VFW_E_WRONG_STATE) {
            return S_FALSE;  // the filter is stopped: not worth a log line
        }
        RETURN_IF_FAILED(checked);
        // S_FALSE: the pin is flushing, and what arrives now belongs to the discarded data.
        if (checked != S_OK) {
            return checked;
        }
        // Stamped after the checks, so that refused samples do not count as activity, and before
        // the call below, which may hold the sample back while other inputs ask whether this one
        // is active.
        last_receive_ = filter_->clock().Milliseconds();
        ended_ = false;
        RETURN_IF_FAILED(filter_->ReceiveSample(this, sample));
        return S_OK;
    });
}

// An input that has ended, is flushing or has not received anything is inactive even while held.
BOOL PinInput::IsActive() const {
    const int64_t last = last_receive_;
    if (last == kNoReceiveTime || ended_ || IsFlushing()) {
        return FALSE;
    }
    // A held input gets no new samples because its streaming thread is waiting, so the time since
    // the last one says nothing about its source.
    if (held_) {
        return TRUE;
    }
    // The clock wraps after 49 days of uptime: only the difference of two readings counts.
    const uint32_t since = filter_->clock().Milliseconds() - static_cast<uint32_t>(last);
    // Unsigned subtraction survives the wrap: a last reading of 0xFFFFFFF0 and a current one of
    // 0x10 give 0x20, that is 32 ms.
    return since < kActiveMilliseconds;
}

// On release the time is renewed before the mark is cleared; in the other order another thread
// could find the input neither held nor recent and take it for inactive.
void PinInput::SetHeld(bool held) {
    if (!held) {
        last_receive_ = filter_->clock().Milliseconds();
    }
    held_ = held;
}

// The caller frees the array with CoTaskMemFree, as COM requires.
HRESULT PinInput::GetPages(CAUUID* pages) {
    if (pages == nullptr) {
        return E_POINTER;
    }
    pages->cElems = 1;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (pages->pElems == nullptr) {
        return LOG_FAILURE(E_OUTOFMEMORY);
    }
    pages->pElems[0] = CLSID_ZoltMuxPinPage;
    return S_OK;
}

// The language code takes effect at once, in the record and on the track, without a commit; other
// ids go the usual way.
STDMETHODIMP PinInput::SetValue(const GUID* id, VARIANT* value) {
    if (id == nullptr || value == nullptr) {
        return E_POINTER;
    }
    if (*id != ZOLTMUX_PinLanguageCode) {
        return MCModuleConfigImpl::SetValue(id, value);
    }
    // The type is tested first because bstrVal has a meaning for VT_BSTR alone. A null BSTR has
    // length 0 and is refused too.
    if (value->vt != VT_BSTR || SysStringLen(value->bstrVal) != kLanguageCodeChars) {
        return E_FAIL;
    }
    // Exactly three characters and no terminator, so the code must not be read as a C string.
    std::copy_n(value->bstrVal, kLanguageCodeChars, PinConfigRecord::pin_config.code);
    if (stream_ != nullptr) {
        stream_->SetLanguage(ToTrackLanguage(PinConfigRecord::pin_config.code));
    }
    return S_OK;
}

// Turns the language text into the track's code before committing. "eng" sets the code and
// commits, an empty text just commits, and "en" fails before anything is changed.
STDMETHODIMP PinInput::CommitChanges(VARIANT* context) {
    return Guard([&]() -> HRESULT {
        Microsoft::WRL::ComPtr<IParamConfig> language;
        RETURN_IF_FAILED(GetParamConfig(&ZOLTMUX_PinLanguage, &language));
        platform::Variant pending;
        RETURN_IF_FAILED(language->GetValue(pending.get(), FALSE));
        const UINT length = pending->vt == VT_BSTR ? SysStringLen(pending->bstrVal) : 0;
        // An empty text clears the setting but leaves the code that the track already has.
        if (length != 0 && length != kLanguageCodeChars) {
            return E_FAIL;
        }
        if (length == kLanguageCodeChars) {
            RETURN_IF_FAILED(SetValue(&ZOLTMUX_PinLanguageCode, pending.get()));
        }
        return MCModuleConfigImpl::CommitChanges(context);
    });
}

// The id belongs to the track stream, so there is none to report while the pin has no stream.
HRESULT PinInput::GetTrackId(uint32_t* track_id) {
    if (track_id == nullptr) {
        return E_POINTER;
    }
    if (stream_ == nullptr) {
        return E_FAIL;
    }
    *track_id = stream_->track_id;
    return S_OK;
}

// Brings a code that was set before the stream existed to the track. Two leading zero characters
// mean that no code was set; the track then keeps its language, and this still succeeds.
HRESULT PinInput::ApplyLanguage() {
    const PinConfig& config = PinConfigRecord::pin_config;
    if (stream_ != nullptr && (config.code[0] != 0 || config.code[1] != 0)) {
        stream_->SetLanguage(ToTrackLanguage(config.code));
    }
    return S_OK;
}

}  // namespace ZOLTMUX
