// The pages as the module's class table offers them.
#include <gtest/gtest.h>

#include "proppages/PageFixture.h"

namespace test {
namespace {

// Makes each property page straight from the module's class factory, with no site, object or
// window, and checks the title and the non-empty size in its page info.
class PageClasses : public PageFixture {};

TEST_F(PageClasses, EachPageIsMadeByItsClsidAndGivesItsTitle) {
    const struct {
        const CLSID* clsid;
        const wchar_t* title;
    } rows[] = {
        {&CLSID_ZoltMuxAboutPage, L"About"},
        {&CLSID_ZoltMuxSettingsPage, L"Main"},
        {&CLSID_ZoltMuxPinPage, L"Pin Settings"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.title);
        ComPtr<IPropertyPage> page = CreateFromModule<IPropertyPage>(*row.clsid, IID_IPropertyPage);
        ASSERT_NE(page, nullptr);
        PROPPAGEINFO info{};
        ASSERT_EQ(page->GetPageInfo(&info), S_OK);
        EXPECT_STREQ(info.pszTitle, row.title);
        EXPECT_GT(info.size.cx, 0);
        EXPECT_GT(info.size.cy, 0);
        // The title in the page info belongs to the caller, so it is freed here, after the
        // comparison above has read it.
        CoTaskMemFree(info.pszTitle);
    }
}

}  // namespace
}  // namespace test
