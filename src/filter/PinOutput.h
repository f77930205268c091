// The filter's output pin. It connects only to a byte-stream input whose pin gives IStream (and,
// when its filter writes a file, has a file name), negotiates a token allocator for peers that
// expect one, and delivers no samples: the filter writes through the peer's IStream.
#pragma once

#include <optional>
#include <string>

#include "dshow/BasePin.h"

namespace ZOLTMUX {

class Filter;

inline constexpr const wchar_t* kOutputPinName = L"PinOutput";

// What the filter behind an output peer says of the file it writes, if it writes one.
struct DownstreamFile {
    // The peer's filter offers IFileSinkFilter.
    bool file_sink = false;
    // Its answer to IFileSinkFilter::GetCurFile, and the name it gave.
    HRESULT current = S_OK;
    std::optional<std::wstring> name;
};

// Asks the filter of `peer`; the answer is that of IPin::QueryPinInfo.
HRESULT QueryDownstreamFile(IPin* peer, DownstreamFile* file);

class PinOutput : public dshow::OutputPin {
public:
    PinOutput(ZOLTMUX::Filter* filter, VQS_SYS::CCritSec* lock);

    // Seeking is answered by the filter.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    // Any MEDIATYPE_Stream.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override;
    // One type: MEDIATYPE_Stream with no subtype.
    HRESULT GetMediaType(int position, dshow::MediaType* type) override;

protected:
    HRESULT CompleteConnect(IPin* peer) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* requested) override;

private:
    ZOLTMUX::Filter* filter_;
};

}  // namespace ZOLTMUX
