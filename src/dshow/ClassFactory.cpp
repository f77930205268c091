#include "dshow/ClassFactory.h"

#include <string>
#include <vector>

#include <wrl/client.h>

#include "logging/Failure.h"
#include "platform/Guard.h"
#include "platform/windows/Handles.h"

using Microsoft::WRL::ComPtr;

namespace dshow {

namespace {

constexpr wchar_t kThreadingModel[] = L"Both";
constexpr int kGuidTextLength = 39;  // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" and its terminator

std::wstring GuidText(const GUID& guid) {
    wchar_t text[kGuidTextLength] = {};
    StringFromGUID2(guid, text, kGuidTextLength);
    return text;
}

std::wstring ClassKeyPath(const CLSID& clsid) {
    return L"CLSID\\" + GuidText(clsid);
}

HRESULT SetStringValue(HKEY key, const wchar_t* name, const std::wstring& value) {
    const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    const LSTATUS status =
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes);
    return HRESULT_FROM_WIN32(status);
}

HRESULT CreateKey(HKEY parent, const std::wstring& path, platform::UniqueKey* key) {
    HKEY created = nullptr;
    const LSTATUS status =
        RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &created, nullptr);
    RETURN_IF_FAILED(HRESULT_FROM_WIN32(status));
    key->reset(created);
    return S_OK;
}

bool IsMissing(HRESULT hr) {
    return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
           hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

HRESULT RegisterClassKeys(const ClassEntry& entry, const std::wstring& module_path) {
    platform::UniqueKey class_key;
    RETURN_IF_FAILED(CreateKey(HKEY_CLASSES_ROOT, ClassKeyPath(*entry.clsid), &class_key));
    RETURN_IF_FAILED(SetStringValue(class_key.get(), nullptr, entry.name));
    platform::UniqueKey server_key;
    RETURN_IF_FAILED(CreateKey(class_key.get(), L"InprocServer32", &server_key));
    RETURN_IF_FAILED(SetStringValue(server_key.get(), nullptr, module_path));
    RETURN_IF_FAILED(SetStringValue(server_key.get(), L"ThreadingModel", kThreadingModel));
    return S_OK;
}

HRESULT UnregisterClassKeys(const ClassEntry& entry) {
    const HRESULT hr =
        HRESULT_FROM_WIN32(RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKeyPath(*entry.clsid).c_str()));
    if (IsMissing(hr)) {
        return S_OK;
    }
    RETURN_IF_FAILED(hr);
    return S_OK;
}

HRESULT RegisterFilter(IFilterMapper2* mapper, const ClassEntry& entry) {
    const FilterRegistration& filter = *entry.filter;
    std::vector<REGFILTERPINS> pins;
    pins.reserve(filter.pins.size());
    for (const PinRegistration& pin : filter.pins) {
        // The structure's fields are not const, but the mapper only reads them.
        pins.push_back(
            REGFILTERPINS{const_cast<LPWSTR>(pin.name), pin.rendered, pin.output, pin.zero,
                          pin.many, pin.connects_to_filter, const_cast<LPWSTR>(pin.connects_to_pin),
                          static_cast<UINT>(pin.media_types.size()), pin.media_types.data()});
    }
    REGFILTER2 record{};
    record.dwVersion = 1;  // the REGFILTERPINS form
    record.dwMerit = filter.merit;
    record.cPins = static_cast<ULONG>(pins.size());
    record.rgPins = pins.data();
    RETURN_IF_FAILED(mapper->RegisterFilter(*entry.clsid, entry.name, nullptr, filter.category,
                                            nullptr, &record));
    return S_OK;
}

HRESULT UnregisterFilter(IFilterMapper2* mapper, const ClassEntry& entry) {
    const HRESULT hr = mapper->UnregisterFilter(entry.filter->category, nullptr, *entry.clsid);
    if (IsMissing(hr)) {
        return S_OK;
    }
    RETURN_IF_FAILED(hr);
    return S_OK;
}

