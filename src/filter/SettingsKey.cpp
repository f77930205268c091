#include "filter/SettingsKey.h"

#include <cstdio>
#include <vector>

#include "platform/windows/Handles.h"

namespace ZOLTMUX {

std::wstring HostSettingsName(const std::wstring& module_path) {
    const size_t slash = module_path.rfind(L'\\');
    if (slash == std::wstring::npos) {
        return {};
    }
    return module_path.substr(slash + 1);
}

std::wstring SettingsKeyPath(std::wstring_view subkey) {
    std::wstring path = kSettingsKey;
    path += L'\\';
    path += subkey;
    return path;
}

std::wstring HostSettingsKeyPath() {
    const std::wstring name = HostSettingsName(platform::ModulePath(nullptr));
    return name.empty() ? std::wstring() : SettingsKeyPath(name);
}

bool DeleteRegKeyTree(HKEY root, const std::wstring& path) {
    if (RegDeleteKeyW(root, path.c_str()) == ERROR_SUCCESS) {
        return true;
    }
    HKEY opened = nullptr;
    const LSTATUS status = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &opened);
    if (status != ERROR_SUCCESS) {
        const bool missing = status == ERROR_FILE_NOT_FOUND;
        std::fputs(missing ? "Key not found.\n" : "Error opening key.\n", stdout);
        return missing;
    }
    const platform::UniqueKey key(opened);
    // The names first: deleting while enumerating would renumber the subkeys.
    std::vector<std::wstring> subkeys;
    // A key name has at most 255 characters.
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = std::size(name);
        if (RegEnumKeyExW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        subkeys.emplace_back(name, length);
    }
    bool deleted = true;
    for (const std::wstring& subkey : subkeys) {
        deleted = DeleteRegKeyTree(root, path + L'\\' + subkey) && deleted;
    }
    return RegDeleteKeyW(root, path.c_str()) == ERROR_SUCCESS && deleted;
}

bool DeleteSettingsKey() {
    return DeleteRegKeyTree(HKEY_CURRENT_USER, kSettingsKey);
}

HRESULT CreateModuleConfig(REFCLSID clsid, IModuleConfig** config) {
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IModuleConfig),
                            reinterpret_cast<void**>(config));
}

}  // namespace ZOLTMUX
