// The module as an in-process COM server: its table of classes, the class factory that creates
// them, the bodies of the DllGetClassObject and DllCanUnloadNow exports, and the registration of
// the classes (the InprocServer32 keys) and of the filters among them (through IFilterMapper2).
// The module's exports are one line each over these functions.
#pragma once

#include <dshow.h>

#include <span>

#include "dshow/ComObject.h"

namespace dshow {

// Creates an object for the factory: on success `object` holds one non-delegating reference.
// `outer` is the controlling unknown or null.
using CreateFunction = HRESULT (*)(IUnknown* outer, ObjectRef<ComObject>* object);

// One pin of a filter's registration record (the documented REGFILTERPINS fields).
struct PinRegistration {
    const wchar_t* name;
    bool rendered;
    bool output;
    bool zero;                        // the filter may have no instance of this pin
    bool many;                        // the filter may have several instances of this pin
    const CLSID* connects_to_filter;  // null for none
    const wchar_t* connects_to_pin;   // null for none
    std::span<const REGPINTYPES> media_types;
};

// What IFilterMapper2 records of a filter. The category defaults to DirectShow filters.
struct FilterRegistration {
    DWORD merit;
    std::span<const PinRegistration> pins;
    const CLSID* category = &CLSID_LegacyAmFilterCategory;
};

// One class of the module.
struct ClassEntry {
    const wchar_t* name;
    const CLSID* clsid;
    CreateFunction create;
    const FilterRegistration* filter;  // null for a class that is not a filter
};

using ClassTable = std::span<const ClassEntry>;

// IClassFactory for one entry of the table. It counts as a live object of the module.
class ClassFactory final : public ComObject, public IClassFactory {
public:
    ClassFactory(IUnknown* outer, const ClassEntry* entry) noexcept;

    DSHOW_DELEGATING_UNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // A non-null outer object may ask only for IUnknown (CLASS_E_NOAGGREGATION otherwise).
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    const ClassEntry* entry_;
};

// DllGetClassObject: a factory for a CLSID of the table, CLASS_E_CLASSNOTAVAILABLE for others.
HRESULT GetClassObject(ClassTable classes, REFCLSID clsid, REFIID iid, void** object) noexcept;

// DllCanUnloadNow.
HRESULT CanUnloadNow() noexcept;

// DllRegisterServer and DllUnregisterServer: the classes' keys under HKEY_CLASSES_ROOT\CLSID
// (name, InprocServer32 with the module's path and ThreadingModel "Both"), then each filter with
// IFilterMapper2; unregistering removes both, filters first, and counts what was never there as
// removed. `module` is the server's file; null stands for Module::Instance().
HRESULT RegisterServer(ClassTable classes, HMODULE module = nullptr) noexcept;
HRESULT UnregisterServer(ClassTable classes) noexcept;

// The filters of the table alone, with IFilterMapper2 and without their class keys: the part of
// the registration that a filter does itself when a host asks it through IAMovieSetup.
HRESULT RegisterFilters(ClassTable classes) noexcept;
HRESULT UnregisterFilters(ClassTable classes) noexcept;

}  // namespace dshow
