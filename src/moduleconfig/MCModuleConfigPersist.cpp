// The settings object's stream and registry forms.
#include <windows.h>

#include <oleauto.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include <wrl/client.h>

#include "moduleconfig/MCModuleConfig.h"
#include "moduleconfig/MCParamStr.h"
#include "moduleconfig/SettingsStream.h"
#include "platform/Guard.h"
#include "platform/windows/ComValues.h"
#include "platform/windows/Handles.h"

namespace ModuleConfig {
namespace {

using Microsoft::WRL::ComPtr;

constexpr ULONG kStreamHeadSize = 24;

bool IsWritable(const MCBaseParam* param) {
    return !param->read_only();
}

// The parameters that the flat registry form holds.
bool IsStoredFlat(const MCBaseParam* param) {
    return !param->read_only() && param->name() != nullptr && param->name()[0] != L'\0' &&
           !param->not_persisted();
}

// The VARTYPEs stored as REG_DWORD, with the bytes of their value that are kept.
std::optional<ULONG> DwordBytes(VARTYPE type) {
    switch (type) {
        case VT_BOOL:
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
            return 2;
        case VT_I4:
        case VT_ERROR:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_HRESULT:
            return 4;
        default:
            return std::nullopt;
    }
}

bool IsQword(VARTYPE type) {
    return type == VT_I8 || type == VT_UI8;
}

HRESULT FromWin32(LSTATUS status) {
    return HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

// Opens the key with every access, creating it when missing; `created` tells which happened.
HRESULT OpenKey(HKEY root, const wchar_t* path, platform::UniqueKey* key, bool* created) {
    HKEY opened = nullptr;
    DWORD disposition = 0;
    const LSTATUS status =
        RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, &disposition);
    if (status != ERROR_SUCCESS) {
        return FromWin32(status);
    }
    key->reset(opened);
    if (created != nullptr) {
        *created = disposition == REG_CREATED_NEW_KEY;
    }
    return S_OK;
}

HRESULT SetRegistryValue(HKEY key, const wchar_t* name, DWORD type, const void* data, size_t size) {
    return FromWin32(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data),
                                    static_cast<DWORD>(size)));
}

HRESULT DeleteRegistryValue(HKEY key, const wchar_t* name) {
    const LSTATUS status = RegDeleteValueW(key, name);
    return status == ERROR_FILE_NOT_FOUND ? S_OK : FromWin32(status);
}

// Writes one parameter's effective value under its name.
HRESULT SaveFlatValue(HKEY key, const wchar_t* name, const VARIANT& value) {
    if (const std::optional<ULONG> size = DwordBytes(value.vt)) {
        DWORD data = 0;
        std::memcpy(&data, &value.llVal, *size);
        return SetRegistryValue(key, name, REG_DWORD, &data, sizeof data);
    }
    if (IsQword(value.vt)) {
        return SetRegistryValue(key, name, REG_QWORD, &value.llVal, sizeof value.llVal);
    }
    if (value.vt == VT_BSTR) {
        const UINT chars = SysStringLen(value.bstrVal);
        // An empty text is stored as no value, so a text cleared since the last save does not
        // come back from an older one.
        if (chars == 0) {
            return DeleteRegistryValue(key, name);
        }
        return SetRegistryValue(key, name, REG_SZ, value.bstrVal, (chars + 1) * sizeof(wchar_t));
    }
    return S_OK;
}

// Reads the value stored under `name` into a VARIANT of `type`; false when it is missing or does
// not fit.
bool LoadFlatValue(HKEY key, const wchar_t* name, VARTYPE type, VARIANT* value) {
    if (DwordBytes(type) || IsQword(type)) {
        uint64_t data = 0;
        DWORD size = IsQword(type) ? sizeof(uint64_t) : sizeof(uint32_t);
        if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size) !=
            ERROR_SUCCESS) {
            return false;
        }
        VariantInit(value);
        value->vt = type;
        std::memcpy(&value->llVal, &data, DwordBytes(type).value_or(sizeof data));
        return true;
    }
    if (type != VT_BSTR) {
        return false;
    }
    wchar_t text[MCParamStr::kFieldChars] = {};
    DWORD size = sizeof text;
    DWORD stored_type = REG_NONE;
    if (RegQueryValueExW(key, name, nullptr, &stored_type, reinterpret_cast<BYTE*>(text), &size) !=
        ERROR_SUCCESS) {
        return false;
    }
    const size_t chars = size / sizeof(wchar_t);
    // A text that fills the buffer without a terminator is longer than the field.
    if (stored_type == REG_SZ && chars == MCParamStr::kFieldChars &&
        text[MCParamStr::kFieldChars - 1] != L'\0') {
        return false;
    }
    VariantInit(value);
    value->vt = VT_BSTR;
    value->bstrVal = platform::MakeBstr(stored_type == REG_SZ ? text : L"").release();
    return true;
}

