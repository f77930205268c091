// Where the filter keeps its settings: under HKEY_CURRENT_USER, one subkey per host executable
// (its file name, extension included) and "Default" for hosts that have none yet. Every user of
// the key builds its path here.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "zoltmux.h"

namespace ZOLTMUX {

inline constexpr const wchar_t* kSettingsKey = L"Software\\Vantrel\\Vantrel MP4 Multiplexer";
inline constexpr const wchar_t* kDefaultSettingsName = L"Default";

// The host's subkey name from a module path: what follows its last backslash; empty when the path
// has no backslash or nothing after it.
std::wstring HostSettingsName(const std::wstring& module_path);

// The settings key followed by a backslash and `subkey`.
std::wstring SettingsKeyPath(std::wstring_view subkey);

// The key of the running host program; empty when its name cannot be told.
std::wstring HostSettingsKeyPath();

// Deletes `path` under `root` with every key beneath it; a missing key counts as deleted. A key
// that cannot be opened is told on the standard output, for the setup tool that calls this.
bool DeleteRegKeyTree(HKEY root, const std::wstring& path);
// Deletes the saved settings of every host program.
bool DeleteSettingsKey();

// An object of `clsid` made in this process, asked for its settings.
HRESULT CreateModuleConfig(REFCLSID clsid, IModuleConfig** config);

}  // namespace ZOLTMUX
