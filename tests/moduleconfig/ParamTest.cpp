// The parameters one by one: pending and effective values, defaults, valid values and texts.
#include <gtest/gtest.h>

#include <string>

#include <wrl/client.h>

#include "TestConfig.h"
#include "platform/windows/ComValues.h"

namespace test {
namespace {

using Microsoft::WRL::ComPtr;
using platform::Variant;

// Checks single parameters through their own interface, fetched by id from a settings object that
// is new for each test. The last argument of SetValue and GetValue chooses the path: FALSE works
// on the pending value, TRUE on the effective one, which reaches the bound field without a commit.
// The tests compare the parameter's answers with the record behind it, and end with lifetime: a
// parameter that outlives its owner, an exception in the hook, and the references held on an
// interface.
class ParamTest : public ::testing::Test {
protected:
    ComPtr<IParamConfig> Param(const GUID& id) {
        ComPtr<IParamConfig> param;
        EXPECT_EQ(config->GetParamConfig(&id, &param), S_OK);
        return param;
    }

    ComPtr<TestConfig> config = NewConfig();
};

void SetI4(Variant& value, LONG number) {
    value.Reset()->vt = VT_I4;
    value->lVal = number;
}

// The variant takes over the string and frees it when it is reset, hence release() rather than
// get().
void SetText(Variant& value, const std::wstring& text) {
    value.Reset()->vt = VT_BSTR;
    value->bstrVal = platform::MakeBstr(text).release();
}

TEST_F(ParamTest, PendingSetConvertsTheCallersVariantAndWaitsForTheCommit) {
    ComPtr<IParamConfig> duration = Param(kDurationId);
    Variant value;
    SetI4(value, 5);
    EXPECT_EQ(duration->SetValue(value.get(), FALSE), S_FALSE);
    // The conversion happens in the caller's own variant: VT_I4 goes in and VT_UI4 comes back.
    EXPECT_EQ(value->vt, VT_UI4);
    EXPECT_EQ(config->record_value.duration, 30u);

    Variant pending;
    // The parameter's pending value is already 5 while the settings object still reports the
    // effective 30.
    ASSERT_EQ(duration->GetValue(pending.get(), FALSE), S_OK);
    EXPECT_EQ(pending->ulVal, 5u);
    Variant effective;
    ASSERT_EQ(config->GetValue(&kDurationId, effective.get()), S_OK);
    EXPECT_EQ(effective->ulVal, 30u);

    EXPECT_EQ(config->CommitChanges(nullptr), S_OK);
    EXPECT_EQ(config->record_value.duration, 5u);

    // A set of the expected type is not a conversion.
    value.Reset()->vt = VT_UI4;
    value->ulVal = 7;
    EXPECT_EQ(duration->SetValue(value.get(), TRUE), S_OK);
    EXPECT_EQ(config->record_value.duration, 7u);
}

TEST_F(ParamTest, EachTypeGivesItsVariantTypeAndDefault) {
    struct Case {
        const GUID* id;
        VARTYPE type;
        LONGLONG default_value;
    };
    const Case cases[] = {
        {&kModeId, VT_I4, 1}, {&kFlagId, VT_I4, 1},    {&kDurationId, VT_UI4, 30},
        {&kTimeId, VT_I8, 0}, {&kCountId, VT_INT, -1},
    };
    for (const Case& c : cases) {
        Variant value;
        ASSERT_EQ(Param(*c.id)->GetDefault(value.get()), S_OK);
        EXPECT_EQ(value->vt, c.type);
        // Each type is read from its own member so that the sign survives. VT_INT shares its 32
        // bits with lVal, so the count's default comes out as -1 and not as 4294967295.
        const LONGLONG got = c.type == VT_I8    ? value->llVal
                             : c.type == VT_UI4 ? static_cast<LONGLONG>(value->ulVal)
                                                : value->lVal;
        EXPECT_EQ(got, c.default_value);
    }
    Variant text;
    ASSERT_EQ(Param(kNameId)->GetDefault(text.get()), S_OK);
    EXPECT_EQ(text->vt, VT_BSTR);
    EXPECT_EQ(std::wstring(text->bstrVal), L"");
    // The bound fields took the defaults.
    EXPECT_EQ(config->record_value.mode, Mode::kFirst);
    EXPECT_TRUE(config->record_value.flag);
    EXPECT_EQ(config->record_value.count, -1);
}

TEST_F(ParamTest, ReadOnlyParameterRefusesSetsAndGivesItsField) {
    ComPtr<IParamConfig> time = Param(kTimeId);
    Variant value;
    value->vt = VT_I8;
    value->llVal = 9;
    EXPECT_EQ(time->SetValue(value.get(), FALSE), E_ACCESSDENIED);
    EXPECT_EQ(time->SetValue(value.get(), TRUE), E_ACCESSDENIED);

    config->record_value.time = 1234;
    Variant pending;
    // With no set possible, even the pending value comes from the field, so a direct write to the
    // record is seen at once.
    ASSERT_EQ(time->GetValue(pending.get(), FALSE), S_OK);
    EXPECT_EQ(pending->llVal, 1234);
}

TEST_F(ParamTest, FailedConversionChangesNothing) {
    ComPtr<IParamConfig> duration = Param(kDurationId);
    Variant value;
    SetText(value, L"not a number");
    EXPECT_TRUE(FAILED(duration->SetValue(value.get(), FALSE)));
    Variant pending;
    ASSERT_EQ(duration->GetValue(pending.get(), FALSE), S_OK);
    // The refused text must not disturb the earlier pending value, here the default 30.
    EXPECT_EQ(pending->ulVal, 30u);
    EXPECT_EQ(config->CommitChanges(nullptr), S_OK);
    // Nothing was dirty, so the commit's own call of the hook names nothing.
    ASSERT_FALSE(config->hook_calls.empty());
    EXPECT_TRUE(config->hook_calls.back().empty());
}

TEST_F(ParamTest, ValidValuesAreListedAndTranslated) {
    ComPtr<IParamConfig> mode = Param(kModeId);
    long count = 0;
    EXPECT_EQ(mode->EnumValidValues(&count, nullptr, nullptr), S_FALSE);
    EXPECT_EQ(count, 3);

    // The call gets a pointer to the first VARIANT and fills those after it, so a Variant must be
    // no larger than the VARIANT it wraps.
    Variant values[9];
    BSTR meanings[9] = {};
    count = 9;
    EXPECT_EQ(mode->EnumValidValues(&count, values[0].get(), meanings), S_OK);
    // The count stays 9 although only 3 values exist. A caller with room to spare finds the end by
    // the null meaning, not by the count.
    EXPECT_EQ(count, 9);
    // Listed values are VT_UI4, whereas the default of the same parameter is VT_I4.
    EXPECT_EQ(values[2]->vt, VT_UI4);
    EXPECT_EQ(values[2]->ulVal, 3u);
    EXPECT_EQ(std::wstring(meanings[2]), L"Third");
    EXPECT_EQ(meanings[3], nullptr);
    for (BSTR meaning : meanings) {
        SysFreeString(meaning);
    }

    Variant one;
    SetI4(one, 2);
    BSTR text = nullptr;
    ASSERT_EQ(mode->ValueToText(one.get(), &text), S_OK);
    EXPECT_EQ(std::wstring(text), L"Second");
    SysFreeString(text);
    // 7 is not among the three valid values, so it has no text.
    SetI4(one, 7);
    EXPECT_EQ(mode->ValueToText(one.get(), &text), E_UNEXPECTED);

    ComPtr<IParamConfig> flag = Param(kFlagId);
    Variant parsed;
    platform::UniqueBstr yes = platform::MakeBstr(L"Yes");
    ASSERT_EQ(flag->TextToValue(yes.get(), parsed.get()), S_OK);
    EXPECT_EQ(parsed->vt, VT_UI4);
    EXPECT_EQ(parsed->ulVal, 1u);
    // Texts are matched with regard to case.
    platform::UniqueBstr lower = platform::MakeBstr(L"yes");
    EXPECT_EQ(flag->TextToValue(lower.get(), parsed.Reset()), E_UNEXPECTED);

    // Without valid values there is nothing to list or translate.
    ComPtr<IParamConfig> duration = Param(kDurationId);
    count = 5;
    EXPECT_EQ(duration->EnumValidValues(&count, nullptr, nullptr), E_UNEXPECTED);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(duration->TextToValue(yes.get(), parsed.Reset()), E_UNEXPECTED);
}

TEST_F(ParamTest, InfoIsFilledButAnswersNotImplemented) {
    Variant value;
    BSTR meaning = nullptr;
    BSTR name = nullptr;
    // Both flags start as the opposite of what is expected, so the checks below prove that they
    // were written despite E_NOTIMPL.
    BOOL read_only = TRUE;
    BOOL visible = FALSE;
    EXPECT_EQ(Param(kFlagId)->GetInfo(value.get(), &meaning, &name, &read_only, &visible),
              E_NOTIMPL);
    EXPECT_EQ(value->vt, VT_I4);
    EXPECT_EQ(std::wstring(meaning), L"Yes");
    EXPECT_EQ(std::wstring(name), L"Flag");
    EXPECT_FALSE(read_only);
    EXPECT_TRUE(visible);
    SysFreeString(meaning);
    SysFreeString(name);
    EXPECT_EQ(Param(kNameId)->GetInfo(value.Reset(), &meaning, &name, &read_only, &visible),
              E_NOTIMPL);
    EXPECT_EQ(Param(kNameId)->GetRange(nullptr, nullptr, nullptr), E_NOTIMPL);
}

TEST_F(ParamTest, TextPendingSetAnswersFalseAndEffectiveSetWritesTheField) {
    ComPtr<IParamConfig> name = Param(kNameId);
    Variant value;
    SetText(value, L"out.mp4");
    EXPECT_EQ(name->SetValue(value.get(), FALSE), S_FALSE);
    EXPECT_EQ(std::wstring(config->record_value.name), L"");
    EXPECT_EQ(config->CommitChanges(nullptr), S_OK);
    EXPECT_EQ(std::wstring(config->record_value.name), L"out.mp4");

    SetText(value, L"b.mp4");
    EXPECT_EQ(name->SetValue(value.get(), TRUE), S_OK);
    EXPECT_EQ(std::wstring(config->record_value.name), L"b.mp4");

    // A number is not converted to text, unlike the number that the duration accepts in another
    // integer type.
    SetI4(value, 1);
    EXPECT_EQ(name->SetValue(value.get(), FALSE), E_FAIL);
}

TEST_F(ParamTest, TextLongerThanTheFieldIsRefused) {
    ComPtr<IParamConfig> name = Param(kNameId);
    Variant value;
    // 259 characters and the terminating zero take 260 places; one character more is refused.
    SetText(value, std::wstring(259, L'x'));
    EXPECT_EQ(name->SetValue(value.get(), TRUE), S_OK);
    EXPECT_EQ(std::wstring(config->record_value.name), std::wstring(259, L'x'));

    SetText(value, std::wstring(260, L'y'));
    EXPECT_EQ(name->SetValue(value.get(), TRUE), E_INVALIDARG);
    // The length is checked at the pending set already, so an overlong text never waits for a
    // commit.
    EXPECT_EQ(name->SetValue(value.get(), FALSE), E_INVALIDARG);
    EXPECT_EQ(std::wstring(config->record_value.name), std::wstring(259, L'x'));
}

TEST_F(ParamTest, ParameterHeldAfterItsOwnerIsGoneStaysSafe) {
    ComPtr<IParamConfig> name = Param(kNameId);
    // Reset returns the remaining count. Zero shows that a parameter held by a caller does not
    // keep its owner alive.
    EXPECT_EQ(config.Reset(), 0u);

    Variant value;
    SetText(value, L"late.mp4");
    // Values need the owner and now fail, while the name is still answered by the parameter
    // itself.
    EXPECT_EQ(name->SetValue(value.get(), TRUE), E_UNEXPECTED);
    EXPECT_EQ(name->GetValue(value.Reset(), TRUE), E_UNEXPECTED);
    BSTR text = nullptr;
    ASSERT_EQ(name->GetName(&text), S_OK);
    EXPECT_EQ(std::wstring(text), L"Name");
    SysFreeString(text);
    // The owner's reference went with it, so this was the last one.
    EXPECT_EQ(name.Reset(), 0u);
}

TEST_F(ParamTest, ExceptionInTheCommitHookBecomesAResult) {
    config->hook = TestConfig::Hook::kThrow;
    Variant value;
    SetI4(value, 2);
    EXPECT_EQ(Param(kModeId)->SetValue(value.get(), TRUE), E_OUTOFMEMORY);
    // A pending set does not run the hook, so it succeeds; the commit and the reset do run it and
    // must turn the exception into a failure code.
    EXPECT_EQ(config->SetValue(&kCountId, value.get()), S_FALSE);
    EXPECT_TRUE(FAILED(config->CommitChanges(nullptr)));
    EXPECT_TRUE(FAILED(config->ResetToDefaults()));
}

TEST_F(ParamTest, InterfaceParameterHoldsAReferenceUntilItsOwnerGoes) {
    struct UnkConfig : TestConfig {
        UnkConfig() {
            AddParam<ModuleConfig::MCParamUnk>(&kUnknownId, FALSE, &held, L"Peer", FALSE);
        }
        // Starts as a non-null marker, so that the check for null below proves that registration
        // cleared the field.
        IUnknown* held = reinterpret_cast<IUnknown*>(1);
    };
    ComPtr<IStream> peer;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &peer), S_OK);
    auto* owner = new UnkConfig;
    EXPECT_EQ(owner->held, nullptr);
    Variant value;
    value->vt = VT_UNKNOWN;
    value->punkVal = peer.Get();
    // The variant releases its pointer when reset, and a plain assignment adds no reference, so
    // one is added here: the count goes from 1 to 2 before the parameter takes its own.
    peer->AddRef();
    EXPECT_EQ(owner->SetValue(&kUnknownId, value.get()), S_OK);
    EXPECT_NE(owner->held, nullptr);
    // Drops the variant's reference first; the owner's Release then has to drop the parameter's.
    value.Reset();
    owner->Release();
    // Only our own reference is left.
    EXPECT_EQ(peer.Reset(), 0u);
}

}  // namespace
}  // namespace test
