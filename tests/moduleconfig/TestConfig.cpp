/*
 * Registers six parameters, each tied to one field of the record, and answers the COM calls for
 * the test object. The hook can be switched to throw or to refuse, and otherwise logs the GUIDs it
 * is given. The object starts with one reference, which NewConfig exchanges for the one held by
 * the returned ComPtr.
 */
#include "TestConfig.h"

#include <new>

namespace test {

TestConfig::TestConfig() : MCModuleConfigImpl(&kTestClsid, kTestVersion, &record_value) {
    // These calls belong in the body: record_value is zeroed only after the base constructor has
    // run, so defaults put into the record earlier would be lost.
    auto* mode = AddParam<ModuleConfig::MCParamImpl<Mode>>(
        &kModeId, FALSE, Mode::kFirst, &record_value.mode, L"Mode", TRUE, FALSE);
    mode->AddValidValue(1, L"First");
    mode->AddValidValue(2, L"Second");
    mode->AddValidValue(3, L"Third");
    auto* flag = AddParam<ModuleConfig::MCParamImpl<bool>>(
        &kFlagId, FALSE, true, &record_value.flag, L"Flag", TRUE, FALSE);
    flag->AddValidValue(0, L"No");
    flag->AddValidValue(1, L"Yes");
    AddParam<ModuleConfig::MCParamImpl<unsigned long>>(
        &kDurationId, FALSE, 30ul, &record_value.duration, L"Duration", TRUE, FALSE);
    AddParam<ModuleConfig::MCParamImpl<__int64>>(&kTimeId, TRUE, 0ll, &record_value.time, L"Time",
                                                 FALSE, TRUE);
    AddParam<ModuleConfig::MCParamImpl<int>>(&kCountId, FALSE, -1, &record_value.count, L"Count",
                                             FALSE, FALSE);
    AddParam<ModuleConfig::MCParamStr>(&kNameId, FALSE, record_value.name, L"", L"Name", FALSE,
                                       FALSE);
}

STDMETHODIMP TestConfig::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IPersist) || iid == __uuidof(IPersistStream) ||
        iid == __uuidof(IModuleConfig)) {
        *out = static_cast<IModuleConfig*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) TestConfig::Release() {
    // Kept in a local, since no member may be read after the delete.
    const ULONG left = --references_;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT TestConfig::OnChangesCommitted(ULONG count, const GUID* ids, VARIANT*) {
    if (hook == Hook::kThrow) {
        throw std::bad_alloc();
    }
    if (hook == Hook::kRefuse) {
        return E_ABORT;
    }
    // Reached only when the hook accepts, so a refused or throwing call is not logged.
    hook_calls.emplace_back(ids, ids + count);
    return S_OK;
}

Microsoft::WRL::ComPtr<TestConfig> NewConfig() {
    // MinGW's ComPtr::Attach adds a reference, so the one the object was made with is given back.
    auto* made = new TestConfig;
    Microsoft::WRL::ComPtr<TestConfig> owner = made;
    made->Release();
    return owner;
}

}  // namespace test
