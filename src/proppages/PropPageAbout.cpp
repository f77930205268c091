#include "proppages/PropPageAbout.h"

#include "logging/Failure.h"
#include "logging/Logging.h"
#include "proppages/Resources.h"

namespace ZOLTMUX {
namespace {

constexpr const wchar_t* kProductName = L"Vantrel MP4 Multiplexer (x64)";
constexpr const wchar_t* kNotice = L"Writes compressed video and audio to MP4 files.";
// Where the logo goes in the dialog, in pixels whatever the dialog's font.
constexpr POINT kLogoPosition{80, 50};

// The device context of a window, given back when it goes.
class WindowDc {
public:
    explicit WindowDc(HWND window) noexcept : window_(window), dc_(GetDC(window)) {}
    ~WindowDc() {
        if (dc_ != nullptr) {
            ReleaseDC(window_, dc_);
        }
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;

    HDC get() const noexcept { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

// A GDI object selected into a device context, and the one it replaced put back when it goes.
class Selection {
public:
    Selection(HDC dc, HGDIOBJ object) noexcept : dc_(dc), previous_(SelectObject(dc, object)) {}
    ~Selection() {
        if (previous_ != nullptr && previous_ != HGDI_ERROR) {
            SelectObject(dc_, previous_);
        }
    }
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

SIZE BitmapSize(HBITMAP bitmap) {
    BITMAP info{};
    if (GetObjectW(bitmap, sizeof(info), &info) == 0) {
        return {0, 0};
    }
    return {info.bmWidth, info.bmHeight};
}

// A memory context like `dc` in its mapping mode, with a bitmap of `size` like `dc`'s selected in.
struct Canvas {
    Canvas(HDC dc, SIZE size)
        : memory(CreateCompatibleDC(dc)),
          bitmap(CreateCompatibleBitmap(dc, size.cx, size.cy)),
          selection(memory.get(), bitmap.get()) {
        SetMapMode(memory.get(), GetMapMode(dc));
    }
    platform::UniqueDc memory;
    platform::UniqueBitmap bitmap;
    Selection selection;
};

}  // namespace

PropPageAbout::PropPageAbout(IUnknown* outer) noexcept
    : BasePropertyPage(outer, IDD_ABOUT_PAGE, IDS_ABOUT_TITLE),
      // A DIB section keeps the logo's 32-bit pixels with their alpha, which the blend needs.
      logo_(static_cast<HBITMAP>(LoadImageW(dshow::Module::Instance(), MAKEINTRESOURCEW(IDB_LOGO),
                                            IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION))) {}

HRESULT PropPageAbout::CreateInstance(IUnknown* outer, dshow::ObjectRef<dshow::ComObject>* object) {
    return dshow::CreatePropertyPage<PropPageAbout>(outer, object);
}

HRESULT PropPageAbout::OnConnect(IUnknown* object) {
    RETURN_IF_FAILED(object->QueryInterface(IID_PPV_ARGS(config_.ReleaseAndGetAddressOf())));
    return S_OK;
}

HRESULT PropPageAbout::OnDisconnect() {
    config_.Reset();
    return S_OK;
}

HRESULT PropPageAbout::OnActivate() {
    const std::wstring version =
        Logging::GetModuleFileVersion(platform::ModulePath(dshow::Module::Instance()));
    SetDlgItemTextW(window(), IDC_ABOUT_VERSION, version.c_str());
    SetDlgItemTextW(window(), IDC_ABOUT_NAME, kProductName);
    SetDlgItemTextW(window(), IDC_ABOUT_NOTICE, kNotice);
    return S_OK;
}

INT_PTR PropPageAbout::OnReceiveMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_PAINT) {
        // The dialog paints itself first, so that the logo lies over its background.
        DefWindowProcW(window, WM_PAINT, wparam, lparam);
        PaintLogo(window);
    }
    return BasePropertyPage::OnReceiveMessage(window, message, wparam, lparam);
}

void PropPageAbout::PaintLogo(HWND window) const {
    if (logo_ == nullptr) {
        return;
    }
    const WindowDc dc(window);
    const platform::UniqueDc memory(CreateCompatibleDC(dc.get()));
    if (dc.get() == nullptr || memory == nullptr) {
        return;
    }
    const Selection logo(memory.get(), logo_.get());
    const SIZE size = BitmapSize(logo_.get());
    // Each pixel is blended by its own (premultiplied) alpha.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(dc.get(), kLogoPosition.x, kLogoPosition.y, size.cx, size.cy, memory.get(), 0, 0,
               size.cx, size.cy, blend);
}

void DrawTransparentBitmap(HDC target, HBITMAP bitmap, int x, int y, COLORREF transparent) {
    const SIZE size = BitmapSize(bitmap);
    const platform::UniqueDc source(CreateCompatibleDC(target));
    const platform::UniqueDc mask(CreateCompatibleDC(target));
    const platform::UniqueDc inverse(CreateCompatibleDC(target));
    if (size.cx == 0 || size.cy == 0 || source == nullptr || mask == nullptr ||
        inverse == nullptr) {
        return;
    }
    const Selection source_bitmap(source.get(), bitmap);
    SetMapMode(source.get(), GetMapMode(target));

    // Monochrome masks: white where the image has the transparent colour, and the inverse.
    const platform::UniqueBitmap mask_bitmap(CreateBitmap(size.cx, size.cy, 1, 1, nullptr));
    const platform::UniqueBitmap inverse_bitmap(CreateBitmap(size.cx, size.cy, 1, 1, nullptr));
    const Selection mask_selection(mask.get(), mask_bitmap.get());
    const Selection inverse_selection(inverse.get(), inverse_bitmap.get());
    const COLORREF background = SetBkColor(source.get(), transparent);
    BitBlt(mask.get(), 0, 0, size.cx, size.cy, source.get(), 0, 0, SRCCOPY);
    SetBkColor(source.get(), background);
    BitBlt(inverse.get(), 0, 0, size.cx, size.cy, mask.get(), 0, 0, NOTSRCCOPY);

    // A monochrome source turns white into the target's background colour and black into its
    // text colour; with white and black the masks cut the images by AND.
    Canvas result(target, size);
    Canvas image(target, size);
    for (HDC dc : {result.memory.get(), image.memory.get()}) {
        SetBkColor(dc, RGB(255, 255, 255));
        SetTextColor(dc, RGB(0, 0, 0));
    }
    // The target's pixels where the image is transparent, black elsewhere ...
    BitBlt(result.memory.get(), 0, 0, size.cx, size.cy, target, x, y, SRCCOPY);
    BitBlt(result.memory.get(), 0, 0, size.cx, size.cy, mask.get(), 0, 0, SRCAND);
    // ... combined with the image's pixels where it is not, black elsewhere.
    BitBlt(image.memory.get(), 0, 0, size.cx, size.cy, source.get(), 0, 0, SRCCOPY);
    BitBlt(image.memory.get(), 0, 0, size.cx, size.cy, inverse.get(), 0, 0, SRCAND);
    BitBlt(result.memory.get(), 0, 0, size.cx, size.cy, image.memory.get(), 0, 0, SRCPAINT);
    BitBlt(target, x, y, size.cx, size.cy, result.memory.get(), 0, 0, SRCCOPY);
}

}  // namespace ZOLTMUX
