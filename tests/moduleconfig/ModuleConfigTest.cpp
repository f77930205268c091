// The settings object: its parameter list, commit, discard, reset and listeners.
#include <gtest/gtest.h>

#include <vector>

#include "TestConfig.h"
#include "platform/windows/ComValues.h"

namespace test {
namespace {

using Microsoft::WRL::ComPtr;
using platform::Variant;

// Checks how the settings object treats its parameters as a group. Values set through it stay
// pending until a commit writes them to the bound record, calls the commit hook and then tells the
// listeners which ids changed. The tests watch three places: the record, the hook calls kept by
// the test settings, and the calls kept by this listener. They also cover what happens when the
// hook refuses, when changes are discarded and when the defaults are restored.
class Listener : public IModuleConfigListener {
public:
    STDMETHODIMP QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constants because the listener lives on the test's stack; no Release may
    // destroy it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnParamsChanged(ULONG count, const GUID* ids) override {
        calls.emplace_back(ids, ids + count);
        return S_OK;
    }

    // One entry per notification, with the ids copied out of the caller's array. A call with no
    // ids would still show up, as an empty entry.
    std::vector<std::vector<GUID>> calls;
};

// Sets the type anew each time, since a set may convert the caller's variant in place.
void SetI4(Variant& value, LONG number) {
    value.Reset()->vt = VT_I4;
    value->lVal = number;
}

TEST(ModuleConfigTest, EnumParamsAsksForRoomAndListsInRegistrationOrder) {
    ComPtr<TestConfig> config = NewConfig();
    long count = 0;
    EXPECT_EQ(config->EnumParams(&count, nullptr), S_FALSE);
    EXPECT_EQ(count, 6);
    GUID ids[6] = {};
    // The count is room on the way in and the number of parameters on the way out. Room for 5 of 6
    // gives S_FALSE and 6, just like a call without an array.
    count = 5;
    EXPECT_EQ(config->EnumParams(&count, ids), S_FALSE);
    EXPECT_EQ(count, 6);
    count = 6;
    EXPECT_EQ(config->EnumParams(&count, ids), S_OK);
    const GUID expected[] = {kModeId, kFlagId, kDurationId, kTimeId, kCountId, kNameId};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ids[i], expected[i]) << i;
    }
    EXPECT_EQ(config->EnumParams(nullptr, ids), E_POINTER);
}

TEST(ModuleConfigTest, UnknownGuidIsRefusedByEachOperation) {
    ComPtr<TestConfig> config = NewConfig();
    Variant value;
    SetI4(value, 1);
    // An unknown id gives E_UNEXPECTED when setting, but E_INVALIDARG from the getters below.
    EXPECT_EQ(config->SetValue(&kUnknownId, value.get()), E_UNEXPECTED);
    VARIANT out;
    // Filled beforehand to show that a failed get still clears the caller's variant.
    out.vt = VT_I4;
    out.lVal = 77;
    EXPECT_EQ(config->GetValue(&kUnknownId, &out), E_INVALIDARG);
    EXPECT_EQ(out.vt, VT_EMPTY);
    EXPECT_EQ(out.lVal, 0);
    // A marker that is never dereferenced; the failed call must replace it with null.
    IParamConfig* param = reinterpret_cast<IParamConfig*>(1);
    EXPECT_EQ(config->GetParamConfig(&kUnknownId, &param), E_INVALIDARG);
    EXPECT_EQ(param, nullptr);
    EXPECT_EQ(config->IsSupported(&kUnknownId), S_FALSE);
    EXPECT_EQ(config->IsSupported(&kModeId), S_OK);
    EXPECT_EQ(config->SetValue(nullptr, value.get()), E_POINTER);
    EXPECT_EQ(config->IsDirty(), S_FALSE);
}

