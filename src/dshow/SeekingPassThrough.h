// The filter's IMediaSeeking and IMediaPosition, answered upstream: the system's seeking
// pass-through object (CLSID_SeekingPassThru), aggregated by the filter and bound to one of its
// input pins, relays every call to the filter connected to that pin.
#pragma once

#include <dshow.h>

#include <utility>

#include <wrl/client.h>

namespace dshow {

class SeekingPassThrough {
public:
    // Creates the pass-through inside `owner` (the filter's owning unknown) for `input`, which may
    // be null (the calls then fail as not connected). `input` need not be connected yet.
    HRESULT Create(IUnknown* owner, IPin* input);
    bool Exists() const noexcept { return inner_ != nullptr; }

    // Answers IMediaSeeking, IMediaPosition and what else the pass-through offers.
    HRESULT QueryInterface(REFIID iid, void** object);

private:
    Microsoft::WRL::ComPtr<IUnknown> inner_;
};

}  // namespace dshow
