// The "About" page on a filter of the module: its texts, and the logo that it blends over the
// dialog each time the dialog is painted.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "proppages/PageFixture.h"
#include "proppages/PropPageAbout.h"

namespace test {
namespace {

// Where the logo lies in the dialog, in pixels, and its resource.
constexpr POINT kLogoAt{80, 50};
constexpr int kLogoResource = 161;

std::wstring ControlText(HWND dialog, int id) {
    wchar_t text[256] = L"";
    GetDlgItemTextW(dialog, id, text, static_cast<int>(std::size(text)));
    return text;
}

// The logo's pixels as the module holds them, top row first: 0xAARRGGBB, colours premultiplied.
struct Logo {
    LONG width = 0;
    LONG height = 0;
    std::vector<uint32_t> pixels;

    uint32_t At(LONG x, LONG y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

Logo LoadLogo() {
    Logo logo;
    const HMODULE module = GetModuleHandleW(ZOLTMUX_MODULE);
    const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(kLogoResource), RT_BITMAP);
    if (found == nullptr) {
        ADD_FAILURE() << "the module has no logo";
        return logo;
    }
    // A bitmap resource is a BITMAPINFOHEADER and the pixels; 32-bit rows need no padding.
    const auto* header =
        static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(module, found)));
    EXPECT_EQ(header->biBitCount, 32);
    logo.width = header->biWidth;
    logo.height = header->biHeight;
    const auto* rows =
        reinterpret_cast<const uint32_t*>(reinterpret_cast<const BYTE*>(header) + header->biSize);
    for (LONG y = logo.height - 1; y >= 0; --y) {
        logo.pixels.insert(logo.pixels.end(), rows + y * logo.width, rows + (y + 1) * logo.width);
    }
    return logo;
}

// True when (x, y) of the dialog lies in none of its child windows, which paint over it.
bool OutsideChildren(HWND dialog, POINT point) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        RECT rect{};
        GetWindowRect(child, &rect);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
        InflateRect(&rect, 1, 1);
        if (PtInRect(&rect, point)) {
            return false;
        }
    }
    return true;
}

COLORREF ColourOf(uint32_t pixel) {
    return RGB(pixel >> 16 & 0xFF, pixel >> 8 & 0xFF, pixel & 0xFF);
}

class AboutPage : public PageFixture {};

TEST_F(AboutPage, ShowsTheProductNameTheModulesVersionAndTheNotice) {
    ComPtr<IBaseFilter> filter = CreateFilter();
    ComPtr<IPropertyPage> page = CreatePage(CLSID_ZoltMuxAboutPage, filter.Get());
    ASSERT_NE(page, nullptr);
    const HWND dialog = Activate(page.Get());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ControlText(dialog, 1004), L"Vantrel MP4 Multiplexer (x64)");
    EXPECT_EQ(ControlText(dialog, 1032), L"1.0.0.0");
    EXPECT_EQ(ControlText(dialog, 1005), L"Writes compressed video and audio to MP4 files.");
    EXPECT_EQ(page->Deactivate(), S_OK);
}