// COM for the length of one registration: regsvr32 and installers call us without it.
class ComScope {
public:
    ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(result_)) {
            CoUninitialize();
        }
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT result_;
};

HRESULT CreateMapper(ComPtr<IFilterMapper2>* mapper) {
    RETURN_IF_FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IFilterMapper2, &*mapper));
    return S_OK;
}

bool HasFilters(ClassTable classes) {
    for (const ClassEntry& entry : classes) {
        if (entry.filter != nullptr) {
            return true;
        }
    }
    return false;
}

// Registers or unregisters every filter of the table with one filter mapper.
HRESULT ForEachFilter(ClassTable classes, HRESULT (*action)(IFilterMapper2*, const ClassEntry&)) {
    if (!HasFilters(classes)) {
        return S_OK;
    }
    ComScope com;
    ComPtr<IFilterMapper2> mapper;
    RETURN_IF_FAILED(CreateMapper(&mapper));
    for (const ClassEntry& entry : classes) {
        if (entry.filter != nullptr) {
            RETURN_IF_FAILED(action(mapper.Get(), entry));
        }
    }
    return S_OK;
}

}  // namespace

ClassFactory::ClassFactory(IUnknown* outer, const ClassEntry* entry) noexcept
    : ComObject(outer), entry_(entry) {}

HRESULT ClassFactory::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IClassFactory)) {
        return GetInterface(static_cast<IClassFactory*>(this), object);
    }
    return ComObject::NonDelegatingQueryInterface(iid, object);
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    // COM's rule for aggregation: the outer object must ask for the inner unknown.
    if (outer != nullptr && !IsEqualIID(iid, IID_IUnknown)) {
        return CLASS_E_NOAGGREGATION;
    }
    return Guard([&] {
        ObjectRef<ComObject> created;
        RETURN_IF_FAILED(entry_->create(outer, &created));
        if (!created) {
            return LOG_FAILURE(E_UNEXPECTED);
        }
        // The creation reference is dropped when `created` goes, leaving only the caller's.
        return created->NonDelegatingQueryInterface(iid, object);
    });
}

HRESULT ClassFactory::LockServer(BOOL lock) {
    Module::LockServer(lock != FALSE);
    return S_OK;
}

HRESULT GetClassObject(ClassTable classes, REFCLSID clsid, REFIID iid, void** object) noexcept {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) {
        return E_NOINTERFACE;
    }
    for (const ClassEntry& entry : classes) {
        if (IsEqualCLSID(*entry.clsid, clsid)) {
            return Guard([&] {
                ObjectRef<ClassFactory> factory = MakeComObject<ClassFactory>(nullptr, &entry);
                return factory->NonDelegatingQueryInterface(iid, object);
            });
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CanUnloadNow() noexcept {
    return Module::CanUnloadNow();
}

HRESULT RegisterServer(ClassTable classes, HMODULE module) noexcept {
    return Guard([&] {
        const std::wstring path =
            platform::ModulePath(module != nullptr ? module : Module::Instance());
        if (path.empty()) {
            return LOG_FAILURE(HRESULT_FROM_WIN32(GetLastError()));
        }
        for (const ClassEntry& entry : classes) {
            RETURN_IF_FAILED(RegisterClassKeys(entry, path));
        }
        return RegisterFilters(classes);
    });
}

HRESULT UnregisterServer(ClassTable classes) noexcept {
    return Guard([&] {
        RETURN_IF_FAILED(UnregisterFilters(classes));
        for (const ClassEntry& entry : classes) {
            RETURN_IF_FAILED(UnregisterClassKeys(entry));
        }
        return S_OK;
    });
}

HRESULT RegisterFilters(ClassTable classes) noexcept {
    return Guard([&] { return ForEachFilter(classes, &RegisterFilter); });
}

HRESULT UnregisterFilters(ClassTable classes) noexcept {
    return Guard([&] { return ForEachFilter(classes, &UnregisterFilter); });
}

}  // namespace dshow
