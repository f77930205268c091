/*
 * Walks the filter's pins one at a time and takes one as free only when ConnectedTo answers
 * VFW_E_NOT_CONNECTED; a pin whose queries fail in another way is passed over.
 */
#include "filters/FreePin.h"

namespace example {

using Microsoft::WRL::ComPtr;

ComPtr<IPin> FreePin(IBaseFilter* filter, PIN_DIRECTION direction) {
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins))) {
        return nullptr;
    }
    for (ComPtr<IPin> pin; pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK;) {
        PIN_DIRECTION pin_direction{};
        ComPtr<IPin> peer;
        if (SUCCEEDED(pin->QueryDirection(&pin_direction)) && pin_direction == direction &&
            pin->ConnectedTo(&peer) == VFW_E_NOT_CONNECTED) {
            return pin;
        }
    }
    return nullptr;
}

}  // namespace example