// Reads the whole of a stream from its start.
std::vector<BYTE> StreamBytes(IStream* stream, HRESULT* result) {
    STATSTG stat = {};
    *result = stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<BYTE> bytes;
    if (FAILED(*result)) {
        return bytes;
    }
    bytes.resize(static_cast<size_t>(stat.cbSize.QuadPart));
    const LARGE_INTEGER start = {};
    *result = stream->Seek(start, STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(*result)) {
        *result =
            SettingsStreamReader(stream).ReadBytes(bytes.data(), static_cast<ULONG>(bytes.size()));
    }
    return bytes;
}

}  // namespace

STDMETHODIMP MCModuleConfig::Save(IStream* stream, BOOL) {
    if (stream == nullptr) {
        return E_POINTER;
    }
    return Guard([&]() -> HRESULT {
        SettingsStreamWriter writer(stream);
        const auto entries = std::count_if(params_.begin(), params_.end(), IsWritable);
        PASS_IF_FAILED(writer.WriteGuid(kSettingsStreamFormat));
        PASS_IF_FAILED(writer.WriteU32(version_));
        PASS_IF_FAILED(writer.WriteU32(static_cast<uint32_t>(entries)));
        for (MCBaseParam* param : params_) {
            if (!IsWritable(param)) {
                continue;
            }
            platform::Variant value;
            PASS_IF_FAILED(param->GetValue(value.get(), TRUE));
            PASS_IF_FAILED(writer.WriteGuid(param->id()));
            PASS_IF_FAILED(writer.WriteValue(*value.get()));
            PASS_IF_FAILED(writer.WriteU32(param->visible() ? 1 : 0));
        }
        return S_OK;
    });
}

STDMETHODIMP MCModuleConfig::Load(IStream* stream) {
    if (stream == nullptr) {
        return E_POINTER;
    }
    return Guard([&]() -> HRESULT {
        SettingsStreamReader reader(stream);
        GUID format = {};
        uint32_t version = 0;
        PASS_IF_FAILED(reader.ReadGuid(&format));
        PASS_IF_FAILED(reader.ReadU32(&version));
        if (format != kSettingsStreamFormat) {
            return E_FAIL;
        }
        const ULONG remembered = version_;
        version_ = version;
        if (FAILED(CheckVersion())) {
            version_ = remembered;
            return E_FAIL;
        }
        // Every entry is read before any is applied, so a damaged stream changes nothing.
        uint32_t count = 0;
        std::vector<SettingsEntry> entries;
        HRESULT read = reader.ReadU32(&count);
        for (uint32_t i = 0; SUCCEEDED(read) && i < count; ++i) {
            read = reader.ReadEntry(&entries.emplace_back());
        }
        if (FAILED(read)) {
            version_ = remembered;
            return E_FAIL;
        }
        for (const SettingsEntry& entry : entries) {
            MCBaseParam* param = FindParam(&entry.id);
            if (param == nullptr) {
                continue;
            }
            if (!param->not_persisted()) {
                platform::Variant value;
                entry.ToVariant(value.get());
                // A value that does not convert is skipped.
                param->SetValue(value.get(), FALSE);
            }
            param->set_visible_flag(entry.visible);
        }
        CommitChanges(nullptr);
        return S_OK;
    });
}

STDMETHODIMP MCModuleConfig::GetSizeMax(ULARGE_INTEGER* size) {
    if (size == nullptr) {
        return E_POINTER;
    }
    size->QuadPart = kStreamHeadSize;
    for (MCBaseParam* param : params_) {
        if (IsWritable(param)) {
            size->QuadPart += param->GetPersistSize();
        }
    }
    return S_OK;
}

