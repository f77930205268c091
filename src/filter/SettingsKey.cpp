#include "filter/SettingsKey.h"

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

}  // namespace ZOLTMUX
