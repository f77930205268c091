/*
 * Finds this code's own module, the paths of modules and the file names in paths.
 */
#include "platform/windows/Handles.h"

namespace platform {

HMODULE ThisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

std::wstring ModulePath(HMODULE module) {
    constexpr DWORD kLongestPath = 32768;
    std::wstring path(kLongestPath, L'\0');
    return path.substr(0, GetModuleFileNameW(module, path.data(), kLongestPath));
}

std::wstring FileNameOf(const std::wstring& path) {
    // Without a backslash rfind gives npos, and npos + 1 wraps to 0, so the whole text is
    // returned.
    return path.substr(path.rfind(L'\\') + 1);
}

}  // namespace platform