HRESULT MCModuleConfig::SaveToRegistryFlat(HKEY root, const wchar_t* path) {
    return Guard([&]() -> HRESULT {
        platform::UniqueKey key;
        PASS_IF_FAILED(OpenKey(root, path, &key, nullptr));
        // Every parameter is tried; the first failure is the answer.
        HRESULT result = S_OK;
        for (MCBaseParam* param : params_) {
            if (!IsStoredFlat(param)) {
                continue;
            }
            platform::Variant value;
            HRESULT saved = param->GetValue(value.get(), TRUE);
            if (SUCCEEDED(saved)) {
                saved = SaveFlatValue(key.get(), param->name(), *value.get());
            }
            if (FAILED(saved) && SUCCEEDED(result)) {
                result = saved;
            }
        }
        return result;
    });
}

HRESULT MCModuleConfig::LoadFromRegistryFlat(HKEY root, const wchar_t* path) {
    return Guard([&]() -> HRESULT {
        platform::UniqueKey key;
        // A key that cannot be opened holds nothing to load.
        if (FAILED(OpenKey(root, path, &key, nullptr))) {
            return S_OK;
        }
        for (MCBaseParam* param : params_) {
            if (!IsStoredFlat(param)) {
                continue;
            }
            platform::Variant default_value;
            if (FAILED(param->GetDefault(default_value.get()))) {
                continue;
            }
            platform::Variant value;
            if (LoadFlatValue(key.get(), param->name(), default_value->vt, value.get())) {
                param->SetValue(value.get(), TRUE);
            }
        }
        return S_OK;
    });
}

HRESULT MCModuleConfig::SaveToRegistryBlob(HKEY root, const wchar_t* path) {
    return Guard([&]() -> HRESULT {
        ComPtr<IStream> stream;
        PASS_IF_FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream));
        PASS_IF_FAILED(Save(stream.Get(), FALSE));
        HRESULT read = S_OK;
        const std::vector<BYTE> bytes = StreamBytes(stream.Get(), &read);
        PASS_IF_FAILED(read);

        platform::UniqueKey key;
        bool created = false;
        PASS_IF_FAILED(OpenKey(root, path, &key, &created));
        // The key holds the blob alone.
        if (!created) {
            wchar_t name[16384];
            for (;;) {
                DWORD chars = static_cast<DWORD>(std::size(name));
                const LSTATUS status =
                    RegEnumValueW(key.get(), 0, name, &chars, nullptr, nullptr, nullptr, nullptr);
                if (status == ERROR_NO_MORE_ITEMS) {
                    break;
                }
                if (status != ERROR_SUCCESS) {
                    return FromWin32(status);
                }
                PASS_IF_FAILED(FromWin32(RegDeleteValueW(key.get(), name)));
            }
        }
        return SetRegistryValue(key.get(), kBlobValueName, REG_BINARY, bytes.data(), bytes.size());
    });
}

HRESULT MCModuleConfig::LoadFromRegistryBlob(HKEY root, const wchar_t* path) {
    return Guard([&]() -> HRESULT {
        platform::UniqueKey key;
        PASS_IF_FAILED(OpenKey(root, path, &key, nullptr));
        DWORD type = REG_NONE;
        DWORD size = 0;
        if (RegQueryValueExW(key.get(), kBlobValueName, nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS) {
            return E_UNEXPECTED;
        }
        // A value of another type stands for an empty stream.
        std::vector<BYTE> bytes(type == REG_BINARY ? size : 0);
        if (!bytes.empty()) {
            PASS_IF_FAILED(FromWin32(RegQueryValueExW(key.get(), kBlobValueName, nullptr, nullptr,
                                                      bytes.data(), &size)));
            bytes.resize(size);
        }
        ComPtr<IStream> stream;
        PASS_IF_FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream));
        ULONG written = 0;
        PASS_IF_FAILED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written));
        const LARGE_INTEGER start = {};
        PASS_IF_FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr));
        return Load(stream.Get());
    });
}

}  // namespace ModuleConfig
