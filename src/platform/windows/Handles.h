// Owners of Win32 handles and registry keys, and the small calls that several layers share.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>

namespace platform {

template <auto Close>
struct CloseWith {
    template <class Handle>
    void operator()(Handle handle) const {
        Close(handle);
    }
};

// Owns a handle of type `Handle` that `Close` gives back; null stands for none.
template <class Handle, auto Close>
using Owned = std::unique_ptr<std::remove_pointer_t<Handle>, CloseWith<Close>>;

using UniqueHandle = Owned<HANDLE, CloseHandle>;
using UniqueKey = Owned<HKEY, RegCloseKey>;
using UniqueBitmap = Owned<HBITMAP, DeleteObject>;
// A memory device context, from CreateCompatibleDC.
using UniqueDc = Owned<HDC, DeleteDC>;

// Takes over the result of CreateFileW, which reports a failure by a handle that is not null.
inline UniqueHandle OwnFile(HANDLE file) {
    return UniqueHandle(file == INVALID_HANDLE_VALUE ? nullptr : file);
}

// The module that this code is linked into.
HMODULE ThisModule();

// The full path of a module, or of the host program for null; empty on failure.
std::wstring ModulePath(HMODULE module);

// What follows the last backslash of a path.
std::wstring FileNameOf(const std::wstring& path);

}  // namespace platform