TEST(ModuleConfigTest, CommitMakesPendingValuesEffectiveAndTellsListeners) {
    ComPtr<TestConfig> config = NewConfig();
    Listener listener;
    config->AddListener(&listener);
    Variant value;
    SetI4(value, 3);
    // Mode answers S_OK although the value only waits, as the checks below show, while count
    // answers S_FALSE. The result alone does not tell whether a value is in effect.
    EXPECT_EQ(config->SetValue(&kModeId, value.get()), S_OK);
    SetI4(value, 10);
    EXPECT_EQ(config->SetValue(&kCountId, value.get()), S_FALSE);

    Variant effective;
    ASSERT_EQ(config->GetValue(&kModeId, effective.get()), S_OK);
    EXPECT_EQ(effective->lVal, 1);
    EXPECT_EQ(config->record_value.mode, Mode::kFirst);

    EXPECT_EQ(config->CommitChanges(nullptr), S_OK);
    EXPECT_EQ(config->record_value.mode, Mode::kThird);
    EXPECT_EQ(config->record_value.count, 10);
    // One call per effective set, then one for the commit naming both.
    ASSERT_EQ(config->hook_calls.size(), 3u);
    EXPECT_EQ(config->hook_calls[0], std::vector<GUID>{kModeId});
    EXPECT_EQ(config->hook_calls[1], std::vector<GUID>{kCountId});
    const std::vector<GUID> both = {kModeId, kCountId};
    EXPECT_EQ(config->hook_calls[2], both);
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0], both);

    // A second commit has nothing left to do.
    EXPECT_EQ(config->CommitChanges(nullptr), S_OK);
    EXPECT_TRUE(config->hook_calls.back().empty());
}

TEST(ModuleConfigTest, RefusingHookNotifiesNobody) {
    ComPtr<TestConfig> config = NewConfig();
    Listener listener;
    config->AddListener(&listener);
    config->hook = TestConfig::Hook::kRefuse;
    Variant value;
    SetI4(value, 2);
    config->SetValue(&kModeId, value.get());
    // The hook's refusal comes back as the result of the commit, and the listener hears nothing.
    EXPECT_EQ(config->CommitChanges(nullptr), E_ABORT);
    EXPECT_TRUE(listener.calls.empty());
}

TEST(ModuleConfigTest, RemoveListenerRemovesEveryEntry) {
    ComPtr<TestConfig> config = NewConfig();
    Listener listener;
    config->AddListener(&listener);
    // Registered twice on purpose: if the removal dropped only one entry, the commit below would
    // still reach the listener.
    config->AddListener(&listener);
    EXPECT_EQ(config->RemoveListener(&listener), S_OK);
    Variant value;
    SetI4(value, 2);
    config->SetValue(&kModeId, value.get());
    config->CommitChanges(nullptr);
    EXPECT_TRUE(listener.calls.empty());
}

TEST(ModuleConfigTest, DiscardRevertsPendingValues) {
    ComPtr<TestConfig> config = NewConfig();
    Variant value;
    SetI4(value, 2);
    config->SetValue(&kModeId, value.get());
    EXPECT_EQ(config->DiscardChanges(), S_OK);
    // The commit after the discard shows that no pending 2 was left behind to take effect late.
    EXPECT_EQ(config->CommitChanges(nullptr), S_OK);
    EXPECT_EQ(config->record_value.mode, Mode::kFirst);
}

TEST(ModuleConfigTest, ResetToDefaultsCommitsDefaultsAndLeavesReadOnlyAlone) {
    ComPtr<TestConfig> config = NewConfig();
    Variant value;
    SetI4(value, 2);
    config->SetValue(&kModeId, value.get());
    SetI4(value, 0);
    config->SetValue(&kFlagId, value.get());
    config->CommitChanges(nullptr);
    // Written straight to the field, because the parameter refuses sets. 555 differs from its
    // default 0, so a reset that touched it would show.
    config->record_value.time = 555;

    // No commit follows: the reset itself brings the defaults into the record.
    EXPECT_EQ(config->ResetToDefaults(), S_OK);
    EXPECT_EQ(config->record_value.mode, Mode::kFirst);
    EXPECT_TRUE(config->record_value.flag);
    EXPECT_EQ(config->record_value.time, 555);
}

}  // namespace
}  // namespace test
