// The two parameter kinds whose values are not numbers: a text bound to a fixed field of wide
// characters, and an interface pointer bound to a field that holds a counted reference.
#pragma once

#include <cstddef>

#include "moduleconfig/MCBaseParam.h"
#include "platform/windows/ComValues.h"

namespace ModuleConfig {

class MCParamStr : public MCBaseParam {
public:
    // The bound field holds this many wide characters, the terminator included.
    static constexpr size_t kFieldChars = 260;
    static constexpr size_t kMaxTextChars = kFieldChars - 1;
    // The persisted size estimate of a text entry before its characters.
    static constexpr ULONG kTextPersistSize = 48;

    // The bound field is left as the record's constructor made it.
    MCParamStr(MCModuleConfig* owner, const GUID* id, BOOL read_only, wchar_t* field,
               const wchar_t* default_text, const wchar_t* name, BOOL visible, BOOL not_persisted);

    STDMETHODIMP SetValue(VARIANT* value, BOOL effective) override;
    STDMETHODIMP GetValue(VARIANT* value, BOOL effective) override;
    STDMETHODIMP GetDefault(VARIANT* value) override;
    STDMETHODIMP GetInfo(VARIANT* value, BSTR* meaning, BSTR* name, BOOL* read_only,
                         BOOL* visible) override;
    STDMETHODIMP EnumValidValues(long* count, VARIANT* values, BSTR* meanings) override;

    ULONG GetPersistSize() override;
    void Detach() override;

private:
    wchar_t* field_;
    platform::UniqueBstr pending_;
    platform::UniqueBstr default_;
};

// Always not persisted: a reference cannot be stored.
class MCParamUnk : public MCBaseParam {
public:
    // The field := null.
    MCParamUnk(MCModuleConfig* owner, const GUID* id, BOOL read_only, IUnknown** field,
               const wchar_t* name, BOOL visible);

    STDMETHODIMP SetValue(VARIANT* value, BOOL effective) override;
    STDMETHODIMP GetValue(VARIANT* value, BOOL effective) override;
    STDMETHODIMP GetDefault(VARIANT* value) override;
    STDMETHODIMP GetInfo(VARIANT* value, BSTR* meaning, BSTR* name, BOOL* read_only,
                         BOOL* visible) override;
    STDMETHODIMP EnumValidValues(long* count, VARIANT* values, BSTR* meanings) override;

    void Detach() override;

protected:
    ~MCParamUnk() override;

private:
    void ReleaseField();

    IUnknown** field_;
};

}  // namespace ModuleConfig