TEST_F(AboutPage, BlendsTheLogoOverTheDialogAtItsPlaceOnEveryRepaint) {
    ComPtr<IBaseFilter> filter = CreateFilter();
    const Logo logo = LoadLogo();
    ASSERT_FALSE(logo.pixels.empty());
    ComPtr<IPropertyPage> page = CreatePage(CLSID_ZoltMuxAboutPage, filter.Get());
    ASSERT_NE(page, nullptr);
    // Only a window on the screen is painted.
    ShowWindow(frame(), SW_SHOW);
    const HWND dialog = Activate(page.Get());
    ASSERT_NE(dialog, nullptr);

    // An opaque and a transparent pixel of the logo where no control covers the dialog.
    POINT opaque{-1, -1};
    POINT clear{-1, -1};
    for (LONG y = 0; y < logo.height; ++y) {
        for (LONG x = 0; x < logo.width; ++x) {
            const uint32_t alpha = logo.At(x, y) >> 24;
            POINT* const wanted = alpha == 0xFF ? &opaque : alpha == 0 ? &clear : nullptr;
            if (wanted != nullptr && wanted->x < 0 &&
                OutsideChildren(dialog, {kLogoAt.x + x, kLogoAt.y + y})) {
                *wanted = {x, y};
            }
        }
    }
    ASSERT_GE(opaque.x, 0);
    ASSERT_GE(clear.x, 0);

    for (int repaint = 0; repaint < 2; ++repaint) {
        SCOPED_TRACE(repaint);
        InvalidateRect(dialog, nullptr, TRUE);
        UpdateWindow(dialog);
        Pump();
        const HDC dc = GetDC(dialog);
        // The dialog's own background, outside the logo.
        const COLORREF background = GetPixel(dc, 2, 2);
        EXPECT_EQ(GetPixel(dc, kLogoAt.x + opaque.x, kLogoAt.y + opaque.y),
                  ColourOf(logo.At(opaque.x, opaque.y)));
        EXPECT_EQ(GetPixel(dc, kLogoAt.x + clear.x, kLogoAt.y + clear.y), background);
        ReleaseDC(dialog, dc);
    }
    EXPECT_EQ(page->Deactivate(), S_OK);
}

TEST_F(AboutPage, ApplyChangesNothingAndSucceedsAndAnObjectWithoutSettingsIsRefused) {
    ComPtr<IBaseFilter> filter = CreateFilter();
    ComPtr<IPropertyPage> page = CreatePage(CLSID_ZoltMuxAboutPage, filter.Get());
    ASSERT_NE(page, nullptr);
    ASSERT_NE(Activate(page.Get()), nullptr);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(page->Deactivate(), S_OK);

    IUnknown* no_settings = &site;
    EXPECT_EQ(page->SetObjects(1, &no_settings), E_NOINTERFACE);
}

// A 32-bit bitmap of one row with the given colours, selected into a memory context of its own.
class Strip {
public:
    explicit Strip(const std::vector<COLORREF>& colours) : dc_(CreateCompatibleDC(nullptr)) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = static_cast<LONG>(colours.size());
        info.bmiHeader.biHeight = 1;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        previous_ = SelectObject(dc_, bitmap_);
        for (size_t x = 0; x < colours.size(); ++x) {
            SetPixel(dc_, static_cast<int>(x), 0, colours[x]);
        }
    }
    ~Strip() {
        SelectObject(dc_, previous_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    Strip(const Strip&) = delete;
    Strip& operator=(const Strip&) = delete;

    HDC dc() const { return dc_; }
    // The bitmap on its own, for a call that selects it itself.
    HBITMAP Release() {
        SelectObject(dc_, previous_);
        return bitmap_;
    }

private:
    HDC dc_;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
};

TEST(TransparentBlit, DrawsTheBitmapAtItsPlaceWithTheTransparentColourLeftOut) {
    constexpr COLORREF kRed = RGB(255, 0, 0);
    constexpr COLORREF kGreen = RGB(0, 255, 0);
    constexpr COLORREF kBlue = RGB(0, 0, 255);
    constexpr COLORREF kWhite = RGB(255, 255, 255);
    Strip image({kRed, kGreen, kWhite});
    Strip target({kBlue, kBlue, kBlue, kBlue, kBlue});
    ZOLTMUX::DrawTransparentBitmap(target.dc(), image.Release(), 1, 0, kGreen);
    std::vector<COLORREF> drawn;
    for (int x = 0; x < 5; ++x) {
        drawn.push_back(GetPixel(target.dc(), x, 0));
    }
    EXPECT_EQ(drawn, (std::vector<COLORREF>{kBlue, kRed, kBlue, kWhite, kBlue}));
}

}  // namespace
}  // namespace test
