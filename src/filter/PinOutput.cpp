#include "filter/PinOutput.h"

#include <wrl/client.h>

#include <algorithm>

#include "filter/Filter.h"
#include "logging/Failure.h"

namespace ZOLTMUX {

using Microsoft::WRL::ComPtr;

HRESULT QueryDownstreamFile(IPin* peer, DownstreamFile* file) {
    *file = DownstreamFile();
    PIN_INFO info{};
    const HRESULT queried = peer->QueryPinInfo(&info);
    if (FAILED(queried)) {
        return queried;
    }
    // The pin info holds a reference of its own: the pointer takes one more, and this one goes.
    // (The toolchain's ComPtr::Attach adds a reference too, so it cannot adopt one.)
    const ComPtr<IBaseFilter> filter(info.pFilter);
    if (info.pFilter != nullptr) {
        info.pFilter->Release();
    }
    ComPtr<IFileSinkFilter> sink;
    if (filter == nullptr || FAILED(filter.As(&sink))) {
        return queried;
    }
    file->file_sink = true;
    LPOLESTR name = nullptr;
    file->current = sink->GetCurFile(&name, nullptr);
    if (SUCCEEDED(file->current) && name != nullptr) {
        file->name = name;
    }
    CoTaskMemFree(name);
    return queried;
}

PinOutput::PinOutput(ZOLTMUX::Filter* filter, VQS_SYS::CCritSec* lock)
    : OutputPin(filter, lock, kOutputPinName, Transport::kNone), filter_(filter) {}

HRESULT PinOutput::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (iid == IID_IMediaPosition || iid == IID_IMediaSeeking) {
        return filter_->NonDelegatingQueryInterface(iid, object);
    }
    return OutputPin::NonDelegatingQueryInterface(iid, object);
}

HRESULT PinOutput::CheckMediaType(const AM_MEDIA_TYPE& type) {
    return type.majortype == MEDIATYPE_Stream ? S_OK : E_FAIL;
}

HRESULT PinOutput::GetMediaType(int position, dshow::MediaType* type) {
    if (type == nullptr) {
        return E_POINTER;
    }
    if (position > 0) {
        return E_FAIL;
    }
    *type = dshow::MediaType(MEDIATYPE_Stream, GUID_NULL);
    return S_OK;
}

HRESULT PinOutput::CompleteConnect(IPin* peer) {
    if (peer == nullptr) {
        return E_POINTER;
    }
    DownstreamFile file;
    RETURN_IF_FAILED(QueryDownstreamFile(peer, &file));
    // A file writer without a file yet has nowhere to put the bytes.
    if (file.file_sink &&
        ((SUCCEEDED(file.current) && !file.name.has_value()) || file.current == E_FAIL)) {
        return E_NOINTERFACE;
    }
    ComPtr<IStream> stream;
    RETURN_IF_FAILED(peer->QueryInterface(IID_PPV_ARGS(&stream)));
    if (stream == nullptr) {
        return E_NOINTERFACE;
    }
    return OutputPin::CompleteConnect(peer);
}

HRESULT PinOutput::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* requested) {
    if (allocator == nullptr || requested == nullptr) {
        return E_POINTER;
    }
    ALLOCATOR_PROPERTIES wanted = *requested;
    wanted.cbAlign = 1;
    wanted.cBuffers = std::max<long>(wanted.cBuffers, 1);
    wanted.cbBuffer = std::max<long>(wanted.cbBuffer, 1);
    ALLOCATOR_PROPERTIES actual{};
    RETURN_IF_FAILED(allocator->SetProperties(&wanted, &actual));
    return S_OK;
}

}  // namespace ZOLTMUX
