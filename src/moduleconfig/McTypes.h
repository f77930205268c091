// Ready-made parameter types for other owners of the framework: an array of 32-bit integers, a
// rectangle kept as such an array with the text form "left,top; width x height", and a
// processor-affinity mask checked against the process's own.
#pragma once

#include <regex>

#include "moduleconfig/MCBaseParam.h"
#include "moduleconfig/MCParamImpl.h"
#include "platform/windows/ComValues.h"

namespace mc {

template <class T>
class mc_array;

// The field is a one-dimensional VT_I4 SAFEARRAY that the parameter owns.
template <>
class mc_array<int> : public ModuleConfig::MCBaseParam {
public:
    static constexpr VARTYPE kType = VT_ARRAY | VT_I4;

    // Throws the HRESULT of a failed allocation.
    mc_array(ModuleConfig::MCModuleConfig* owner, const GUID* id, BOOL read_only, SAFEARRAY** field,
             const wchar_t* name, BOOL visible, BOOL not_persisted);

    STDMETHODIMP SetValue(VARIANT* value, BOOL effective) override;
    STDMETHODIMP GetValue(VARIANT* value, BOOL effective) override;
    STDMETHODIMP GetDefault(VARIANT* value) override;
    STDMETHODIMP GetInfo(VARIANT* value, BSTR* meaning, BSTR* name, BOOL* read_only,
                         BOOL* visible) override;
    STDMETHODIMP GetRange(VARIANT* minimum, VARIANT* maximum, VARIANT* step) override;
    STDMETHODIMP EnumValidValues(long* count, VARIANT* values, BSTR* meanings) override;

    ULONG GetPersistSize() override;
    void Detach() override;

protected:
    ~mc_array() override;

private:
    SAFEARRAY** field_;
    platform::UniqueSafeArray pending_;
};

// The array holds left, top, right and bottom.
class rect_param : public mc_array<int> {
public:
    rect_param(ModuleConfig::MCModuleConfig* owner, const GUID* id, BOOL read_only,
               SAFEARRAY** field, const wchar_t* name, BOOL visible, BOOL not_persisted);

    // "left,top; widthxheight", for example "10,20; 100x50".
    STDMETHODIMP ValueToText(VARIANT* value, BSTR* text) override;
    STDMETHODIMP TextToValue(BSTR text, VARIANT* value) override;

    // A missing top takes the left value, a missing height the width. E_INVALIDARG when the text
    // does not match.
    HRESULT ParseRect(const wchar_t* text, RECT* rect) const;

private:
    std::wregex pattern_;
};

// {D030CB55-C27C-4EAA-93CC-1DD13FE2A515}
inline constexpr GUID kAffinityParamId = {
    0xD030CB55, 0xC27C, 0x4EAA, {0x93, 0xCC, 0x1D, 0xD1, 0x3F, 0xE2, 0xA5, 0x15}};

class affinity_param : public ModuleConfig::MCParamImpl<unsigned long> {
public:
    // Accepts a non-empty mask of processors that the process may run on.
    class validator : public ModuleConfig::MCValueValidator {
    public:
        bool Accept(VARIANT* value, BOOL effective) override;
    };

    affinity_param(ModuleConfig::MCModuleConfig* owner, BOOL read_only, unsigned long* field,
                   const wchar_t* name, BOOL visible, BOOL not_persisted);
};

}  // namespace mc
