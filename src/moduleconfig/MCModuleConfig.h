// The settings object of one COM object of the module: it owns that object's parameters, answers
// IModuleConfig for them, turns pending values into effective ones on commit, tells listeners, and
// saves and loads the settings in a stream or the registry. A concrete class supplies the IUnknown
// methods, the version check and the commit hook, and registers its parameters.
#pragma once

#include <windows.h>

#include <utility>
#include <vector>

#include "moduleconfig/MCBaseParam.h"
#include "zoltmux.h"

namespace ModuleConfig {

// The format GUID that opens a settings stream, {4303A293-A3D4-4007-BD8C-DD0E090E971B}.
inline constexpr GUID kSettingsStreamFormat = {
    0x4303A293, 0xA3D4, 0x4007, {0xBD, 0x8C, 0xDD, 0x0E, 0x09, 0x0E, 0x97, 0x1B}};
// The registry value of the blob form, which holds a whole settings stream.
inline constexpr const wchar_t* kBlobValueName = L"SaveToRegistry";

class MCModuleConfig : public IModuleConfig {
public:
    MCModuleConfig(const CLSID* clsid, ULONG version);
    // Detaches and releases every parameter; a host that still holds one can call it safely.
    virtual ~MCModuleConfig();

    MCModuleConfig(const MCModuleConfig&) = delete;
    MCModuleConfig& operator=(const MCModuleConfig&) = delete;

    // IPersist, IPersistStream
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(IStream* stream) override;
    STDMETHODIMP Save(IStream* stream, BOOL clear_dirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;

    // IModuleConfig
    STDMETHODIMP SetValue(const GUID* id, VARIANT* value) override;
    STDMETHODIMP GetValue(const GUID* id, VARIANT* value) override;
    STDMETHODIMP GetParamConfig(const GUID* id, IParamConfig** param) override;
    STDMETHODIMP IsSupported(const GUID* id) override;
    STDMETHODIMP ResetToDefaults() override;
    STDMETHODIMP EnumParams(long* count, GUID* ids) override;
    STDMETHODIMP CommitChanges(VARIANT* context) override;
    STDMETHODIMP DiscardChanges() override;
    STDMETHODIMP SaveToRegistry(HKEY root, const wchar_t* path, BOOL flat) override;
    STDMETHODIMP LoadFromRegistry(HKEY root, const wchar_t* path, BOOL flat) override;
    STDMETHODIMP AddListener(IModuleConfigListener* listener) override;
    STDMETHODIMP RemoveListener(IModuleConfigListener* listener) override;

    // S_OK when the version field (which Load sets from the stream) is acceptable.
    virtual HRESULT CheckVersion() = 0;
    // Called after each effective set (count 1, no context) and at the end of a commit.
    virtual HRESULT OnChangesCommitted(ULONG count, const GUID* ids, VARIANT* context) = 0;

    // Null for a null id or one that names no parameter.
    MCBaseParam* FindParam(const GUID* id) const;
    HRESULT NotifyListeners(ULONG count, const GUID* ids);

    // The registry forms: one value per parameter (flat), or the settings stream as one binary
    // value (blob). The key is created when missing.
    HRESULT SaveToRegistryFlat(HKEY root, const wchar_t* path);
    HRESULT LoadFromRegistryFlat(HKEY root, const wchar_t* path);
    HRESULT SaveToRegistryBlob(HKEY root, const wchar_t* path);
    HRESULT LoadFromRegistryBlob(HKEY root, const wchar_t* path);

    ULONG version() const { return version_; }
    const std::vector<MCBaseParam*>& params() const { return params_; }

protected:
    // Makes a parameter for this object and lists it; the list takes over the reference that the
    // parameter is made with. The pointer serves to add valid values.
    template <class Param, class... Args>
    Param* AddParam(Args&&... args) {
        params_.reserve(params_.size() + 1);
        auto* param = new Param(this, std::forward<Args>(args)...);
        params_.push_back(param);
        return param;
    }

private:
    // Lists the GUIDs of `changed` and tells the hook and the listeners; clears their dirty flags
    // when the hook accepts.
    HRESULT FinishChanges(const std::vector<MCBaseParam*>& changed, VARIANT* context);

    std::vector<MCBaseParam*> params_;
    std::vector<IModuleConfigListener*> listeners_;
    const CLSID* clsid_;
    bool dirty_ = false;
    ULONG version_;
};

// A settings object whose parameters are bound to the fields of one plain record.
template <class T>
class MCModuleConfigImpl : public MCModuleConfig {
public:
    MCModuleConfigImpl(const CLSID* clsid, ULONG version, T* record)
        : MCModuleConfig(clsid, version), record_(record) {}

protected:
    T* record() const { return record_; }

private:
    T* record_;
};

}  // namespace ModuleConfig
