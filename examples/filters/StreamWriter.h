// A file writer filter whose input pin offers IStream over the file, for an upstream filter that
// writes through the stream (seeking back to fill in sizes) rather than by samples. Samples that
// do arrive are appended at the stream's current position. The file is named through
// IFileSinkFilter before the pin connects; end of stream tells the graph that rendering is
// complete, and the filter counts as a renderer for that (IAMFilterMiscFlags).
#pragma once

#include <dshow.h>

#include <memory>
#include <string>

#include "dshow/BaseFilter.h"
#include "dshow/BasePin.h"
#include "filters/StreamSource.h"

namespace example {

class StreamWriter final : private FilterLock,
                           public dshow::BaseFilter,
                           public IFileSinkFilter,
                           public IAMFilterMiscFlags {
public:
    explicit StreamWriter(IUnknown* outer);
    ~StreamWriter() override;

    static Microsoft::WRL::ComPtr<IBaseFilter> Create();

    DSHOW_DELEGATING_UNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IFileSinkFilter: opens (creating or emptying) the file; the media type is not used.
    HRESULT STDMETHODCALLTYPE SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* type) override;

    // IAMFilterMiscFlags
    ULONG STDMETHODCALLTYPE GetMiscFlags() override;

    int GetPinCount() override { return 1; }
    dshow::BasePin* GetPin(int index) override;

    // Closes the file, so that other programs see all of it while the filter still lives.
    void CloseFile();

private:
    class Pin;

    std::unique_ptr<Pin> pin_;
    std::wstring name_;
    Microsoft::WRL::ComPtr<IStream> file_;
};

}  // namespace example
