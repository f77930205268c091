// The common part of every parameter: a COM object of the module with the interface
// IParamConfig, identified by a GUID, with its flags, its valid values and its validator. The
// typed parameters derived from it hold the values. A host may hold a parameter longer than its
// owner; it counts among the module's live objects, so the module stays loaded until it goes.
#pragma once

#include <windows.h>

#include <memory>

#include "dshow/ComObject.h"
#include "moduleconfig/MCValidValues.h"
#include "zoltmux.h"

namespace ModuleConfig {

class MCModuleConfig;

class MCBaseParam : public dshow::ComObject, public IParamConfig {
public:
    // The persisted size estimate of a numeric entry (GetSizeMax adds these up).
    static constexpr ULONG kNumberPersistSize = 44;

    // The object starts with one reference, which stands for its owner's list entry.
    MCBaseParam(MCModuleConfig* owner, const GUID* id, BOOL read_only, const wchar_t* name,
                BOOL visible, BOOL not_persisted);

    MCBaseParam(const MCBaseParam&) = delete;
    MCBaseParam& operator=(const MCBaseParam&) = delete;

    DSHOW_DELEGATING_UNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    // IParamConfig. The base keeps no value: its set checks and validates only, and answers
    // S_FALSE; the typed parameters override what concerns their values.
    STDMETHODIMP SetValue(VARIANT* value, BOOL effective) override;
    STDMETHODIMP GetValue(VARIANT* value, BOOL effective) override;
    STDMETHODIMP SetVisible(BOOL visible) override;
    STDMETHODIMP GetVisible(BOOL* visible) override;
    STDMETHODIMP GetParamID(GUID* id) override;
    STDMETHODIMP GetName(BSTR* name) override;
    STDMETHODIMP GetReadOnly(BOOL* read_only) override;
    STDMETHODIMP GetInfo(VARIANT* value, BSTR* meaning, BSTR* name, BOOL* read_only,
                         BOOL* visible) override;
    STDMETHODIMP GetDefault(VARIANT* value) override;
    STDMETHODIMP GetRange(VARIANT* minimum, VARIANT* maximum, VARIANT* step) override;
    STDMETHODIMP EnumValidValues(long* count, VARIANT* values, BSTR* meanings) override;
    STDMETHODIMP ValueToText(VARIANT* value, BSTR* text) override;
    STDMETHODIMP TextToValue(BSTR text, VARIANT* value) override;

    // Bytes that this parameter's settings-stream entry may take at most.
    virtual ULONG GetPersistSize() { return kNumberPersistSize; }

    // Called by the owner as it goes. The bound field and the owner are gone from then on, so
    // every call that concerns the value answers E_UNEXPECTED; the object lives until the last
    // reference a host holds is released.
    virtual void Detach();

    // Registration: the valid values and the validator are owned by the parameter.
    void AddValidValue(unsigned long value, const wchar_t* meaning);
    void SetValidator(std::unique_ptr<MCValueValidator> validator);

    const GUID& id() const { return *id_; }
    const wchar_t* name() const { return name_; }
    bool read_only() const { return read_only_; }
    bool visible() const { return visible_; }
    bool not_persisted() const { return not_persisted_; }
    bool dirty() const { return dirty_; }
    void set_dirty(bool dirty) { dirty_ = dirty; }
    // The visibility a settings stream restores; unlike SetVisible it leaves the dirty flag.
    void set_visible_flag(bool visible) { visible_ = visible; }

protected:
    ~MCBaseParam() override;

    bool detached() const { return owner_ == nullptr; }

    // The checks that every set makes first: a value, a writable and attached parameter, and a
    // validator that accepts it.
    HRESULT CheckSet(VARIANT* value, BOOL effective);
    // Tells the owner that this parameter's effective value changed.
    HRESULT NotifyCommitted();
    // The numeric types' GetInfo: the outputs are filled and the answer is E_NOTIMPL.
    HRESULT FillInfo(VARIANT* value, BSTR* meaning, BSTR* name, BOOL* read_only, BOOL* visible);

private:
    MCModuleConfig* owner_;
    const GUID* id_;
    bool dirty_ = false;
    bool read_only_;
    const wchar_t* name_;
    bool visible_;
    bool not_persisted_;
    std::unique_ptr<MCValidValues> valid_values_;
    std::unique_ptr<MCValueValidator> validator_;
};

}  // namespace ModuleConfig
