// An IStream over a file on disk, with 64-bit positions throughout, for the writer filter. Some
// implementations of the system's own file stream keep only the low 32 bits of a seek's target,
// which would put everything written back past 4 GiB (a size, a moved index) on other bytes.
#pragma once

#include <windows.h>

#include <string>

#include "platform/Stream.h"
#include "platform/windows/Handles.h"

namespace example {

class FileStream final : public platform::StreamObject {
public:
    explicit FileStream(platform::UniqueHandle file) : file_(std::move(file)) {}

    // Creates or empties the file for reading and writing; others may read, write and truncate
    // it while it is open, as an upstream filter that also knows its name does.
    static HRESULT Create(const std::wstring& name, Microsoft::WRL::ComPtr<IStream>* stream);

    HRESULT STDMETHODCALLTYPE Read(void* data, ULONG count, ULONG* read) override;
    HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG count, ULONG* written) override;
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                   ULARGE_INTEGER* position) override;
    // Cuts or extends the file; the position stays where it was.
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override;
    HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override;
    // The size and the type only; no name is given.
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override;

private:
    platform::UniqueHandle file_;
};

}  // namespace example
