#include "dshow/SeekingPassThrough.h"

#include "logging/Failure.h"

using Microsoft::WRL::ComPtr;

namespace dshow {

HRESULT SeekingPassThrough::Create(IUnknown* owner, IPin* input) {
    if (owner == nullptr) {
        return E_POINTER;
    }
    ComPtr<IUnknown> inner;
    RETURN_IF_FAILED(
        CoCreateInstance(CLSID_SeekingPassThru, owner, CLSCTX_INPROC_SERVER, IID_IUnknown, &inner));
    // Asked through the inner unknown, the interface's reference goes to the owner; the ComPtr
    // gives it back there.
    ComPtr<ISeekingPassThru> pass_through;
    RETURN_IF_FAILED(inner->QueryInterface(IID_ISeekingPassThru, &pass_through));
    RETURN_IF_FAILED(pass_through->Init(FALSE, input));
    inner_ = std::move(inner);
    return S_OK;
}

HRESULT SeekingPassThrough::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (inner_ == nullptr) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    return inner_->QueryInterface(iid, object);
}

}  // namespace dshow
