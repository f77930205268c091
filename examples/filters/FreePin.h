// Finding the pin to connect next: the host and the module's tests connect each stream to the
// multiplexer's free input pin, which connecting one replaces with a new one.
#pragma once

#include <dshow.h>

#include <wrl/client.h>

namespace example {

// The first pin of `filter` in `direction` that is not connected yet, or null.
Microsoft::WRL::ComPtr<IPin> FreePin(IBaseFilter* filter, PIN_DIRECTION direction);

}  // namespace example
