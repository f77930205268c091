// A small settings object for the tests: a record with one field of each parameter type and an
// owner that counts its hook calls and can be told to refuse or to throw.
#pragma once

#include <windows.h>

#include <atomic>
#include <vector>

#include <wrl/client.h>

#include "moduleconfig/MCModuleConfig.h"
#include "moduleconfig/MCParamImpl.h"
#include "moduleconfig/MCParamStr.h"

namespace test {

enum class Mode : int32_t { kFirst = 1, kSecond = 2, kThird = 3 };

struct Record {
    Mode mode;
    bool flag;
    unsigned long duration;
    __int64 time;
    int count;
    wchar_t name[260];
};

// {11111111-0000-4000-8000-000000000001} and so on: GUIDs of this test alone.
constexpr GUID TestId(uint8_t n) {
    return {0x11111111, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, n}};
}
inline constexpr GUID kModeId = TestId(1);
inline constexpr GUID kFlagId = TestId(2);
inline constexpr GUID kDurationId = TestId(3);
inline constexpr GUID kTimeId = TestId(4);
inline constexpr GUID kCountId = TestId(5);
inline constexpr GUID kNameId = TestId(6);
inline constexpr GUID kUnknownId = TestId(99);
inline constexpr CLSID kTestClsid = TestId(100);
inline constexpr ULONG kTestVersion = 2;

class TestConfig : public ModuleConfig::MCModuleConfigImpl<Record> {
public:
    enum class Hook { kAccept, kRefuse, kThrow };

    TestConfig();

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override;

    HRESULT CheckVersion() override { return version() == kTestVersion ? S_OK : E_FAIL; }
    HRESULT OnChangesCommitted(ULONG count, const GUID* ids, VARIANT* context) override;

    Record record_value = {};
    Hook hook = Hook::kAccept;
    // The GUIDs that each call of the hook named, in order.
    std::vector<std::vector<GUID>> hook_calls;

private:
    std::atomic<ULONG> references_{1};
};

// A new settings object held by the one reference it was made with.
Microsoft::WRL::ComPtr<TestConfig> NewConfig();

}  // namespace test
