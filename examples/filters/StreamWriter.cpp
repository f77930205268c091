/*
 * Writes what an upstream filter produces into one file, by either of two routes that end in the
 * same stream object. SetFileName opens the file and keeps it in file_; the pin then answers a
 * query for IStream with itself and forwards the calls to that file, while samples reaching
 * Receive go through the same Write. Both routes therefore share one file position. The pin
 * reaches file_ through its pointer back to the filter, so it offers a stream only between
 * SetFileName and CloseFile.
 */
#include "filters/StreamWriter.h"

#include <cstring>
#include <cwchar>

#include "filters/FileStream.h"
#include "platform/Guard.h"

namespace example {
namespace {

// {5E2D8A41-93C7-4F0B-A6D4-1B7E2C9F3A58}: not registered; the host creates the filter itself.
constexpr CLSID kClsidStreamWriter = {
    0x5E2D8A41, 0x93C7, 0x4F0B, {0xA6, 0xD4, 0x1B, 0x7E, 0x2C, 0x9F, 0x3A, 0x58}};

}  // namespace

// The pin is the stream: its IStream methods go to the file that the filter opened.
class StreamWriter::Pin final : public dshow::InputPin, public IStream {
public:
    explicit Pin(StreamWriter* writer)
        : InputPin(writer, &writer->filter_lock, L"Input"), writer_(writer) {}

    // InputPin and IStream each bring in IUnknown's methods; sending all three to InputPin gives
    // the pin one identity and one reference count, whichever interface a caller holds.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return InputPin::QueryInterface(iid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InputPin::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return InputPin::Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (iid == IID_IStream || iid == IID_ISequentialStream) {
            // Without a file there is nothing to write to; say so at connection time.
            if (!writer_->file_) {
                *object = nullptr;
                return E_NOINTERFACE;
            }
            return dshow::GetInterface(static_cast<IStream*>(this), object);
        }
        return InputPin::NonDelegatingQueryInterface(iid, object);
    }

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override {
        return type.majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
    }

    // Anything but S_OK from the base check is returned as it stands and none of the sample's
    // bytes are written.
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override {
        const HRESULT checked = InputPin::Receive(sample);
        if (checked != S_OK) {
            return checked;
        }
        BYTE* data = nullptr;
        PASS_IF_FAILED(sample->GetPointer(&data));
        return Write(data, static_cast<ULONG>(sample->GetActualDataLength()), nullptr);
    }

    HRESULT STDMETHODCALLTYPE EndOfStream() override {
        const HRESULT result = InputPin::EndOfStream();
        if (result != S_OK) {
            return result;
        }
        // The commit comes before the completion notice, which may wake a host that goes on to use
        // the file.
        if (IStream* file = File()) {
            file->Commit(STGC_DEFAULT);
        }
        return writer_->NotifyCompletion();
    }

    // ISequentialStream and IStream, passed on to the file.
    HRESULT STDMETHODCALLTYPE Read(void* data, ULONG size, ULONG* read) override {
        return File() ? File()->Read(data, size, read) : E_UNEXPECTED;
    }
    HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG size, ULONG* written) override {
        return File() ? File()->Write(data, size, written) : E_UNEXPECTED;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                   ULARGE_INTEGER* position) override {
        return File() ? File()->Seek(move, origin, position) : E_UNEXPECTED;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
        return File() ? File()->SetSize(size) : E_UNEXPECTED;
    }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read,
                                     ULARGE_INTEGER* written) override {
        return File() ? File()->CopyTo(target, size, read, written) : E_UNEXPECTED;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override {
        return File() ? File()->Commit(flags) : E_UNEXPECTED;
    }
    HRESULT STDMETHODCALLTYPE Revert() override { return File() ? File()->Revert() : E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size,
                                         DWORD type) override {
        return File() ? File()->LockRegion(offset, size, type) : E_UNEXPECTED;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size,
                                           DWORD type) override {
        return File() ? File()->UnlockRegion(offset, size, type) : E_UNEXPECTED;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override {
        return File() ? File()->Stat(stat, flags) : E_UNEXPECTED;
    }
    // A second stream over the same file would share its position; no caller needs one.
    HRESULT STDMETHODCALLTYPE Clone(IStream** clone) override {
        if (clone != nullptr) {
            *clone = nullptr;
        }
        return E_NOTIMPL;
    }

private:
    // Looked up on every call, not cached in the pin: a stream pointer that upstream got earlier
    // stays valid after CloseFile, and its calls then answer E_UNEXPECTED.
    IStream* File() const noexcept { return writer_->file_.Get(); }

    // Not counted: the filter owns the pin through pin_, so a counted reference back would keep
    // both alive.
    StreamWriter* writer_;
};

// pin_ is declared ahead of name_ and file_, so the pin's constructor runs before those two exist
// and must not touch them.
StreamWriter::StreamWriter(IUnknown* outer)
    : BaseFilter(outer, kClsidStreamWriter, &filter_lock), pin_(std::make_unique<Pin>(this)) {}

// Defined here because destroying pin_ needs the complete Pin type, which the header only
// declares.
StreamWriter::~StreamWriter() = default;

Microsoft::WRL::ComPtr<IBaseFilter> StreamWriter::Create() {
    dshow::ObjectRef<StreamWriter> writer = dshow::MakeComObject<StreamWriter>(nullptr);
    Microsoft::WRL::ComPtr<IBaseFilter> filter;
    writer->NonDelegatingQueryInterface(IID_IBaseFilter, &filter);
    return filter;
}

HRESULT StreamWriter::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (iid == IID_IFileSinkFilter) {
        return dshow::GetInterface(static_cast<IFileSinkFilter*>(this), object);
    }
    if (iid == IID_IAMFilterMiscFlags) {
        return dshow::GetInterface(static_cast<IAMFilterMiscFlags*>(this), object);
    }
    return BaseFilter::NonDelegatingQueryInterface(iid, object);
}

