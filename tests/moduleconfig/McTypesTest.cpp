// The ready-made types: the integer array, the rectangle and its text, the affinity mask.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestConfig.h"
#include "moduleconfig/McTypes.h"

namespace test {
namespace {

using Microsoft::WRL::ComPtr;
using platform::Variant;

// Checks the ready-made parameter types through a settings object that binds one rectangle and one
// affinity mask to plain fields. Text is parsed into a variant, the variant is set as pending or
// effective, and the bound field is read back to see when the value arrives. Each test builds its
// own settings object and gives it up with Release.
inline constexpr GUID kRectId = TestId(20);

// The test settings with a rectangle and an affinity mask.
struct ArrayConfig : TestConfig {
    ArrayConfig() {
        rect = AddParam<mc::rect_param>(&kRectId, FALSE, &rect_field, L"Rect", TRUE, FALSE);
        affinity = AddParam<mc::affinity_param>(FALSE, &mask, L"Affinity", TRUE, FALSE);
    }
    // Both fields are bound by address, so they must live as long as the parameters. Registration
    // overwrites the 99 below with the default 0.
    SAFEARRAY* rect_field = nullptr;
    unsigned long mask = 99;
    mc::rect_param* rect;
    mc::affinity_param* affinity;
};

// Expects one dimension with lower bound 0. For a null array the bound call fails and leaves upper
// at -1, so the result is an empty vector.
std::vector<LONG> Elements(SAFEARRAY* array) {
    LONG upper = -1;
    SafeArrayGetUBound(array, 1, &upper);
    std::vector<LONG> elements(static_cast<size_t>(upper + 1));
    for (LONG i = 0; i <= upper; ++i) {
        SafeArrayGetElement(array, &i, &elements[static_cast<size_t>(i)]);
    }
    return elements;
}

HRESULT Parse(IParamConfig* param, const wchar_t* text, Variant* value) {
    platform::UniqueBstr bstr = platform::MakeBstr(text);
    return param->TextToValue(bstr.get(), value->Reset());
}

TEST(McTypesTest, ArrayPendingSetWaitsForTheCommit) {
    auto* config = new ArrayConfig;
    EXPECT_TRUE(Elements(config->rect_field).empty());
    Variant value;
    ASSERT_EQ(Parse(config->rect, L"10,20; 100x50", &value), S_OK);
    // S_FALSE reports a set that was accepted but still waits, so the field stays empty until the
    // commit.
    EXPECT_EQ(config->SetValue(&kRectId, value.get()), S_FALSE);
    EXPECT_TRUE(Elements(config->rect_field).empty());
    EXPECT_EQ(config->CommitChanges(nullptr), S_OK);
    // The text gives position and size, the array gives edges: 10 + 100 = 110 and 20 + 50 = 70.
    EXPECT_EQ(Elements(config->rect_field), (std::vector<LONG>{10, 20, 110, 70}));

    Variant scalar;
    scalar->vt = VT_I4;
    scalar->lVal = 4;
    EXPECT_EQ(config->SetValue(&kRectId, scalar.get()), E_INVALIDARG);
    config->Release();
}

TEST(McTypesTest, RectangleTextBothWays) {
    struct Case {
        const wchar_t* text;
        std::vector<LONG> rect;
    };
    // Blanks after the semicolon are optional. A single number serves both axes: "5; 30" starts at
    // 5,5 and ends at 5 + 30 = 35 on each.
    const Case accepted[] = {
        {L"10,20; 100x50", {10, 20, 110, 70}},
        {L"10,20;100x50", {10, 20, 110, 70}},
        {L"5; 30", {5, 5, 35, 35}},
    };
    auto* config = new ArrayConfig;
    for (const Case& c : accepted) {
        Variant value;
        ASSERT_EQ(Parse(config->rect, c.text, &value), S_OK) << c.text;
        EXPECT_EQ(value->vt, VT_ARRAY | VT_I4);
        EXPECT_EQ(Elements(value->parray), c.rect) << c.text;
    }
    // Refused in turn: no semicolon, no text, a negative position, and a trailing blank.
    for (const wchar_t* refused : {L"10,20 100x50", L"", L"-1,2; 3x4", L"1,2; 3x4 "}) {
        Variant value;
        EXPECT_EQ(Parse(config->rect, refused, &value), E_INVALIDARG) << refused;
    }

    Variant value;
    Parse(config->rect, L"10,20; 100x50", &value);
    BSTR text = nullptr;
    ASSERT_EQ(config->rect->ValueToText(value.get(), &text), S_OK);
    EXPECT_EQ(std::wstring(text), L"10,20; 100x50");
    SysFreeString(text);
    Variant empty;
    config->rect->GetDefault(empty.get());
    EXPECT_EQ(config->rect->ValueToText(empty.get(), &text), E_INVALIDARG);
    config->Release();
}

TEST(McTypesTest, AffinityAcceptsOnlyProcessorsOfTheProcess) {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    auto* config = new ArrayConfig;
    EXPECT_EQ(config->mask, 0u);
    GUID id = {};
    config->affinity->GetParamID(&id);
    // No id was passed at registration; the type brings its own.
    EXPECT_EQ(id, mc::kAffinityParamId);

    Variant value;
    value->vt = VT_UI4;
    value->ulVal = static_cast<ULONG>(process);
    EXPECT_EQ(config->affinity->SetValue(value.get(), TRUE), S_OK);
    EXPECT_EQ(config->mask, static_cast<ULONG>(process));
    value->ulVal = 0;
    EXPECT_EQ(config->affinity->SetValue(value.get(), TRUE), E_INVALIDARG);
    // The complement holds only processors outside the process: 0x0F becomes 0xFFFFFFF0. With all
    // 32 bits set it would be 0, which was tried above.
    if (static_cast<ULONG>(process) != 0xFFFFFFFF) {
        value->ulVal = ~static_cast<ULONG>(process);
        EXPECT_EQ(config->affinity->SetValue(value.get(), TRUE), E_INVALIDARG);
    }
    config->Release();
}

}  // namespace
}  // namespace test
