/*
 * Carries out IStream calls on a Win32 file handle that the object holds from Create on. The
 * position is the handle's own file pointer, so reads, writes and seeks all move the same one and
 * no copy is kept here. A Win32 call that fails is reported through the thread's last error,
 * turned into an HRESULT.
 */
#include "filters/FileStream.h"

namespace example {
namespace {

// Call it right after the failing call, since a later Win32 call may replace the thread's error
// code.
HRESULT LastError() {
    return HRESULT_FROM_WIN32(GetLastError());
}

}  // namespace

HRESULT FileStream::Create(const std::wstring& name, Microsoft::WRL::ComPtr<IStream>* stream) {
    platform::UniqueHandle file =
        platform::OwnFile(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return LastError();
    }
    *stream = platform::StreamObject::Make<FileStream>(std::move(file));
    return S_OK;
}

HRESULT FileStream::Read(void* data, ULONG count, ULONG* read) {
    DWORD done = 0;
    // At the end of the file this succeeds with fewer bytes or none, so callers must look at the
    // count, not only at S_OK.
    const BOOL ok = ReadFile(file_.get(), data, count, &done, nullptr);
    if (read != nullptr) {
        *read = done;
    }
    return ok ? S_OK : LastError();
}

HRESULT FileStream::Write(const void* data, ULONG count, ULONG* written) {
    DWORD done = 0;
    const BOOL ok = WriteFile(file_.get(), data, count, &done, nullptr);
    if (written != nullptr) {
        *written = done;
    }
    return ok ? S_OK : LastError();
}

HRESULT FileStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
    // The stream's origins have the values of the file's move methods.
    LARGE_INTEGER reached{};
    // The origin is checked first, so an unknown one leaves the file pointer alone.
    if (origin > STREAM_SEEK_END || !SetFilePointerEx(file_.get(), move, &reached, origin)) {
        return origin > STREAM_SEEK_END ? STG_E_INVALIDFUNCTION : LastError();
    }
    if (position != nullptr) {
        position->QuadPart = static_cast<ULONGLONG>(reached.QuadPart);
    }
    return S_OK;
}

HRESULT FileStream::SetSize(ULARGE_INTEGER size) {
    LARGE_INTEGER here{};
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size.QuadPart);
    // SetEndOfFile cuts at the file pointer, which therefore goes to the new size and back. With
    // the position at 100 and a size of 40, the file ends at 40 and the position returns to 100,
    // past the end.
    if (!SetFilePointerEx(file_.get(), LARGE_INTEGER{}, &here, FILE_CURRENT) ||
        !SetFilePointerEx(file_.get(), end, nullptr, FILE_BEGIN) || !SetEndOfFile(file_.get())) {
        return LastError();
    }
    return SetFilePointerEx(file_.get(), here, nullptr, FILE_BEGIN) ? S_OK : LastError();
}

HRESULT FileStream::Commit(DWORD) {
    return FlushFileBuffers(file_.get()) ? S_OK : LastError();
}

HRESULT FileStream::Stat(STATSTG* stat, DWORD) {
    if (stat == nullptr) {
        return STG_E_INVALIDPOINTER;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file_.get(), &size)) {
        return LastError();
    }
    *stat = {};
    // The cleared structure leaves pwcsName null, so the caller has no string to free.
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = static_cast<ULONGLONG>(size.QuadPart);
    return S_OK;
}

}  // namespace example