HRESULT StreamWriter::SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE*) {
    if (name == nullptr) {
        return E_POINTER;
    }
    return Guard([&] {
        VQS_SYS::CAutoLock lock(&filter_lock);
        if (pin_->IsConnected()) {
            return VFW_E_ALREADY_CONNECTED;  // the upstream filter holds the old stream
        }
        // Opened into a local first: if Create fails, file_ and name_ still describe the previous
        // file.
        Microsoft::WRL::ComPtr<IStream> file;
        PASS_IF_FAILED(FileStream::Create(name, &file));
        file_ = std::move(file);
        name_ = name;
        return S_OK;
    });
}

HRESULT StreamWriter::GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* type) {
    if (name == nullptr) {
        return E_POINTER;
    }
    VQS_SYS::CAutoLock lock(&filter_lock);
    *name = nullptr;
    // Filled in before the name is checked, so a caller gets the type even when no file has been
    // named and the answer is E_FAIL.
    if (type != nullptr) {
        *type = {};
        type->majortype = MEDIATYPE_Stream;
    }
    if (name_.empty()) {
        return E_FAIL;
    }
    // The size includes the terminating null: "a.mp4" has 5 characters, so 6 * 2 = 12 bytes. The
    // caller owns the copy and frees it with CoTaskMemFree.
    const size_t bytes = (name_.size() + 1) * sizeof(wchar_t);
    *name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (*name == nullptr) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(*name, name_.c_str(), bytes);
    return S_OK;
}

// Goes with the NotifyCompletion call in the pin's EndOfStream: the graph reports completion to
// the host once its renderers have each signalled theirs.
ULONG StreamWriter::GetMiscFlags() {
    return AM_FILTER_MISC_FLAGS_IS_RENDERER;
}

dshow::BasePin* StreamWriter::GetPin(int index) {
    return index == 0 ? pin_.get() : nullptr;
}

// Only file_ is dropped. name_ stays, so GetCurFile still gives the name, but the pin refuses
// IStream until SetFileName opens a file again.
void StreamWriter::CloseFile() {
    VQS_SYS::CAutoLock lock(&filter_lock);
    file_.Reset();
}

}  // namespace example
